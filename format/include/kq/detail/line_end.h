// SPDX-License-Identifier: MIT
// The line end of the section text: every line of a section ends with CR LF, the data lines
// that the group codec writes whole among them.
#pragma once

#include <string_view>

namespace kq {

inline constexpr std::string_view lineEnd = "\r\n";

}  // namespace kq

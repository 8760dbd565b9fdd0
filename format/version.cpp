// SPDX-License-Identifier: MIT
// The version the library was built as: the headers' version, compiled into the library.
#include "kq/version.h"

namespace kq {

Version version() noexcept {
    return headerVersion;
}

}  // namespace kq

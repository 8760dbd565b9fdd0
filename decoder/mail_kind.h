// SPDX-License-Identifier: MIT
// Whether an input is mail, told from its first bytes: a mailbox, one message, or neither.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace dec {

enum class MailKind {
    notMail,
    mailbox,  // mbox: messages one after another, each after a "From " line
    message,  // one message (a Maildir file, a saved message)
};

// How much of an input's start mailKindOf looks at, at most.
inline constexpr std::size_t mailKindWindow = 65536;

// What an input is, given its first bytes (up to mailKindWindow of them; fewer when the input
// is shorter). Lines end with LF or CR LF.
// - A mailbox: its first line begins "From " and its second line is a header field.
// - A message: it begins with a header block of RFC 5322 fields (a name of printable
//   characters other than ":", blanks allowed before the ":"; folded lines that begin with a
//   blank) that holds a MIME-Version or a Content-Type field. The block ends at an empty
//   line, or where start ends; a line that is neither a field nor folded makes it no message.
// Anything else is not mail and is scanned as plain text.
[[nodiscard]] MailKind mailKindOf(std::span<const std::uint8_t> start);

}  // namespace dec

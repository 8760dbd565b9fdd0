// SPDX-License-Identifier: MIT
// The rules for every name a decoder writes a file under, whether it comes from a section's
// 8.3 field or from its name lines, so that the programs and the browser page refuse the same
// names. A name is written in one directory and shown on consoles and buttons: it must not
// lead a write elsewhere, hide as a dot file, carry control characters, or read other than it
// is (characters that reorder or hide text).
#pragma once

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "kq/name_rules.h needs C++20 (for example -std=c++20)"
#else

#include <string_view>

namespace kq {

// Where a name comes from. The 8.3 field keeps bytes from 128 up that are no UTF-8 (old code
// pages), and its form holds no blank and no wildcard ("*", "?", "[", "]"), which the
// encoder's 8.3 form never writes; a long name must be UTF-8 of at most 255 bytes.
enum class NameField { shortField, nameLines };

// Why a name is refused.
enum class NameFault {
    none,             // safe
    empty,
    dotName,          // "." or ".."
    leadingDot,       // begins with "." (a hidden file: .bashrc, .profile)
    tooLong,          // more than 255 bytes
    slash,            // holds a "/"
    backslash,        // holds a "\"
    colon,            // holds a ":"
    controlByte,      // holds a byte of code 0-31 or 127
    invalidUtf8,      // not valid UTF-8 (overlong forms, surrogates and code points above U+10FFFF too)
    c1Control,        // holds a character from U+0080 to U+009F (in the 8.3 field also such a byte)
    hiddenCharacter,  // holds a character that reorders or hides text (see hidesText)
    shortFormChar,    // the 8.3 field holds a blank or a wildcard
    blanksOnly,       // nothing but blanks
    endsWithBlank,
    endsWithDot,
};

// The first fault of name in the order of the list above, or none. A leading "-" is allowed
// (the encoder writes such names; a user names them "./-x" or after "--").
[[nodiscard]] NameFault nameFault(std::string_view name, NameField field);

// A short text for a console line ("the name holds a \"/\""); empty for none.
[[nodiscard]] std::string_view nameFaultText(NameFault fault);

}  // namespace kq

#endif

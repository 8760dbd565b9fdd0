// SPDX-License-Identifier: MIT
// Whether a long name is safe to write a file under (see long_name.h).
#include "kq/long_name.h"
#include "kq/utf8.h"

namespace kq {

// Tests a long name against rules in a fixed order and reports the first one broken, which a
// second function turns into words. A name with several faults therefore shows only the earliest
// in that order.
NameFault longNameFault(std::string_view name) {
    if (name.empty()) return NameFault::empty;
    if (name == "." || name == "..") return NameFault::dotName;
    if (name.size() > longestLongName) return NameFault::tooLong;
    if (name.find('/') != std::string_view::npos) return NameFault::slash;
    for (const char c : name) {
        // Where char is signed, bytes from 128 up would be negative and count as below 32,
        // refusing all non-ASCII names.
        const auto code = static_cast<unsigned char>(c);
        if (code < 32 || code == 127) return NameFault::controlByte;
    }
    // Only noted during the loop, so that invalid UTF-8 further on takes precedence: the bytes C2
    // 85 FF give invalidUtf8, not c1Control.
    bool c1 = false;
    for (std::size_t at = 0; at < name.size();) {
        std::uint32_t codePoint = 0;
        const std::size_t length = utf8Sequence(name.substr(at), codePoint);
        if (length == 0) return NameFault::invalidUtf8;
        c1 = c1 || (codePoint >= 0x80 && codePoint <= 0x9F);
        at += length;
    }
    if (c1) return NameFault::c1Control;
    if (name.front() == '-') return NameFault::leadingDash;
    return NameFault::none;
}

std::string_view nameFaultText(NameFault fault) {
    switch (fault) {
        case NameFault::none: return "";
        case NameFault::empty: return "the name is empty";
        case NameFault::dotName: return "the name is \".\" or \"..\"";
        case NameFault::tooLong: return "the name is longer than 255 bytes";
        case NameFault::slash: return "the name holds a \"/\"";
        case NameFault::controlByte: return "the name holds a control character";
        case NameFault::invalidUtf8: return "the name is not valid UTF-8";
        case NameFault::c1Control: return "the name holds a character from U+0080 to U+009F";
        case NameFault::leadingDash: return "the name begins with \"-\"";
    }
    // Reached only by a value that is none of the cases above.
    return "";
}

}  // namespace kq

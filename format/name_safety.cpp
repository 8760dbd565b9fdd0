// SPDX-License-Identifier: MIT
// Whether a long name is safe to write a file under (see long_name.h).
#include "kq/long_name.h"

namespace kq {

namespace {

// Length of the UTF-8 sequence at the start of text and its code point, or 0 when the bytes
// there are no valid sequence: a lead byte C2-F4, continuation bytes 80-BF, no overlong form,
// no surrogate (U+D800 to U+DFFF), nothing above U+10FFFF.
std::size_t utf8Sequence(std::string_view text, std::uint32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        lowest = 0x80;
        codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = 0x800;
        codePoint = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = 0x10000;
        codePoint = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0u) != 0x80u) return 0;
        codePoint = codePoint << 6 | (next & 0x3Fu);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint < lowest || surrogate || codePoint > 0x10FFFF) return 0;
    return length;
}

}  // namespace

NameFault longNameFault(std::string_view name) {
    if (name.empty()) return NameFault::empty;
    if (name == "." || name == "..") return NameFault::dotName;
    if (name.size() > longestLongName) return NameFault::tooLong;
    if (name.find('/') != std::string_view::npos) return NameFault::slash;
    for (const char c : name) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 32 || code == 127) return NameFault::controlByte;
    }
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
    return "";
}

}  // namespace kq

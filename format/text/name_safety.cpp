// SPDX-License-Identifier: MIT
// The name rules (see name_rules.h).
#include "kq/detail/long_name.h"
#include "kq/name_rules.h"
#include "kq/detail/utf8.h"

namespace kq {

namespace {

// Blanks as a reader sees them: the space and the Unicode spaces that look like it.
bool isBlankCharacter(std::uint32_t cp) {
    return cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// The faults that one character (or, in the 8.3 field, one byte that is no UTF-8) can have,
// in the order of NameFault; the worst of a name is the first in that order.
NameFault characterFault(std::uint32_t cp, NameField field) {
    if (cp == '/') return NameFault::slash;
    if (cp == '\\') return NameFault::backslash;
    if (cp == ':') return NameFault::colon;
    if (cp < 32 || cp == 127) return NameFault::controlByte;
    if (cp >= 0x80 && cp <= 0x9F) return NameFault::c1Control;
    if (hidesText(cp)) return NameFault::hiddenCharacter;
    if (field == NameField::shortField && (cp == ' ' || cp == '*' || cp == '?' || cp == '[' || cp == ']')) {
        return NameFault::shortFormChar;
    }
    return NameFault::none;
}

}  // namespace

NameFault nameFault(std::string_view name, NameField field) {
    if (name.empty()) return NameFault::empty;
    if (name == "." || name == "..") return NameFault::dotName;
    if (name.front() == '.') return NameFault::leadingDot;
    if (field == NameField::nameLines && name.size() > longestLongName) return NameFault::tooLong;
    NameFault worst = NameFault::none;
    bool allBlank = true;
    bool lastBlank = false;
    for (std::size_t at = 0; at < name.size();) {
        std::uint32_t cp = 0;
        std::size_t length = utf8Sequence(name.substr(at), cp);
        NameFault fault = NameFault::none;
        if (length == 0) {
            // The 8.3 field takes a byte that is no UTF-8 as a character of an old code page.
            cp = static_cast<unsigned char>(name[at]);
            length = 1;
            fault = field == NameField::nameLines ? NameFault::invalidUtf8 : characterFault(cp, field);
        } else {
            fault = characterFault(cp, field);
        }
        if (fault != NameFault::none && (worst == NameFault::none || fault < worst)) worst = fault;
        lastBlank = isBlankCharacter(cp);
        allBlank = allBlank && lastBlank;
        at += length;
    }
    if (worst != NameFault::none) return worst;
    if (allBlank) return NameFault::blanksOnly;
    if (lastBlank) return NameFault::endsWithBlank;
    if (name.back() == '.') return NameFault::endsWithDot;
    return NameFault::none;
}

std::string_view nameFaultText(NameFault fault) {
    switch (fault) {
        case NameFault::none: return "";
        case NameFault::empty: return "the name is empty";
        case NameFault::dotName: return "the name is \".\" or \"..\"";
        case NameFault::leadingDot: return "the name begins with \".\"";
        case NameFault::tooLong: return "the name is longer than 255 bytes";
        case NameFault::slash: return "the name holds a \"/\"";
        case NameFault::backslash: return "the name holds a \"\\\"";
        case NameFault::colon: return "the name holds a \":\"";
        case NameFault::controlByte: return "the name holds a control character";
        case NameFault::invalidUtf8: return "the name is not valid UTF-8";
        case NameFault::c1Control: return "the name holds a C1 control character";
        case NameFault::hiddenCharacter: return "the name holds a character that reorders or hides text";
        case NameFault::shortFormChar: return "the 8.3 name holds a blank or a wildcard";
        case NameFault::blanksOnly: return "the name is blanks only";
        case NameFault::endsWithBlank: return "the name ends with a blank";
        case NameFault::endsWithDot: return "the name ends with \".\"";
    }
    return "";
}

}  // namespace kq

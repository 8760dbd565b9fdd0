// SPDX-License-Identifier: MIT
// The 8.3 name of a file, and the test that a name is one (see kq/encode.h).
#include "kq/encode.h"
#include "kq/detail/group_codec.h"

namespace kq {

namespace {

char shortNameChar(char c) {
    const auto code = static_cast<unsigned char>(c);
    if (isBlank(code) || code >= 127) return '_';
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    switch (c) {
        case '"': case '*': case '+': case ',': case '/': case ':': case ';': case '<':
        case '=': case '>': case '?': case '[': case '\\': case ']': case '|':
            return '_';
        default:
            return c;
    }
}

std::string mapField(std::string_view field, std::size_t keep) {
    std::string out;
    for (std::size_t i = 0; i < field.size() && out.size() < keep; ++i) out.push_back(shortNameChar(field[i]));
    return out;
}

}  // namespace

ShortName shortNameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t start = 0;
    while (start < file.size()) {
        const char c = file[start];
        const bool separator = c == ':' || c == '.' || c == ';' || c == ',' || c == '=' || c == '+';
        if (static_cast<unsigned char>(c) > 32 && !separator) break;
        ++start;
    }
    file = file.substr(start);
    const std::size_t dot = file.find('.');
    std::string name = mapField(file.substr(0, dot), 8);
    std::string extension;
    if (dot != std::string_view::npos) {
        std::string_view after = file.substr(dot + 1);
        extension = mapField(after.substr(0, after.find('.')), 3);
    }
    if (name.empty()) name.push_back('_');
    ShortName result{name, name};
    if (!extension.empty()) {
        result.name.push_back('.');
        result.name.append(extension);
    }
    return result;
}

// The form is a fixed point of shortNameOf: what it maps, cuts or skips is not in it.
bool isShortName(std::string_view name) { return shortNameOf(name).name == name; }

}  // namespace kq

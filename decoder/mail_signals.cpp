// SPDX-License-Identifier: MIT
// The quick look at mail (see mail_signals.h): three searches over each piece of the input,
// for the BEGIN marker and for "ontent-" in both cases, the rest of a field's name and its
// value then read where a hit stands at the start of a line.
#include "decoder/mail_signals.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "kq/section_text.h"
#include "kq/text_search.h"

namespace dec {

namespace {

// The text of a field looked at, at most: a field whose value runs on beyond it counts as a
// reason to parse. Windows overlap by this much, so that every field is seen whole once.
constexpr std::size_t fieldRoom = 1024;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithFolded(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (lower(text[i]) != word[i]) return false;
    }
    return true;
}

enum class Field { other, transferEncoding, contentType };

// Whether the "ontent-" at p (its "C" before it) begins a Content-Transfer-Encoding or
// Content-Type field whose value asks for the text to be decoded or unflowed. Bytes before the
// window's start are unknown: a hit there is taken as the start of a field.
bool isSignal(std::string_view window, std::size_t p) {
    if (p >= 1 && lower(window[p - 1]) != 'c') return false;
    if (p >= 2 && window[p - 2] != '\n') return false;
    std::string_view rest = window.substr(p + 7);  // after "ontent-"
    Field field = Field::other;
    if (startsWithFolded(rest, "transfer-encoding")) {
        field = Field::transferEncoding;
        rest.remove_prefix(17);
    } else if (startsWithFolded(rest, "type")) {
        field = Field::contentType;
        rest.remove_prefix(4);
    }
    if (field == Field::other) return false;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (rest.empty()) return true;  // cut: looked at again in the next window, or the input ended
    if (rest.front() != ':') return false;
    rest.remove_prefix(1);
    // The value: the rest of the line and its folded lines (those that begin with a blank).
    std::string value;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = rest.find('\n', at);
        if (end == std::string_view::npos) return true;  // runs on beyond what is looked at
        value.append(rest.substr(at, end - at));
        at = end + 1;
        if (at >= rest.size()) return true;
        if (rest[at] != ' ' && rest[at] != '\t') break;
    }
    std::transform(value.begin(), value.end(), value.begin(), lower);
    if (field == Field::contentType) return value.find("flowed") != std::string::npos;
    const std::size_t first = value.find_first_not_of(" \t\r");
    if (first == std::string::npos) return false;
    const std::size_t last = value.find_first_of(" \t\r(;", first);
    const std::string_view token = std::string_view(value).substr(first, last == std::string::npos ? std::string::npos : last - first);
    return token != "7bit" && token != "8bit" && token != "binary";
}

}  // namespace

bool mailMayHoldSections(kq::ByteSource& input, std::vector<std::uint8_t>& window, kq::Kernels kernels) {
    const std::string& marker = kq::beginMarker();
    const std::int64_t size = input.size();
    const std::size_t room = window.size() - fieldRoom;
    std::size_t kept = 0;
    for (std::int64_t readAt = 0; readAt < size;) {
        const auto length = static_cast<std::size_t>(std::min<std::int64_t>(size - readAt, static_cast<std::int64_t>(room)));
        input.seek(readAt);
        input.read(std::span(window.data() + kept, length));
        if (!input.ok()) return true;  // the walk reports what the reading finds
        readAt += static_cast<std::int64_t>(length);
        const bool last = readAt >= size;
        const std::span<const std::uint8_t> piece(window.data(), kept + length);
        const std::string_view text(reinterpret_cast<const char*>(piece.data()), piece.size());
        if (kq::findText(piece, 0, marker, kernels) != kq::textNotFound) return true;
        // A hit within fieldRoom of a piece's end is looked at in the next piece, where its field is whole.
        const std::size_t limit = last ? piece.size() : piece.size() - fieldRoom;
        for (const std::string_view word : {std::string_view("ontent-"), std::string_view("ONTENT-")}) {
            for (std::size_t p = kq::findText(piece, 0, word, kernels); p != kq::textNotFound && p < limit;
                 p = kq::findText(piece, p + 1, word, kernels)) {
                if (isSignal(text, p)) return true;
            }
        }
        if (last) break;
        std::memmove(window.data(), window.data() + piece.size() - fieldRoom, fieldRoom);
        kept = fieldRoom;
    }
    return false;
}

}  // namespace dec

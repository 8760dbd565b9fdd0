// SPDX-License-Identifier: MIT
// The scan for encoded mail parts (see mime_hint.h). A line is judged on its start alone, and
// the bytes up to the next line feed are skipped with memchr.
#include "web/mime_hint.h"

#include "kq/detail/group_codec.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace web {

namespace {

constexpr std::string_view fieldName = "content-transfer-encoding:";

bool startsWithAnyCase(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerPrefix[i]) return false;
    }
    return true;
}

// The value ends at a blank, a ";", a line end or the end of the text.
bool isValue(std::string_view text, std::string_view lowerValue) {
    if (!startsWithAnyCase(text, lowerValue)) return false;
    if (text.size() == lowerValue.size()) return true;
    const char next = text[lowerValue.size()];
    return next == ';' || kq::isBlank(static_cast<std::uint8_t>(next));
}

}  // namespace

bool startsAsMail(std::span<const std::uint8_t> start) {
    std::string_view text(reinterpret_cast<const char*>(start.data()), start.size());
    if (text.starts_with("From ")) return true;
    bool mime = false;
    for (bool first = true; !text.empty(); first = false) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) return false;  // the block does not end in what was read
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) return !first && mime;
        if (line.front() == ' ' || line.front() == '\t') {
            if (first) return false;
            continue;  // a folded line of the field before
        }
        const std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos) return false;
        for (const char c : line.substr(0, colon)) {
            if (c <= 32 || c > 126) return false;
        }
        mime = mime || startsWithAnyCase(line, "mime-version:") || startsWithAnyCase(line, "content-type:");
    }
    return false;
}

void EncodedPartScan::check(const std::uint8_t* lineStart, std::size_t length) {
    std::string_view text(reinterpret_cast<const char*>(lineStart), length);
    if (!startsWithAnyCase(text, fieldName)) return;
    text.remove_prefix(fieldName.size());
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (isValue(text, "quoted-printable") || isValue(text, "base64")) found_ = true;
}

void EncodedPartScan::feed(std::span<const std::uint8_t> piece) {
    const std::uint8_t* p = piece.data();
    const std::uint8_t* const end = p + piece.size();
    while (p < end && !found_) {
        const auto left = static_cast<std::size_t>(end - p);
        if (column_ == 0 && left >= keep) {
            check(p, keep);  // the usual case: the line's start lies wholly in the piece
            column_ = keep;
        } else if (column_ < keep) {
            // A line's start that straddles two pieces is gathered first.
            const std::size_t want = std::min(keep - column_, left);
            const auto* lineEnd = static_cast<const std::uint8_t*>(std::memchr(p, '\n', want));
            const std::size_t take = lineEnd != nullptr ? static_cast<std::size_t>(lineEnd - p) : want;
            std::memcpy(line_ + column_, p, take);
            column_ += take;
            p += take;
            if (lineEnd == nullptr && column_ < keep) return;  // the line goes on in the next piece
            check(line_, column_);
            column_ = keep;
            continue;
        }
        const auto* lineEnd = static_cast<const std::uint8_t*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (lineEnd == nullptr) return;
        p = lineEnd + 1;
        column_ = 0;
    }
}

void EncodedPartScan::finish() {
    if (column_ > 0 && column_ < keep) check(line_, column_);
    column_ = keep;
}

}  // namespace web

// SPDX-License-Identifier: MIT
// Telling mail from plain text by its first lines (see mail_kind.h). This only looks at the
// shape of the header lines; the parsing proper is the mail parser's.
#include "decoder/mail_kind.h"

#include <string_view>

namespace dec {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The next line of text from at (its line end taken off), or false when no whole line is left.
bool nextLine(std::string_view text, std::size_t& at, std::string_view& line) {
    if (at >= text.size()) return false;
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return false;  // cut short by the window: not judged
    line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    return true;
}

// The name of the header field that line begins, or empty when it begins none.
std::string_view fieldName(std::string_view line) {
    std::size_t n = 0;
    while (n < line.size() && line[n] != ':' && static_cast<unsigned char>(line[n]) > 32 &&
           static_cast<unsigned char>(line[n]) < 127) {
        ++n;
    }
    std::size_t colon = n;
    while (colon < line.size() && isBlank(line[colon])) ++colon;
    if (n == 0 || colon >= line.size() || line[colon] != ':') return {};
    return line.substr(0, n);
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool isMessage(std::string_view text) {
    std::size_t at = 0;
    std::string_view line;
    bool first = true;
    bool mime = false;
    while (nextLine(text, at, line)) {
        if (line.empty()) break;  // the end of the header block
        if (!first && isBlank(line.front())) continue;  // a folded line of the field before
        const std::string_view name = fieldName(line);
        if (name.empty()) return false;
        mime = mime || sameName(name, "MIME-Version") || sameName(name, "Content-Type");
        first = false;
    }
    return mime;
}

}  // namespace

MailKind mailKindOf(std::span<const std::uint8_t> start) {
    const std::string_view text(reinterpret_cast<const char*>(start.data()), start.size());
    if (text.starts_with("From ")) {
        std::size_t at = 0;
        std::string_view line;
        if (nextLine(text, at, line) && nextLine(text, at, line) && !fieldName(line).empty()) return MailKind::mailbox;
        return MailKind::notMail;
    }
    return isMessage(text) ? MailKind::message : MailKind::notMail;
}

}  // namespace dec

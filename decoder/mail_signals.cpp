// SPDX-License-Identifier: MIT
// The quick look at mail (see mail_signals.h): searches of each piece for the BEGIN marker or
// the recovery marker and for "ontent-" in both cases, the rest of a field's name and its value
// then read where a hit stands at the start of a line.
#include "decoder/mail_signals.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "kq/detail/recovery.h"
#include "kq/detail/section_text.h"
#include "kq/detail/text_search.h"

namespace dec {

namespace {

// The text of a field looked at, at most: a field whose value runs on beyond it counts as a
// reason to decode. Pieces overlap by this much, so that every field is seen whole once.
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

// What the "ontent-" at p (its "C" before it) says, when it begins a Content-Transfer-
// Encoding or Content-Type field. Bytes before the text's start are unknown: a hit there is
// taken as the start of a field.
MailSignals signalAt(std::string_view text, std::size_t p) {
    MailSignals found;
    if (p >= 1 && lower(text[p - 1]) != 'c') return found;
    if (p >= 2 && text[p - 2] != '\n') return found;
    std::string_view rest = text.substr(p + 7);  // after "ontent-"
    Field field = Field::other;
    if (startsWithFolded(rest, "transfer-encoding")) {
        field = Field::transferEncoding;
        rest.remove_prefix(17);
    } else if (startsWithFolded(rest, "type")) {
        field = Field::contentType;
        rest.remove_prefix(4);
    }
    if (field == Field::other) return found;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    found.mustDecode = true;  // what a field cut by the text's end gives
    if (rest.empty()) return found;
    if (rest.front() != ':') return {};
    rest.remove_prefix(1);
    // The value: the rest of the line and its folded lines (those that begin with a blank).
    std::string value;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = rest.find('\n', at);
        if (end == std::string_view::npos) return found;  // runs on beyond what is looked at
        value.append(rest.substr(at, end - at));
        at = end + 1;
        if (at >= rest.size()) return found;
        if (rest[at] != ' ' && rest[at] != '\t') break;
    }
    std::transform(value.begin(), value.end(), value.begin(), lower);
    found.mustDecode = false;
    if (field == Field::contentType) {
        found.mustDecode = value.find("flowed") != std::string::npos;
        found.message = value.find("message/") != std::string::npos;
        return found;
    }
    const std::size_t first = value.find_first_not_of(" \t\r");
    if (first == std::string::npos) return found;
    const std::size_t last = value.find_first_of(" \t\r(;", first);
    const std::string_view token = std::string_view(value).substr(first, last == std::string::npos ? std::string::npos : last - first);
    if (token == "base64") {
        found.base64 = true;
    } else {
        found.mustDecode = token != "7bit" && token != "8bit" && token != "binary";
    }
    return found;
}

// The look at text up to limit (hits past it are left to the next piece).
MailSignals signalsBefore(std::span<const std::uint8_t> piece, std::size_t limit, kq::Kernels kernels) {
    MailSignals found;
    const std::string_view text(reinterpret_cast<const char*>(piece.data()), piece.size());
    const std::size_t marker = kq::findEitherText(piece, 0, kq::beginMarker(), kq::recoveryMarker(), kernels);
    found.marker = marker != kq::textNotFound && marker < limit;
    for (const std::string_view word : {std::string_view("ontent-"), std::string_view("ONTENT-")}) {
        for (std::size_t p = kq::findText(piece, 0, word, kernels); p != kq::textNotFound && p < limit;
             p = kq::findText(piece, p + 1, word, kernels)) {
            found.add(signalAt(text, p));
            if (found.mustDecode && found.base64) return found;
        }
    }
    return found;
}

// The letters of a marker (the BEGIN marker, then the recovery marker) base64-encoded after 0,
// 1 or 2 other bytes, only those that its bytes alone decide, each cut in two halves: a line
// break falls inside one half at most.
struct EncodedMarker {
    std::array<std::string, 12> halves;
    EncodedMarker() {
        static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const std::array<const std::string*, 2> markers = {&kq::beginMarker(), &kq::recoveryMarker()};
        for (std::size_t m = 0; m < markers.size(); ++m) {
            const std::string& marker = *markers[m];
            for (std::size_t a = 0; a < 3; ++a) {
                std::string bytes = std::string(a, '\0') + marker;
                while (bytes.size() % 3 != 0) bytes.push_back('\0');
                std::string encoded;
                for (std::size_t i = 0; i < bytes.size(); i += 3) {
                    const std::uint32_t v = (std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16) |
                                            (std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8) |
                                            static_cast<std::uint8_t>(bytes[i + 2]);
                    for (int k = 3; k >= 0; --k) encoded.push_back(letters[(v >> (6 * k)) & 63]);
                }
                // Letter j holds bits 6j to 6j+5; the marker's bits are 8a to 8(a+n)-1.
                const std::size_t first = (8 * a + 5) / 6;
                const std::size_t last = (8 * (a + marker.size()) - 6) / 6;
                const std::string decided = encoded.substr(first, last - first + 1);
                const std::size_t half = decided.size() / 2;
                halves[6 * m + 2 * a] = decided.substr(0, half);
                halves[6 * m + 2 * a + 1] = decided.substr(half);
            }
        }
    }
};

}  // namespace

MailSignals mailSignalsIn(std::span<const std::uint8_t> text, kq::Kernels kernels) {
    return signalsBefore(text, text.size(), kernels);
}

MailSignals mailSignalsOf(kq::ByteSource& input, std::int64_t begin, std::int64_t end, std::vector<std::uint8_t>& window,
                          kq::Kernels kernels, bool firstOnly) {
    MailSignals found;
    const std::size_t room = window.size() - fieldRoom;
    std::size_t kept = 0;
    for (std::int64_t readAt = begin; readAt < end;) {
        const auto length = static_cast<std::size_t>(std::min<std::int64_t>(end - readAt, static_cast<std::int64_t>(room)));
        input.seek(readAt);
        input.read(std::span(window.data() + kept, length));
        if (!input.ok()) {
            found.mustDecode = true;
            return found;
        }
        readAt += static_cast<std::int64_t>(length);
        const bool last = readAt >= end;
        const std::span<const std::uint8_t> piece(window.data(), kept + length);
        // A hit within fieldRoom of a piece's end is looked at in the next piece, where its field is whole.
        found.add(signalsBefore(piece, last ? piece.size() : piece.size() - fieldRoom, kernels));
        if (last || (found.mustDecode && found.marker) || (firstOnly && found.any())) break;
        std::memmove(window.data(), window.data() + piece.size() - fieldRoom, fieldRoom);
        kept = fieldRoom;
    }
    return found;
}

bool mailMayHoldSections(kq::ByteSource& input, std::vector<std::uint8_t>& window, kq::Kernels kernels) {
    return mailSignalsOf(input, 0, input.size(), window, kernels, true).any();
}

bool holdsEncodedMarker(std::span<const std::uint8_t> text, kq::Kernels kernels) {
    static const EncodedMarker encoded;
    for (const std::string& half : encoded.halves) {
        if (kq::findText(text, 0, half, kernels) != kq::textNotFound) return true;
    }
    return false;
}

}  // namespace dec

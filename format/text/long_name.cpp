// SPDX-License-Identifier: MIT
// Name lines: written from a name, and read back into one (see long_name.h).
#include "kq/detail/long_name.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "kq/detail/quoted_text.h"

namespace kq {

namespace {

constexpr std::string_view hexDigits = "0123456789ABCDEF";
constexpr std::size_t checkDigits = 8;
// Numbers of up to 9 digits fit 32 bits; no name a reader uses needs more than a few lines.
constexpr std::size_t longestNumber = 9;

// Bytes a name line carries as they are; every other byte is written "%XX".
bool plainNameByte(unsigned char b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '.' || b == '_' ||
           b == '-' || b == '+';
}

std::size_t decimalDigits(std::size_t value) {
    std::size_t digits = 1;
    for (; value >= 10; value /= 10) ++digits;
    return digits;
}

// The name written with escapes, one entry a byte ("a" or "%2F"), so that a cut never splits one.
std::vector<std::string> nameTokens(std::string_view name) {
    std::vector<std::string> tokens;
    tokens.reserve(name.size());
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (plainNameByte(b)) {
            tokens.emplace_back(1, c);
        } else {
            tokens.push_back({'%', hexDigits[b >> 4], hexDigits[b & 15u]});
        }
    }
    return tokens;
}

// The pieces of the lines when n is written with countDigits digits: each piece as long as the
// line's budget allows. Line i spends 14 + digits(i) + 1 + countDigits + 1 + 8 + 1 characters
// before its piece.
std::vector<std::string> cutPieces(const std::vector<std::string>& tokens, std::size_t countDigits) {
    std::vector<std::string> pieces;
    std::size_t next = 0;
    do {
        const std::size_t fixed = nameLinePrefix.size() + decimalDigits(pieces.size() + 1) + 1 + countDigits + 1 + checkDigits + 1;
        const std::size_t budget = longestNameLine - fixed;
        std::string piece;
        while (next < tokens.size() && piece.size() + tokens[next].size() <= budget) piece += tokens[next++];
        pieces.push_back(std::move(piece));
    } while (next < tokens.size());
    return pieces;
}

void appendDecimal(std::string& out, std::uint32_t value) {
    std::array<char, 10> digits{};
    std::size_t used = 0;
    do {
        digits[used++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (used > 0) out.push_back(digits[--used]);
}

int hexValue(char c) {
    const std::size_t at = hexDigits.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// A decimal number of 1 to 9 digits without a leading zero, taken from the front of text.
bool takeNumber(std::string_view& text, std::uint32_t& value) {
    std::size_t used = 0;
    value = 0;
    while (used < text.size() && text[used] >= '0' && text[used] <= '9') {
        value = value * 10 + static_cast<std::uint32_t>(text[used] - '0');
        if (++used > longestNumber) return false;
    }
    if (used == 0 || text[0] == '0') return false;
    text.remove_prefix(used);
    return true;
}

bool takeChar(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

struct NameLine {
    std::uint32_t number = 0;
    std::uint32_t count = 0;
    std::uint32_t check = 0;
    std::string_view piece;
};

// The fields of a name line, false when it is not one: numbers as above with number <= count,
// exactly 8 upper-case hexadecimal digits, and a piece that decodes (checked by decodePiece).
bool parseNameLine(std::string_view line, NameLine& out) {
    if (!line.starts_with(nameLinePrefix)) return false;
    line.remove_prefix(nameLinePrefix.size());
    if (!takeNumber(line, out.number) || !takeChar(line, '/') || !takeNumber(line, out.count) || !takeChar(line, ' ')) {
        return false;
    }
    if (out.number > out.count || line.size() < checkDigits) return false;
    out.check = 0;
    for (std::size_t i = 0; i < checkDigits; ++i) {
        const int digit = hexValue(line[i]);
        if (digit < 0) return false;
        out.check = out.check << 4 | static_cast<std::uint32_t>(digit);
    }
    line.remove_prefix(checkDigits);
    if (!takeChar(line, ' ')) return false;
    out.piece = line;
    return true;
}

// Decodes piece into bytes (appended to out): plain bytes as they are, "%XX" with two
// upper-case hexadecimal digits for a byte that is not plain. False on anything else: another
// byte, a "%" without two such digits (a cut escape too), or an escaped plain byte, which no
// writer makes and which would give one name two texts.
bool decodePiece(std::string_view piece, std::string& out) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const auto b = static_cast<unsigned char>(piece[i]);
        if (plainNameByte(b)) {
            out.push_back(piece[i]);
            continue;
        }
        if (b != '%' || piece.size() - i < 3) return false;
        const int high = hexValue(piece[i + 1]);
        const int low = hexValue(piece[i + 2]);
        if (high < 0 || low < 0) return false;
        const auto decoded = static_cast<unsigned char>(high << 4 | low);
        if (plainNameByte(decoded)) return false;
        out.push_back(static_cast<char>(decoded));
        i += 2;
    }
    return true;
}

void noteFault(NameLineReader& reader, LongNameStatus status) {
    if (status > reader.worst) reader.worst = status;
}

}  // namespace

std::string nameLines(std::string_view name) {
    std::uint32_t crc = ~updateCrc(crcStart, std::span(name.data(), name.size()));
    std::string check(checkDigits, '0');
    for (std::size_t i = checkDigits; i-- > 0; crc >>= 4) check[i] = hexDigits[crc & 15u];

    // The digits of n decide each line's room, and the room decides n: try 1, 2, ... digits
    // until the count fits them.
    const std::vector<std::string> tokens = nameTokens(name);
    std::vector<std::string> pieces;
    for (std::size_t countDigits = 1;; ++countDigits) {
        pieces = cutPieces(tokens, countDigits);
        if (decimalDigits(pieces.size()) <= countDigits) break;
    }

    std::string text;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        text += nameLinePrefix;
        appendDecimal(text, static_cast<std::uint32_t>(i + 1));
        text += '/';
        appendDecimal(text, static_cast<std::uint32_t>(pieces.size()));
        text += ' ';
        text += check;
        text += ' ';
        text += pieces[i];
        text += "\r\n";
    }
    return text;
}

std::string_view longNameReason(const LongName& longName) {
    switch (longName.status) {
        case LongNameStatus::none:
        case LongNameStatus::ok: return "";
        case LongNameStatus::unsafe: return nameFaultText(longName.fault);
        case LongNameStatus::checkFailed: return "the name lines fail their check";
        case LongNameStatus::lineMissing: return "a name line is missing";
        case LongNameStatus::outOfOrder: return "the name lines are out of order";
        case LongNameStatus::linesDisagree: return "the name lines do not agree";
        case LongNameStatus::malformedLine: return "a name line is malformed";
    }
    return "";
}

bool isNameLine(std::string_view line) { return line.starts_with(nameLinePrefix); }

void resetNameLines(NameLineReader& reader) { reader = NameLineReader{}; }

void feedNameLine(NameLineReader& reader, std::string_view line) {
    if (!isNameLine(line)) {
        resetNameLines(reader);
        return;
    }
    NameLine fields;
    const bool first = !reader.started;
    reader.started = true;
    if (!parseNameLine(line, fields)) {
        noteFault(reader, LongNameStatus::malformedLine);
        return;
    }
    std::string bytes;
    if (!decodePiece(fields.piece, bytes)) {
        noteFault(reader, LongNameStatus::malformedLine);
        return;
    }
    if (first) {
        reader.count = fields.count;
        reader.check = fields.check;
    } else if (fields.count != reader.count || fields.check != reader.check) {
        noteFault(reader, LongNameStatus::linesDisagree);
    }
    if (fields.number <= reader.lastNumber) {
        noteFault(reader, LongNameStatus::outOfOrder);
    } else if (fields.number != reader.lastNumber + 1) {
        noteFault(reader, LongNameStatus::lineMissing);
    }
    reader.lastNumber = fields.number;
    reader.crc = updateCrc(reader.crc, std::span(bytes.data(), bytes.size()));
    reader.length += bytes.size();
    const std::size_t room = longestLongName + 1 - std::min(reader.name.size(), longestLongName + 1);
    reader.name.append(bytes, 0, std::min(room, bytes.size()));
}

LongName finishNameLines(const NameLineReader& reader) {
    LongName result;
    if (!reader.started) return result;
    result.status = reader.worst;
    if (result.status == LongNameStatus::ok && reader.lastNumber != reader.count) result.status = LongNameStatus::lineMissing;
    if (result.status == LongNameStatus::ok && ~reader.crc != reader.check) result.status = LongNameStatus::checkFailed;
    if (result.status != LongNameStatus::ok) return result;
    result.fault = reader.length > longestLongName ? NameFault::tooLong : nameFault(reader.name, NameField::nameLines);
    if (result.fault != NameFault::none) result.status = LongNameStatus::unsafe;
    if (result.fault != NameFault::tooLong) result.name = reader.name;
    return result;
}

LongName readNameLines(std::span<const std::string_view> lines) {
    NameLineReader reader;
    for (const std::string_view line : lines) feedNameLine(reader, line);
    return finishNameLines(reader);
}

LongName nameLinesBefore(std::string_view before, std::string_view prefix, bool startsLine) {
    std::vector<std::string_view> lines;  // from the last one back
    std::size_t end = before.size();
    while (end > 0) {
        // The line end before end: LF, CR LF, or CR alone.
        std::size_t lineEnd = end;
        if (before[lineEnd - 1] == '\n') --lineEnd;
        if (lineEnd > 0 && before[lineEnd - 1] == '\r' && (lineEnd == end || lineEnd == end - 1)) --lineEnd;
        if (lineEnd == end) break;  // no line end: the text does not end a line
        const std::size_t start = lineEnd == 0 ? std::string_view::npos : before.find_last_of("\r\n", lineEnd - 1);
        const std::size_t lineStart = start == std::string_view::npos ? 0 : start + 1;
        if (lineStart == 0 && !startsLine) break;  // the first line may begin before the text
        const std::string_view line = before.substr(lineStart, lineEnd - lineStart);
        const std::optional<std::string_view> bare = prefix.empty() ? std::optional(line) : unquotedLine(line, prefix);
        if (!bare || !isNameLine(*bare)) break;
        lines.push_back(*bare);
        end = lineStart;
    }
    std::reverse(lines.begin(), lines.end());
    return readNameLines(lines);
}

}  // namespace kq

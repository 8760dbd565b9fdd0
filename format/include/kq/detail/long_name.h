// SPDX-License-Identifier: MIT
// Long names: optional lines right before a section's BEGIN line that carry the file's own name,
// which the 8.3 name in the BEGIN line cannot hold. Readers that do not know them see text
// before the marker and pass over it, so the section is the same for every reader.
//
//   KQencode NAME 1/2 F41C9245 Quarterly%20Report%20for%20the%20Board%20of%20Direct
//   KQencode NAME 2/2 F41C9245 ors.pdf
//   KQencode BEGIN [QUARTERL.PDF] [1/1] KQE 2.0.0 by Kestrelwinding
//
// A name line is "KQencode NAME " i "/" n " " c " " piece, then CR LF: i counts the lines from 1
// to n, both decimal without leading zeros; c is the CRC-32 of the name's bytes (register at all
// ones, complemented) as 8 upper-case hexadecimal digits, the same on every line. The pieces,
// joined in order, are the name with every byte other than A-Z, a-z, 0-9, ".", "_", "-" and "+"
// written as "%" and two upper-case hexadecimal digits; a "%XX" is never split between lines.
// Every line is at most 79 characters, its CR LF not counted, so that no mail program wraps it
// and pushes text between the name lines and the BEGIN line.
//
// The prefix is kept whole in the program files: a name line counts only directly before a
// BEGIN line, and the program files hold no BEGIN marker (see section_text.h), so a scan of a
// program file still finds nothing.
//
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kq/crc32.h"
#include "kq/name_rules.h"

namespace kq {

inline constexpr std::string_view nameLinePrefix = "KQencode NAME ";
inline constexpr std::size_t longestNameLine = 79;  // characters, CR LF not counted
inline constexpr std::size_t longestLongName = 255;  // bytes of a name a reader uses

// The name lines of name (its bytes as they are: the last part of a path, or a name the user
// gave), each ending with CR LF; the pieces as long as the 79 characters allow. An empty name
// gives one line with an empty piece.
[[nodiscard]] std::string nameLines(std::string_view name);

// What the name lines before a BEGIN line came to, from the least to the worst: a reader that
// meets several faults keeps the worst.
enum class LongNameStatus {
    none,           // no name lines: the section has no long name
    ok,             // the name is checked and safe
    unsafe,         // checked, but refused by the name rules (fault says why)
    checkFailed,    // the joined name does not have the CRC-32 the lines carry
    lineMissing,    // a number was passed over, or fewer than n lines came
    outOfOrder,     // a number at or below one before it (repeated or swapped lines)
    linesDisagree,  // a line carries another n or c than the first
    malformedLine,  // a line begins with the prefix but is not a name line
};

struct LongName {
    LongNameStatus status = LongNameStatus::none;
    NameFault fault = NameFault::none;  // unsafe: why
    std::string name;                   // ok, and unsafe but for tooLong: the decoded name
};

// A short text for a console line saying why the long name is not used ("a name line is
// missing", or the fault of an unsafe name); empty for none and ok.
[[nodiscard]] std::string_view longNameReason(const LongName& longName);

// The reader of name lines, fed the lines of a text one by one as a finder meets them: each
// line without its line end and without the quoting prefix the BEGIN line has. A line that
// does not begin with the prefix (any other line) starts the reader afresh; at a BEGIN line,
// finishNameLines says what the name lines directly before it came to. A line must be written
// exactly as nameLines writes it (upper-case hexadecimal, no escape of a plain byte, an escape
// whole within its line); only its length is not held against it, the 79 characters being
// the writer's bound for the channel. The reader keeps at most 256 bytes of the name, however
// many lines it is fed.
struct NameLineReader {
    bool started = false;         // a name line came since the last other line
    LongNameStatus worst = LongNameStatus::ok;
    std::uint32_t count = 0;      // n of the first line
    std::uint32_t check = 0;      // c of the first line
    std::uint32_t lastNumber = 0;
    std::uint32_t crc = crcStart;  // over the decoded bytes
    std::size_t length = 0;       // decoded bytes
    std::string name;             // the first 256 of them
};

// True when line begins with the prefix of a name line.
[[nodiscard]] bool isNameLine(std::string_view line);

void resetNameLines(NameLineReader& reader);
void feedNameLine(NameLineReader& reader, std::string_view line);
[[nodiscard]] LongName finishNameLines(const NameLineReader& reader);

// The same for lines already collected (the run of lines directly before a BEGIN line, in
// order), for a caller that looks back from the marker.
[[nodiscard]] LongName readNameLines(std::span<const std::string_view> lines);

// How far a reader looks back from a BEGIN line for its name lines: the lines of any name it
// would use (255 bytes, each written "%XX"), quoted with a long prefix, take a few KiB. A run
// of name lines that reaches further is read from where the look-back begins, so it is never
// taken for a name.
inline constexpr std::size_t nameLookBack = 16384;

// The name lines directly before a BEGIN line: before holds the text before the BEGIN line's
// first character (its prefix included), ending with the line end of the line before;
// startsLine tells whether before begins a line (the start of the input), else its first,
// partial line is not read. Lines are read backwards from the end up to the first that,
// without prefix (the BEGIN line's quoting prefix, or empty), is not a name line, then fed to
// the reader in order; line ends are LF, CR LF or CR alone.
[[nodiscard]] LongName nameLinesBefore(std::string_view before, std::string_view prefix, bool startsLine);

}  // namespace kq

// SPDX-License-Identifier: MIT
// The steps under kq::Encoder (kq/encode.h): a mode made ready to write, the plan of a run's
// sections and their sizes, and writing one section (its draft, then its final header block).
// kq::Encoder checks a plan before any of these sees it; a program that writes sections at
// once from several threads reads the plan back from its encoder.
//
// Each section is written front to back: the name lines of a long name where the plan has one,
// the BEGIN line, a provisional header block with the mode block and "TN", the data lines, the
// END text; then the final header block (sizes, CRCs, header check) is written over the
// provisional one, so a section's sink must seek back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kq/alphabet.h"
#include "kq/byte_stream.h"
#include "kq/crc32.h"
#include "kq/detail/group_codec.h"
#include "kq/encode.h"
#include "kq/mode.h"

namespace kq {

// Without a limit of lines a section, the whole source goes into one section.
inline constexpr std::int32_t maxLinesPerSection = 2147483647;
// The range pairs a mode block carries at most.
inline constexpr std::size_t maxRangeText = 80;

// A code mode ready to write: the mode, its letters and the mode block every header carries.
struct EncodeMode {
    Mode mode;                // letterCount 0: no mode
    std::string rangeText;    // the pairs, an even number of characters
    LetterTable letterTable;  // digit to letter
    std::string modeBlock;    // groupBytes, groupLetters and the pairs, without "TN"
};

enum class ModeFault {
    none,
    characterCount,  // the pairs name another number of characters than M, or more than 256
    characters,      // a character of code 0-32, a character named twice, or a descending pair
    mode,            // N below 1, K below 1 or above 79, or M^K below 256^N (not lossless)
};

// The mode of N bytes a group written as K letters of an alphabet of M, named by rangeText as
// pairs "first last" (only its first 80 characters count, and an odd last one is dropped).
// Only the count is checked for M of 0: such a mode is "no mode". out is set when the fault
// is none.
[[nodiscard]] ModeFault makeEncodeMode(Mode mode, std::string_view rangeText, EncodeMode& out);

// What a run of sections carries and how it is cut.
struct SectionPlan {
    EncodeMode mode;
    std::string shortName;     // the 8.3 name every section carries
    std::string baseName;      // the section files' name before their extension
    // The long name the name lines before each BEGIN line carry (see long_name.h); empty: the
    // sections have none. Everything from the BEGIN line on is the same either way.
    std::string longName;
    std::int64_t sourceSize = 0;
    std::int32_t linesPerSection = maxLinesPerSection;
};

// Sections a source of size bytes needs: groups of N bytes, 79 / K groups a line, lines of
// linesPerSection a section; at least 1. Kept in 64 bits (runs above 999 are refused).
[[nodiscard]] std::int64_t sectionsFor(std::int64_t size, const Mode& mode, std::int32_t linesPerSection);
[[nodiscard]] inline std::int64_t sectionCountOf(const SectionPlan& plan) {
    return sectionsFor(plan.sourceSize, plan.mode.mode, plan.linesPerSection);
}
// The source bytes of one full data line of the plan's mode.
[[nodiscard]] std::int64_t lineBytesOf(const Mode& mode);

// Name of section n of a run of count sections: baseName, ".", and KQE (one section),
// KQ1-KQ9 (2 to 9), K01-K99 (10 to 99) or 001-999 (100 or more).
[[nodiscard]] std::string sectionFileName(std::string_view baseName, unsigned n, unsigned count);

// What fixes the length of a run's section files.
struct SectionLayout {
    std::int64_t sourceSize = 0;
    std::int64_t groupBytes = 1;
    std::int64_t groupLetters = 1;
    std::int64_t linesPerSection = 1;
    std::int64_t nameLength = 0;       // shortName
    std::int64_t nameLinesLength = 0;  // the name lines before the BEGIN line, their CR LFs too
    std::int64_t modeBlockLength = 0;  // without its "TN"
    std::int64_t sectionCount = 1;
};
[[nodiscard]] SectionLayout sectionLayout(const SectionPlan& plan);

// Bytes of section file n: the name lines, the BEGIN line, the header line, the data lines and
// the END text.
[[nodiscard]] std::int64_t sectionFileBytes(const SectionLayout& layout, std::int64_t n);
// The longest section file of the run (the first or the last).
[[nodiscard]] std::int64_t largestSectionFile(const SectionLayout& layout);
// The largest lines-per-section count whose section files stay within limit bytes.
[[nodiscard]] std::int64_t mostLinesThatFit(const SectionLayout& layout, std::int64_t limit);

// The largest lines-per-section count of plan (its own linesPerSection is not looked at)
// whose section files are all at most limit bytes; 0 when not even sections of one data line
// are that small.
[[nodiscard]] std::int32_t linesForSectionBytes(const SectionPlan& plan, std::int64_t limit);

// Writes section n of count of plan into sink: the BEGIN line, a provisional header block,
// the data lines from the source bytes of section n (the source is sought there first), the
// END text. Sections of one run can be drafted in any order and at once (each with its own
// source and sink; the encoder is shared). The sink's and the source's statuses tell whether
// it worked; nothing is written to a sink that is not ok.
[[nodiscard]] SectionDraft draftSection(ByteSource& source, const SectionPlan& plan, unsigned n, unsigned count,
                                        const GroupEncoder& encoder, ByteSink& sink, EncodeEvents* events = nullptr);
// Writes the final header block of a drafted section over its provisional one, the sink left
// at its end. fileCrc is the file register after the sections before it (all ones before the
// first); it moves on over this section's bytes, joined with combineCrc, so that the sections
// are finished in order.
void finishSection(ByteSink& sink, const SectionPlan& plan, const SectionDraft& draft, unsigned count, std::uint32_t& fileCrc);

}  // namespace kq

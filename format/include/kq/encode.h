// SPDX-License-Identifier: MIT
// Encoding a source into sections: the encoder's work, through the caller's byte source,
// section sinks and events. The library writes the section text; the caller decides where it
// goes (section files in a directory, standard output, memory) and shows what it is told.
//
// Each section is written front to back: the name lines of a long name where the plan has one,
// the BEGIN line, a provisional header block with the
// mode block and "TN", the data lines, the END text; then the final header block (sizes, CRCs,
// header check) is written over the provisional one, so a section's sink must seek back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kq/alphabet.h"
#include "kq/byte_stream.h"
#include "kq/crc32.h"
#include "kq/detail/group_codec.h"
#include "kq/detail/kernels.h"
#include "kq/mode.h"

namespace kq {

// A run has at most this many sections (three-digit section file names).
inline constexpr std::int64_t maxSections = 999;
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

// Where the sections go. The library asks for one sink a section, in order, and hands it back
// once the section's text is complete in it.
class SectionSinks {
public:
    virtual ~SectionSinks() = default;
    // The sink of section n of count, named name as a section file. A sink that is not ok
    // ends the run (nothing is written to it).
    virtual ByteSink& openSection(unsigned n, unsigned count, const std::string& name) = 0;
    // The section is complete in sink: false when it could not be kept (the run ends).
    [[nodiscard]] virtual bool closeSection(ByteSink& sink) = 0;
};

// What the encoder has to say while it works.
class EncodeEvents {
public:
    virtual ~EncodeEvents() = default;
    // A block of data lines that begins at position of a source of size bytes is about to be
    // written (once per block of up to 64 KiB of source, not once per line). With sections
    // written at once by several threads, each thread calls it for its own sections.
    virtual void linesStarting(std::int64_t position, std::int64_t size) = 0;
};

struct EncodeOutcome {
    enum class Status {
        done,          // every section was written and kept
        sourceFailed,  // the source could not be read (the section being written is incomplete)
        sinkFailed,    // a section's sink failed or could not be kept
    };
    Status status = Status::done;
    unsigned sectionsDone = 0;  // sections written and kept, from the first on
};

// A section written on its own, all but its final header block: what that block needs.
struct SectionDraft {
    unsigned number = 1;
    std::int64_t headerPos = 0;    // where the header block stands in the section's sink
    std::int64_t sourceStart = 0;  // the source bytes the section carries
    std::int64_t sourceBytes = 0;
    std::uint32_t sectionCrc = crcStart;     // the register over them, from all ones
    bool lastSection = true;                 // fewer lines than a full section: none follows
};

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

// Writes the sections of plan from source, which stands at position 0 and whose positions
// are the offsets the sections name, into the sinks. Precondition: sectionCountOf(plan) is at
// most 999. Events, when given, hear of every data line.
[[nodiscard]] EncodeOutcome encodeSections(ByteSource& source, const SectionPlan& plan, SectionSinks& sinks,
                                           const Kernels& kernels, EncodeEvents* events = nullptr);

}  // namespace kq

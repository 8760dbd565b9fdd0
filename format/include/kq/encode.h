// SPDX-License-Identifier: MIT
// Encoding a file into sections. kq::encodeBuffer does the common case in one call: bytes in
// memory in, the section files' names and texts out. kq::Encoder is the engine under it: it
// checks what it is given (the names, the mode, the cut) and refuses, with an error value,
// anything a decoder could not rebuild; then it writes the sections through the caller's byte
// source and section sinks, one after another or, for a caller with threads of its own, a
// section at a time in any order.
#pragma once

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "kq/encode.h needs C++20 (for example -std=c++20)"
#else

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kq/byte_stream.h"
#include "kq/crc32.h"
#include "kq/mode.h"

namespace kq {

enum class Kernels : std::uint8_t;
struct SectionPlan;

// A run has at most this many sections (three-digit section file names).
inline constexpr std::int64_t maxSections = 999;
// The largest source and the largest section file (their positions are 31-bit numbers).
inline constexpr std::int64_t maxSourceBytes = 2147483647;
inline constexpr std::int64_t maxSectionFileBytes = 2147483647;

// The 8.3 form of a file name, as every section carries it: the part after the last "/",
// leading blanks and the separators ": . ; , = +" skipped; name field up to the first "."
// (8 characters kept), extension field after it up to the next "." (3 kept); a-z upper-cased;
// characters an 8.3 name cannot hold become "_"; an empty name field becomes "_".
// "Makefile" gives MAKEFILE, "archive.tar.gz" gives ARCHIVE.TAR, ".bashrc" gives BASHRC.
struct ShortName {
    std::string name;  // up to 12 characters, "NAME.EXT" or "NAME"
    std::string base;  // the name field alone: the section files' names begin with it
};
[[nodiscard]] ShortName shortNameOf(std::string_view path);
// Whether name is an 8.3 name in that form (shortNameOf gives it back unchanged).
[[nodiscard]] bool isShortName(std::string_view name);

// Why the encoder refused a run, or why a run ended.
enum class EncodeError {
    none,
    badShortName,         // not an 8.3 name as shortNameOf writes one
    unsafeLongName,       // a long name a decoder refuses to write a file under (kq/name_rules.h)
    noMode,               // a mode of no letters
    modeCharacterCount,   // the pairs name another number of characters than M, or more than 256
    modeCharacters,       // a character of code 0-32, one named twice, or a descending pair
    invalidMode,          // N below 1, K below 1 or above 79, or M^K below 256^N (not lossless)
    badLinesPerSection,   // fewer than one data line a section
    badSourceSize,        // below 0 or above maxSourceBytes
    sectionSizeTooSmall,  // not even sections of one data line stay within the size asked for
    tooManySections,      // more than maxSections
    sectionFileTooLarge,  // a section file above maxSectionFileBytes
    notPlanned,           // sections asked of an encoder without an accepted plan
    sourceFailed,         // the source could not be read
    sinkFailed,           // a section could not be written or kept
};

// A short text for each value ("too many sections, at most 999"); empty for none.
[[nodiscard]] std::string_view encodeErrorText(EncodeError error);

// What a run carries and how it is cut.
struct EncodeSettings {
    std::string shortName;  // the 8.3 name every section carries (see shortNameOf)
    std::string longName;   // the file's own name, carried in name lines before each section; empty: none
    Mode mode = defaultMode.mode;
    std::string rangeText = std::string(defaultMode.rangeText);
    std::int64_t sourceSize = 0;
    std::int32_t linesPerSection = 2147483647;  // data lines a section; the largest: one section
    // Above 0: as many lines a section as keep every section file within this many bytes
    // (linesPerSection is not looked at).
    std::int64_t sectionBytes = 0;
};

// Where the sections go. The encoder asks for one sink a section, in order, and hands it back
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
    virtual void linesStarting(std::int64_t /*position*/, std::int64_t /*size*/) {}
};

struct EncodeOutcome {
    EncodeError error = EncodeError::none;  // none: every section was written and kept
    unsigned sectionsDone = 0;              // sections written and kept, from the first on
};

// A section written on its own, all but its final header block: what that block needs.
struct SectionDraft {
    unsigned number = 1;
    std::int64_t headerPos = 0;    // where the header block stands in the section's sink
    std::int64_t sourceStart = 0;  // the source bytes the section carries
    std::int64_t sourceBytes = 0;
    std::uint32_t sectionCrc = crcStart;  // the register over them, from all ones
    bool lastSection = true;              // fewer lines than a full section: none follows
};

// A section file of a run: its name and its text.
struct EncodedSection {
    std::string fileName;
    std::string text;
};

class Encoder {
public:
    Encoder();
    ~Encoder();
    Encoder(Encoder&&) noexcept;
    Encoder& operator=(Encoder&&) noexcept;

    // Checks settings and plans the run's sections: none, or the first fault found, looking at
    // the names, the mode, the source's size and the cut in that order (an encoder keeps no
    // plan after a refusal, but sectionPlan() then holds the plan as far as the checks got:
    // the cut, for a program's message of a run of too many sections or too large a file).
    [[nodiscard]] EncodeError plan(const EncodeSettings& settings);
    [[nodiscard]] bool planned() const;

    // Of the accepted plan: the sections, their file names (BASE.KQE, BASE.KQ1-9, BASE.K01-99,
    // BASE.001-999), their sizes in bytes, and the lines a section.
    [[nodiscard]] unsigned sectionCount() const;
    [[nodiscard]] std::string sectionFileName(unsigned n) const;
    [[nodiscard]] std::int64_t sectionFileBytes(unsigned n) const;
    [[nodiscard]] std::int32_t linesPerSection() const;
    // The source bytes section n carries begin here.
    [[nodiscard]] std::int64_t sectionSourceStart(unsigned n) const;
    // The plan itself, for programs that use the steps under the encoder (kq/detail/section_plan.h).
    [[nodiscard]] const SectionPlan& sectionPlan() const;

    // The road of the group codec and CRC-32 (kq/detail/kernels.h); the fastest by default.
    void useKernels(Kernels kernels);

    // Writes every section, in order, from source (whose positions are the offsets the
    // sections name) into the sinks. A source of another size than the plan's is refused
    // (sourceFailed) before any section is begun.
    [[nodiscard]] EncodeOutcome encode(ByteSource& source, SectionSinks& sinks, EncodeEvents* events = nullptr) const;
    // The same into memory: each section kept, in order, is added to out.
    [[nodiscard]] EncodeOutcome encode(ByteSource& source, std::vector<EncodedSection>& out, EncodeEvents* events = nullptr) const;

    // For a caller that writes sections at once: draftSection writes section n into sink all
    // but its final header block (any order, from any thread, each with its own source and
    // sink; n from 1 to sectionCount()); finishSection writes that block, given the file
    // register of every section before it (crcStart before the first), and moves fileCrc on
    // over this section. The sink's and the source's statuses tell whether it worked; nothing
    // is written to a sink that is not ok.
    [[nodiscard]] SectionDraft draftSection(unsigned n, ByteSource& source, ByteSink& sink, EncodeEvents* events = nullptr) const;
    void finishSection(ByteSink& sink, const SectionDraft& draft, std::uint32_t& fileCrc) const;
    // The file register after a drafted section, of the one before it: sections drafted at
    // once are joined in order (cheap, a few multiplications) before they are finished.
    [[nodiscard]] static std::uint32_t fileCrcAfter(std::uint32_t fileCrc, const SectionDraft& draft);

private:
    struct State;
    std::unique_ptr<State> state_;
};

struct EncodedSections {
    EncodeError error = EncodeError::none;
    std::vector<EncodedSection> sections;  // empty on an error
};

// The sections of bytes as `kqencode -c MODE [-b SECTION_BYTES] NAME` writes them for a file
// called name (a path's last part counts): the 8.3 name made of it, and name itself in name
// lines where it differs and a decoder would write a file under it. sectionBytes 0: the
// file in one section.
[[nodiscard]] EncodedSections encodeBuffer(std::span<const std::uint8_t> bytes, std::string_view name,
                                           const ShippedMode& mode = defaultMode, std::int64_t sectionBytes = 0);
[[nodiscard]] EncodedSections encodeBuffer(std::string_view bytes, std::string_view name, const ShippedMode& mode = defaultMode,
                                           std::int64_t sectionBytes = 0);

}  // namespace kq

#endif

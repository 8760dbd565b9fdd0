// SPDX-License-Identifier: MIT
// Decoding: a kq::Decoder finds and decodes the sections of the inputs it is fed, one input
// after another, into the rebuilt files of the caller's file store, tells what it finds
// through the caller's events, and gives each rebuilt file's verdict at the end. The library
// decides; the caller shows what it is told (the programs write it on the console, the
// browser page into the page). kq::decodeText does the common case in one call.
//
// For each input: the BEGIN markers are searched; what follows each is read as a section's
// start, and the name lines before it as its long name; a header of another format is
// reported and passed over; a found section is refused when its name could write elsewhere,
// registered, warned about when its header check failed, skipped when its mode is outside the
// decoder's limits, else decoded into its rebuilt file at its offset and checked against its
// CRC-32. After a section whose data was not verified the search goes back to the end of its
// header line, so that no section is hidden by a short or damaged one.
//
//     kq::MemoryStore store;
//     for (const kq::FileVerdict& file : kq::decodeText(text, store)) ...  // store.files()
#pragma once

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "kq/decode.h needs C++20 (for example -std=c++20)"
#else

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kq/byte_stream.h"
#include "kq/file_store.h"
#include "kq/memory_store.h"
#include "kq/detail/file_registry.h"
#include "kq/detail/kernels.h"
#include "kq/detail/recovery.h"
#include "kq/detail/recovery_decode.h"
#include "kq/detail/section_header.h"

namespace kq {

enum class SectionResult {
    done,       // decoded, and its bytes match its CRC-32 (or it names no check)
    crcFailed,  // decoded, but its bytes do not match
    ioError,    // the input ended or failed inside it, or the rebuilt file could not be written
    kept,       // not written: its file stood at its name before the run and is not the decoder's own
    // Not decoded: its header (intact) claims the very bytes the file holds intact already
    // (its range, with its CRC-32), so its data could change nothing.
    alreadyIntact,
};

// Where an I/O error of a section came from, and why, when a reason is known.
struct SectionFailure {
    bool inInput = false;  // the input failed to read (not its end: that has no reason)
    std::string reason;    // empty: no reason known
    // The section's bytes could not be written (no space, no permission, a file too large, the
    // file replaced): reason says why. Its data may well be intact.
    bool notWritten = false;
};

// What the decoder has to say while it works; every call concerns the section found last.
// Each has an empty default: a caller overrides what it shows.
class DecodeEvents {
public:
    virtual ~DecodeEvents() = default;
    // A marker whose header is of another format (format version and author as they stood).
    virtual void foreignFormat(const SectionHeader& /*header*/) {}
    // A section of this format was found and its start read.
    virtual void sectionFound(const FoundSection& /*section*/) {}
    // It has name lines, but their long name is not used (longNameReason says why): damaged
    // lines, or an unsafe name. Said before the section is refused, registered or decoded.
    virtual void nameLinesIgnored(const FoundSection& /*section*/) {}
    // A marker quoted deeper than maxQuoteDepth (quoted_text.h): what follows it is read as
    // it stands. Said before anything else of that marker.
    virtual void quotedTooDeep(std::int64_t /*markerStart*/) {}
    // Its name could write outside the store's directory or onto what must not be written.
    virtual void sectionRefused(const FoundSection& /*section*/) {}
    // Its header says it is of another file than the one that holds its name in this run: it
    // is skipped, and its file reported on its own.
    virtual void nameTaken(const FoundSection& /*section*/) {}
    virtual void headerCheckFailed(const FoundSection& /*section*/) {}
    virtual void invalidMode(const FoundSection& /*section*/) {}
    // While its data are decoded: how far the input has been read.
    virtual void decoding(std::int64_t /*inputPosition*/, std::int64_t /*inputSize*/) {}
    // Its result, once its bytes were handed to the store (a store that writes them behind the
    // decoder answers for them later, see FileStore::failedBehind).
    virtual void sectionDecoded(const FoundSection& /*section*/, SectionResult /*result*/, const SectionFailure& /*failure*/) {}
    // A recovery section's start was read, and what became of it. Said in place of the calls
    // above.
    virtual void recoveryFound(const FoundRecovery& /*recovery*/, RecoveryResult /*result*/) {}

    // The verdicts, newest file first: a file may be read back to prove it (it begins, then
    // how far it has come), then its verdict.
    virtual void readBackBegins(const FileRecord& /*file*/) {}
    virtual void readingBack(std::int64_t /*position*/, std::int64_t /*size*/) {}
    virtual void fileJudged(const FileVerdict& /*verdict*/) {}
};

// Room for a quoted section's text without its quoting: the finder writes it from position 0,
// then the section decoder reads it. The library keeps it in memory unless the caller gives
// one of its own (a temporary file, so that memory stays flat whatever a quoted section's size).
class UnquotedText {
public:
    virtual ~UnquotedText() = default;
    // Empties the text, and clears any failure, for the next section.
    virtual ByteSink& restart() = 0;
    // The text written since restart(), to be read.
    virtual ByteSource& text() = 0;
};

// How a decoder goes about its work. Every pointer is the caller's, kept for the decoder's life.
struct DecodeOptions {
    // Sections are added to any regular file that stood at their name before the run (--add).
    // Otherwise such a file is written only when the decoder's mark says that it left it there
    // unfinished, as this very file (so that a file can be put together over several runs);
    // every other file is kept as it was, its sections skipped.
    bool addToExisting = false;
    // Files that are not whole are rebuilt from their recovery sections (else the verdict only
    // says what those could rebuild), on the runner's threads (none: one thread).
    bool repair = true;
    PartRunner* runner = nullptr;
    UnquotedText* unquoted = nullptr;      // room for quoted sections' text; none: memory
    RecoveryRoom* recoveryRoom = nullptr;  // room for recovery sections' data; none: memory
    Kernels kernels = bestKernels();       // the road of the marker search, the group codec and CRC-32
};

// What a decoder did with the sections it found, so far.
struct DecodeCounts {
    bool dataFound = false;   // an input held a BEGIN marker
    unsigned refused = 0;     // refused for their names
    unsigned skipped = 0;     // skipped for their modes
    unsigned failed = 0;      // a CRC check that failed, an I/O error
};

class Decoder {
public:
    // The store and the events stay the caller's, and must outlive the decoder.
    Decoder(FileStore& store, DecodeEvents& events, const DecodeOptions& options = {});
    explicit Decoder(FileStore& store, const DecodeOptions& options = {});
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Decodes every section of one input, from its position to its end (the source is read
    // back and forth; its status afterwards tells whether it failed). A file's sections may
    // come in any of the inputs.
    void feed(ByteSource& input);
    // Bytes in memory, as one input.
    void feed(std::span<const std::uint8_t> bytes);
    void feed(std::string_view text);

    [[nodiscard]] DecodeCounts counts() const;
    // The verdict of every rebuilt file, newest first (each told to fileJudged as it is
    // reached), after rebuilding what recovery sections can; once, after the last input.
    [[nodiscard]] std::vector<FileVerdict> finish();

private:
    struct State;  // the engine's record and the caller's store and events (kq/detail/decode_run.h)
    std::unique_ptr<State> state_;
};

// Decodes every section in text into store: the files' verdicts, newest first.
[[nodiscard]] std::vector<FileVerdict> decodeText(std::string_view text, MemoryStore& store);

}  // namespace kq

#endif

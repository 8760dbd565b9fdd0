// SPDX-License-Identifier: MIT
// What the decoder shows on the console while it works: the library's decoder events as the
// program's lines (the header display, the results, the refusals, the report), terminal or
// pipe, quiet or not. A section's result whose bytes are still being written behind the
// decoder (see behind_store.h) waits for them, and what is said meanwhile waits behind it, so
// that the console reads as if each section's bytes were out before the next was looked at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kq/decode.h"

namespace dec {

struct DecoderRun;

class ConsoleEvents final : public kq::DecodeEvents {
public:
    explicit ConsoleEvents(DecoderRun& run) : run_(run) {}

    void foreignFormat(const kq::SectionHeader& header) override;
    void sectionFound(const kq::FoundSection& section) override;
    void nameLinesIgnored(const kq::FoundSection& section) override;
    void quotedTooDeep(std::int64_t markerStart) override;
    void sectionRefused(const kq::FoundSection& section) override;
    void nameTaken(const kq::FoundSection& section) override;
    void headerCheckFailed(const kq::FoundSection& section) override;
    void invalidMode(const kq::FoundSection& section) override;
    void decoding(std::int64_t inputPosition, std::int64_t inputSize) override;
    void sectionDecoded(const kq::FoundSection& section, kq::SectionResult result, const kq::SectionFailure& failure) override;
    void readBackBegins(const kq::FileRecord& file) override;
    void readingBack(std::int64_t position, std::int64_t size) override;
    void fileJudged(const kq::FileVerdict& verdict) override;
    void recoveryFound(const kq::FoundRecovery& recovery, kq::RecoveryResult result) override;

    // The bytes of the result waiting are out: it is told (as an I/O error when they failed),
    // then what waited behind it.
    void bytesOut(const std::optional<std::string>& failure);

private:
    // Writes text, or keeps it behind the result that waits.
    void say(std::string text);

    DecoderRun& run_;
    struct Waiting {
        kq::FoundSection section;
        kq::SectionResult result;
        kq::SectionFailure failure;
    };
    std::optional<Waiting> waiting_;
    std::uint64_t waitedFor_ = 0;  // the store's close whose bytes a result waited for last
    std::string held_;             // what was said behind it
};

// "File: NAME" padded to 15 characters, then "- ": the start of a file's report line.
[[nodiscard]] std::string reportLineStart(const std::string& name);

// The rest of the report line after "- " (with the lists where the verdict has them), as a
// terminal or as a pipe shows it.
[[nodiscard]] std::string verdictText(const kq::FileVerdict& verdict, bool onTerminal);

}  // namespace dec

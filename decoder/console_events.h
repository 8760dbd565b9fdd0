// SPDX-License-Identifier: MIT
// What the decoder shows on the console while it works: the library's decoder events as the
// program's lines (the header display, the results, the refusals), terminal or pipe, quiet or not.
#pragma once

#include "kq/decode.h"

namespace dec {

struct DecoderRun;

class ConsoleEvents final : public kq::DecodeEvents {
public:
    explicit ConsoleEvents(DecoderRun& run) : run_(run) {}

    void foreignFormat(const kq::SectionHeader& header) override;
    void sectionFound(const kq::FoundSection& section) override;
    void nameLinesIgnored(const kq::FoundSection& section) override;
    void sectionRefused(const kq::FoundSection& section) override;
    void headerCheckFailed(const kq::FoundSection& section) override;
    void invalidMode(const kq::FoundSection& section) override;
    void decoding(std::int64_t inputPosition, std::int64_t inputSize) override;
    void sectionDecoded(const kq::FoundSection& section, kq::SectionResult result, const kq::SectionFailure& failure) override;
    void readBackBegins(const kq::FileRecord& file) override;
    void readingBack(std::int64_t position, std::int64_t size) override;
    void recoveryFound(const kq::FoundRecovery& recovery, kq::RecoveryResult result) override;
    // Without percentages every line is told in order whenever it comes: a section's result
    // may wait for its bytes while the next section is decoded.
    [[nodiscard]] bool resultsMayWait() const override;

private:
    DecoderRun& run_;
};

// "File: NAME" padded to 15 characters, then "- ": the start of a file's report line.
[[nodiscard]] std::string reportLineStart(const std::string& name);

// The rest of the report line after "- " (with the lists where the verdict has them), as a
// terminal or as a pipe shows it.
[[nodiscard]] std::string verdictText(const kq::FileVerdict& verdict, bool onTerminal);

}  // namespace dec

// SPDX-License-Identifier: MIT
// kqencode's command line: the options, parsed once into a record of their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kq/detail/section_plan.h"

namespace enc {

// The most threads -j takes, and the default's cap.
inline constexpr unsigned maxJobs = 64;
inline constexpr unsigned defaultMaxJobs = 8;

// The source or output that stands for standard input or output.
inline constexpr std::string_view standardStream = "-";

struct EncoderOptions {
    std::int32_t linesPerSection = kq::maxLinesPerSection;  // without -s the whole file goes into one section
    std::int64_t sectionBytes = 0;       // -b: every section file at most this many bytes (0: no -b)
    std::vector<std::string> modeNames;  // each -c in command-line order; the last one wins
    std::string name;                    // -n: the name the sections carry (empty: the source's)
    bool longName = false;               // -l: name lines even where the name is its 8.3 name
    bool shortNames = false;             // --short-names: no name lines, the 8.3 name alone
    std::string directory;               // -d: where the section files go (empty: the current directory)
    bool toStandardOutput = false;       // -o -: the sections go to standard output
    unsigned jobs = 0;                   // -j: threads that write sections (0: the processors, at most 8)
    // -r: recovery sections, a count, or with recoveryIsShare a share in percent of the data
    // sections, rounded up (0: none).
    unsigned recovery = 0;
    bool recoveryIsShare = false;
    std::string source;                  // a path, or "-" for standard input
};

struct CommandLine {
    enum class Kind {
        run,      // options and a source
        help,     // --help
        version,  // --version
        usage,    // usageReason, then the usage line: no source, an unknown option, a missing or
                  // bad value, or anything after the source. options.modeNames holds the -c
                  // options before the fault, which are loaded (and may fail) first.
    };
    Kind kind = Kind::usage;
    EncoderOptions options;
    std::string usageReason;  // usage: what was wrong, the line said before the usage line
};

// Walks the arguments: before "--", an argument that begins with "-" (but "-" alone) is an
// option ("-s", "-b", "-c", "-n", "-o", "-d", "-j" with the rest of the argument or the next
// argument as the value; "-l", "--short-names", "--help", "--version" alone); the first other argument, or the one after
// "--", is the source and must be the last. "-" is standard input wherever it stands.
[[nodiscard]] CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// A -r value: a count of 1 to 999, or a share of 1% to 100%; false for anything else.
[[nodiscard]] bool parseRecovery(std::string_view text, unsigned& value, bool& isShare);

// A -b value: decimal digits with an optional "k" (1024) or "M" (1048576) after them; 0 for
// anything else, or a value beyond 2^62.
[[nodiscard]] std::int64_t parseByteSize(std::string_view text);

// The usage line, every option in it (on two lines).
[[nodiscard]] std::string usageLine();

// The text of --help: the usage line, what the program does, its options, where the mode
// definitions file is looked for and the line that names the one found (modeFile), and the
// exit statuses.
[[nodiscard]] std::string helpText(std::string_view modeFile);

}  // namespace enc

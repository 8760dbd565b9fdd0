// SPDX-License-Identifier: MIT
// kqdecode's command line: the options, parsed once into a record of their own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dec {

inline constexpr std::string_view usageLine = "Usage: kqdecode <encoded files>";

// The input that stands for standard input.
inline constexpr std::string_view standardInput = "-";

struct DecoderOptions {
    bool quiet = false;               // -q: only the report, refusals and errors
    bool keepExisting = false;        // -k: a rebuilt file that existed before the run is not written
    bool raw = false;                 // --raw: mailboxes and messages are read as plain text
    bool noRepair = false;            // --no-repair: recovery sections are reported on, not used
    std::string directory;            // -d: where rebuilt files go (empty: the current directory)
    std::vector<std::string> inputs;  // file names, patterns and "-", in command-line order
};

struct CommandLine {
    enum class Kind {
        run,      // options and at least one input
        help,     // --help
        version,  // --version
        usage,    // the usage line: no input, an unknown option, an option without its value
    };
    Kind kind = Kind::usage;
    DecoderOptions options;
};

// Walks the arguments: before "--", an argument that begins with "-" is an option, whether or
// not a file of that name exists ("-d" takes the rest of the argument or the next one as its
// value); after "--", every argument is an input. "-" alone is standard input wherever it
// stands ("./-" names a file of that name).
[[nodiscard]] CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The text of --help: the usage line, what the program does, its options and exit statuses.
[[nodiscard]] std::string helpText();

}  // namespace dec

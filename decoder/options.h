// kqdecode's command line: the options, parsed once into a record of their own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dec {

inline constexpr std::string_view usageLine = "Usage: kqdecode <encoded files>";

struct DecoderOptions {
    bool quiet = false;               // -q: only the report, refusals and errors
    std::vector<std::string> inputs;  // file names and patterns, in command-line order
};

struct CommandLine {
    enum class Kind {
        run,      // options and at least one input
        help,     // --help
        version,  // --version
        usage,    // the usage line: no input, or an unknown option
    };
    Kind kind = Kind::usage;
    DecoderOptions options;
};

// Walks the arguments: before "--", an argument that begins with "-" is an option, whether or
// not a file of that name exists; after "--", every argument is an input.
[[nodiscard]] CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The text of --help: the usage line, what the program does, its options and exit statuses.
[[nodiscard]] std::string helpText();

}  // namespace dec

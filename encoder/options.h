// kqencode's command line: the options, parsed once into a record of their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace enc {

inline constexpr std::string_view usageLine = "Usage: kqencode [-s lines/section] [-c mode] <source file>";

struct EncoderOptions {
    std::int32_t linesPerSection = 2147483647;  // without -s the whole file goes into one section
    std::vector<std::string> modeNames;         // each -c in command-line order; the last one wins
    std::string source;
};

struct CommandLine {
    enum class Kind {
        run,      // options and a source
        help,     // --help
        version,  // --version
        usage,    // the usage line: no source, an unknown option, a missing or bad value, or
                  // anything after the source. options.modeNames holds the -c options before
                  // the fault, which are loaded (and may fail) first.
    };
    Kind kind = Kind::usage;
    EncoderOptions options;
};

// Walks the arguments: before "--", an argument that begins with "-" is an option ("-s", "-c"
// with the rest of the argument or the next argument as the value; "--help", "--version");
// the first other argument, or the one after "--", is the source and must be the last.
[[nodiscard]] CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The text of --help: the usage line, what the program does, its options and exit statuses.
[[nodiscard]] std::string helpText();

}  // namespace enc

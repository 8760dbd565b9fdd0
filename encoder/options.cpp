// kqencode's command line (see options.h).
#include "encoder/options.h"

#include "encoder/number_text.h"

namespace enc {

namespace {

// The -s value: leading blanks skipped; anything that is not a number counts as 0.
std::int32_t linesValue(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
    return parseSigned32(text).value_or(0);
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    EncoderOptions& options = line.options;
    const auto usage = [&] {
        line.kind = CommandLine::Kind::usage;
        return line;
    };
    std::size_t i = 0;
    for (; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            ++i;
            break;
        }
        if (argument.size() < 2 || argument.front() != '-') break;
        if (argument == "--help") {
            line.kind = CommandLine::Kind::help;
            return line;
        }
        if (argument == "--version") {
            line.kind = CommandLine::Kind::version;
            return line;
        }
        const char letter = argument[1];
        if (letter != 's' && letter != 'c') return usage();
        std::string value;
        if (argument.size() > 2) {
            value = argument.substr(2);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];  // taken whatever it holds
        } else {
            return usage();
        }
        if (letter == 's') {
            options.linesPerSection = linesValue(value);
            if (options.linesPerSection < 1) return usage();
        } else {
            options.modeNames.push_back(value);
        }
    }
    // Exactly one argument is left: the source. "-" alone names no file.
    if (i + 1 != arguments.size() || arguments[i] == "-") return usage();
    options.source = arguments[i];
    line.kind = CommandLine::Kind::run;
    return line;
}

std::string helpText() {
    std::string text(usageLine);
    text.append(R"(

Cuts a file into sections of printable text, one section file each, written into the current
directory and named after the file (NAME.KQE, or NAME.KQ1, NAME.KQ2 ...).

Options:
  -s LINES    at most LINES data lines per section (default: the whole file in one section)
  -c MODE     the code mode, a name defined in KQENCODE.CFG next to the program (default: default)
  --help      show this text
  --version   show the version line
  --          end of the options: the next argument is the source, even if it begins with "-"

Exit status: 0 when every section file was written, 1 when the run failed, 2 when the command
line could not be used.
)");
    return text;
}

}  // namespace enc

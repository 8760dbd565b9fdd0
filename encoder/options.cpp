// SPDX-License-Identifier: MIT
// kqencode's command line (see options.h).
#include "encoder/options.h"

#include <algorithm>

#include "encoder/number_text.h"
#include "kq/detail/group_codec.h"
#include "kqsys/console.h"
#include "kqsys/option_table.h"

namespace enc {

namespace {

// The -s value: leading blanks and controls skipped; anything that is not a number counts as 0.
std::int32_t linesValue(std::string_view text) {
    while (!text.empty() && kq::isBlank(static_cast<std::uint8_t>(text.front()))) text.remove_prefix(1);
    // A value that does not fit 32 bits also comes back as 0, which the -s case then refuses
    // because it is below 1.
    return parseSigned32(text).value_or(0);
}

}  // namespace

// Reads "10%" as value 10 with isShare true, and "10" as value 10 with isShare false. A count may
// be 1 to 999, a share 1 to 100. isShare is set even when the text is refused, and value may be
// too (0 for "0", 101 for "101%"), so both mean something only after true.
bool parseRecovery(std::string_view text, unsigned& value, bool& isShare) {
    isShare = text.ends_with('%');
    if (isShare) text.remove_suffix(1);
    // A lone "%" is empty by now and fails here. The limit of three characters keeps the sum below
    // small and sets the top count of 999; it counts leading zeros, so "0010" is refused.
    if (text.empty() || text.size() > 3 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    value = 0;
    for (const char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
    return value >= 1 && (!isShare || value <= 100);
}

// Returns the size in bytes, or 0 for text that is no usable size, which the caller treats as an
// error. "64k" gives 65536. The suffixes are case-sensitive: "64K" keeps its letter and fails the
// digit test.
std::int64_t parseByteSize(std::string_view text) {
    std::int64_t unit = 1;
    if (text.ends_with('k')) {
        unit = 1024;
    } else if (text.ends_with('M')) {
        unit = 1024 * 1024;
    }
    if (unit != 1) text.remove_suffix(1);
    if (text.empty()) return 0;
    constexpr std::int64_t largest = std::int64_t{1} << 62;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        const int digit = c - '0';
        // Tested before the multiplication, so that value * 10 + digit stays within largest and
        // the signed arithmetic cannot overflow.
        if (value > (largest - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    // Dividing the limit avoids forming a product that might overflow: with "M" (2^20), values up
    // to 2^42 pass.
    return value > largest / unit ? 0 : value * unit;
}

namespace {

// Every option, in the order of the usage line and of --help.
constexpr sys::OptionRow optionRows[] = {
    {"-s", "LINES", "at most LINES data lines per section (default: the whole file in one section)"},
    {"-b", "SIZE", "sections of at most SIZE bytes each (a number, or with \"k\" for KiB, \"M\" for MiB)"},
    {"-c", "MODE", "the code mode, a name defined in the mode definitions file (default: default)"},
    {"-n", "NAME", "the name the sections carry, in place of the source's (needed for a source \"-\")"},
    {"--short-names", "",
     "carry the 8.3 name alone. Without it, a file whose name (or NAME) is not its\n"
     "8.3 name gets name lines before each section with that name, which the decoder\n"
     "rebuilds the file under, while a reader without them sees the 8.3 name and the\n"
     "same bytes; a name the decoder would refuse (\".bashrc\") is not carried"},
    {"-l", "", "name lines even where the name is its 8.3 name"},
    {"-o", "-",
     "write the sections to standard output, one after another, instead of section files\n"
     "(messages then go to standard error)"},
    {"-d", "DIR", "write the section files into DIR instead of the current directory"},
    {"-j", "N",
     "write N sections at once, on N threads (default: the processors, at most 8);\n"
     "the section files are the same whatever N. -j 1 runs on one thread in all:\n"
     "no writer thread writes the files behind the encoding"},
    {"-r", "R",
     "write R recovery sections after the data sections (NAME.R01, NAME.R02 ...):\n"
     "any R of the file's sections that are lost or damaged are rebuilt from the\n"
     "others; R is a count up to the data sections, or a share of them such as 10%"},
    {"--help", "", "show this text", false},
    {"--version", "", "show the version line", false},
    {"--", "", "end of the options: the next argument is the source, even if it begins with \"-\"", false},
};

constexpr std::string_view sourceOperand = "<source file>";

}  // namespace

// The usage line, the option lookup and the help all read optionRows, so a new row appears in all
// three; its effect still has to be coded in parseCommandLine.
std::string usageLine() { return sys::usageText("kqencode", optionRows, sourceOperand); }

// Makes one pass from left to right up to the source and returns at the first fault, or at --help
// or --version. So "-j 0 --help" reports the -j value, while "-s 5 -b 1k --help" shows the help,
// since conflicts between options are checked after the pass.
CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    EncoderOptions& options = line.options;
    const auto usage = [&](std::string reason) {
        line.kind = CommandLine::Kind::usage;
        line.usageReason = std::move(reason);
        return line;
    };
    // Kept apart from linesPerSection, so that the conflict check asks whether -s was given, not
    // what the field holds.
    bool linesGiven = false;
    // Declared outside the loop because it afterwards points at the source.
    std::size_t i = 0;
    for (; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An empty argument or a lone "-" is an operand, not an option. The first operand ends the
        // options, so an option written after the source is refused as a surplus argument.
        if (argument.size() < 2 || argument.front() != '-') break;
        const sys::OptionRow* row = sys::findOption(optionRows, argument);
        if (row == nullptr) return usage(sys::unknownOption(argument));
        const std::string_view name = row->name;
        if (name == "--") {
            // The break skips the loop's own increment, so "--" is stepped over here.
            ++i;
            break;
        }
        if (name == "--help") {
            line.kind = CommandLine::Kind::help;
            return line;
        }
        if (name == "--version") {
            line.kind = CommandLine::Kind::version;
            return line;
        }
        if (name == "-l") {
            options.longName = true;
            continue;
        }
        if (name == "--short-names") {
            options.shortNames = true;
            continue;
        }
        // The options without a value have all been dealt with above; a new one must be too, or it
        // would be asked for a value here.
        const std::optional<std::string> given = sys::optionValue(*row, arguments, i);
        if (!given) return usage(sys::missingValue(*row));
        const std::string& value = *given;
        switch (name[1]) {
            case 's':
                options.linesPerSection = linesValue(value);
                linesGiven = true;
                if (options.linesPerSection < 1) {
                    return usage("-s takes a number of lines from 1 to 2147483647, not \"" + sys::consoleSafe(value) + "\"");
                }
                break;
            case 'b':
                options.sectionBytes = parseByteSize(value);
                if (options.sectionBytes < 1) return usage("Invalid section size: " + sys::consoleSafe(value));
                break;
            case 'c':
                // Repeated -c options add up in order, whereas for the other options with a value
                // the last one wins.
                options.modeNames.push_back(value);
                break;
            case 'n':
                // An empty name is refused because the check on a "-" source below takes an empty
                // options.name to mean that -n was not given.
                if (value.empty()) return usage(sys::missingValue(*row));
                options.name = value;
                break;
            case 'o':
                if (value != standardStream) return usage("-o takes \"-\" (standard output) only: -d DIR names a directory");
                options.toStandardOutput = true;
                break;
            case 'j':
                // Clamping before the cast keeps a negative number from turning into a huge
                // unsigned one. Values out of range stay just outside it, -5 as 0 and 5000 as
                // maxJobs + 1, so the next line refuses them.
                options.jobs = static_cast<unsigned>(std::clamp<std::int32_t>(parseSigned32(value).value_or(0), 0, maxJobs + 1));
                if (options.jobs < 1 || options.jobs > maxJobs) return usage("-j takes a number of threads from 1 to 64");
                break;
            case 'r':
                if (!parseRecovery(value, options.recovery, options.recoveryIsShare)) {
                    return usage("-r takes a count of recovery sections (1 to 999) or a share of the data sections (1% to 100%)");
                }
                break;
            // An option with a value that has no case of its own would land here and set the
            // directory.
            default:  // 'd'
                if (value.empty()) return usage(sys::missingValue(*row));
                options.directory = value;
                break;
        }
    }
    // An accepted -b is at least 1, so a positive sectionBytes stands for "-b given".
    if (linesGiven && options.sectionBytes > 0) return usage("-s and -b cannot be used together");
    if (options.toStandardOutput && !options.directory.empty()) return usage("-o - and -d cannot be used together");
    if (options.longName && options.shortNames) return usage("-l and --short-names cannot be used together");
    // Exactly one argument is left: the source.
    if (i == arguments.size()) return usage("No source file given");
    if (i + 1 != arguments.size()) {
        return usage("Nothing may follow the source file " + sys::consoleSafe(arguments[i]) + ": " + sys::consoleSafe(arguments[i + 1]));
    }
    options.source = arguments[i];
    // This holds after "--" as well: a source of exactly "-" is standard input there too.
    if (options.source == standardStream && options.name.empty()) {
        return usage("The source - (standard input) needs a name: -n NAME");
    }
    line.kind = CommandLine::Kind::run;
    return line;
}

std::string helpText(std::string_view modeFile) {
    std::string text = usageLine();
    text.append(R"(

Cuts a file into sections of printable text, one section file each, written into the current
directory and named after the file (NAME.KQE, or NAME.KQ1, NAME.KQ2 ...).

Options:
)");
    text.append(sys::optionLines(optionRows));
    text.append(R"(
A source "-" is standard input (a pipe, a terminal, a redirected file).

Modes are defined in the first of these files that exists: your own
$XDG_CONFIG_HOME/kqencode/KQENCODE.CFG (~/.config/kqencode/KQENCODE.CFG when XDG_CONFIG_HOME
is not set), the system's /etc/kqencode/KQENCODE.CFG, and KQENCODE.CFG beside the program.
)");
    // modeFile goes in unchanged on a line of its own: the text before it ends with a line break
    // and the text after it begins with one.
    text.append(modeFile).append(R"(

Exit status: 0 when every section was written, 1 when the run failed, 2 when the command line
could not be used.
)");
    return text;
}

}  // namespace enc

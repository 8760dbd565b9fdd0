// SPDX-License-Identifier: MIT
// kqdecode's command line (see options.h).
#include "decoder/options.h"

#include <algorithm>
#include <thread>

#include "kqsys/console.h"
#include "kqsys/option_table.h"

namespace dec {

namespace {

// Every option, in the order of the usage line and of --help.
constexpr sys::OptionRow optionRows[] = {
    {"-d", "DIR", "write the rebuilt files into DIR instead of the current directory"},
    {"--add", "",
     "add the sections to any regular file that stands at their name (to assemble a\n"
     "file by hand); without it such a file is kept as it was"},
    {"-k", "", "accepted, and changes nothing: files that stand at their names are kept anyway"},
    {"-j", "N",
     "read the messages of a mailbox on N threads (default: the processors, at most 8)\n"
     "and rebuild from recovery sections on N (default: the processors); the output is\n"
     "the same for every N. -j 1 runs on one thread in all: no writer thread writes\n"
     "the rebuilt files"},
    {"-q", "", "quiet: only the report, refusals and errors"},
    {"--raw", "", "read mailboxes and messages as plain text, not as mail"},
    {"--no-repair", "",
     "do not rebuild lost or damaged sections from recovery sections (kqencode -r):\n"
     "the report says which ones they could rebuild"},
    {"--help", "", "show this text", false},
    {"--version", "", "show the version line", false},
    {"--", "", "end of the options: every later argument is an input, even if it begins with \"-\"", false},
};

}  // namespace

// Built from optionRows, the table that parseCommandLine looks options up in and helpText lists,
// so a row added there shows up in all three.
std::string usageLine() { return sys::usageText("kqdecode", optionRows, "<encoded files>"); }

// Reads the arguments from left to right in one pass and returns at the first thing that settles
// the outcome: a usage error, --help or --version. So "--help --bogus" gives the help, while
// "--bogus --help" gives the usage error. When -d or -j is repeated, the last one holds.
CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    // Marks line as a usage error and returns a copy of it, so that each error below is a single
    // return statement. Options read before the error stay set in the copy; kind tells that they
    // are not to be run with.
    const auto usage = [&](std::string reason) {
        line.kind = CommandLine::Kind::usage;
        line.usageReason = std::move(reason);
        return line;
    };
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The order of the tests matters: empty() has to come before front(), which must not be
        // called on an empty string. An empty argument is thus kept as an input, and so is a lone
        // "-", which would otherwise be looked up as an option.
        if (optionsEnded || argument.empty() || argument.front() != '-' || argument == standardInput) {
            line.options.inputs.push_back(argument);
            continue;
        }
        const sys::OptionRow* row = sys::findOption(optionRows, argument);
        if (row == nullptr) return usage(sys::unknownOption(argument));
        std::string value;
        if (!row->value.empty()) {
            const std::optional<std::string> given = sys::optionValue(*row, arguments, i);
            // An empty value counts as a missing one, so -d "" ends here and the digit loop of -j
            // has at least one character to read.
            if (!given || given->empty()) return usage(sys::missingValue(*row));
            value = *given;
        }
        // Each row of optionRows needs its own branch below: the last else takes whatever is left
        // to be -d, so a new option without a branch would overwrite the directory.
        const std::string_view name = row->name;
        if (name == "--") {
            optionsEnded = true;
        } else if (name == "--help") {
            line.kind = CommandLine::Kind::help;
            return line;
        } else if (name == "--version") {
            line.kind = CommandLine::Kind::version;
            return line;
        } else if (name == "--raw") {
            line.options.raw = true;
        } else if (name == "--no-repair") {
            line.options.noRepair = true;
        } else if (name == "-q") {
            line.options.quiet = true;
        } else if (name == "--add") {
            line.options.addToExisting = true;
        } else if (name == "-k") {
            // Files that stood at their names are kept without it: accepted for old scripts.
        } else if (name == "-j") {
            unsigned threads = 0;
            // 1000 stands for "not usable" and sticks: once threads has reached it, each further
            // character gives 1000 again. "12" goes 1, 12; "1x2" goes 1, 1000, 1000; "99999" goes
            // 9, 99, 999, 9990, 1000. The value never passes 9999, so a long row of digits cannot
            // overflow.
            for (const char c : value) threads = c >= '0' && c <= '9' && threads < 1000 ? threads * 10 + static_cast<unsigned>(c - '0') : 1000;
            if (threads == 0 || threads > 256) return usage("-j takes a number of threads from 1 to 256, not \"" + sys::consoleSafe(value) + "\"");
            line.options.threads = threads;
        } else {  // -d
            line.options.directory = value;
        }
    }
    // Checked only after the loop, so --help and --version, which have returned by then, need no
    // input.
    if (line.options.inputs.empty()) return usage("No encoded files given");
    line.kind = CommandLine::Kind::run;
    return line;
}

// hardware_concurrency() may return 0 when the number is not known; the lower bound makes that one
// thread. The -j row of optionRows gives the upper bound in words, so it has to change along with
// maxMailThreads.
unsigned defaultMailThreads() { return std::clamp(std::thread::hardware_concurrency(), 1U, maxMailThreads); }

std::string helpText() {
    std::string text = usageLine();
    text.append(R"(

Finds the sections that kqencode wrote in any text files (saved mail, mailboxes, section
files), in any order, and rebuilds the files they carry in the current directory (or DIR).
Reports per file whether it is whole, and which sections are missing or corrupted. Where
sections of a file are missing or corrupted and enough of its recovery sections (kqencode -r)
came with them, the lost ones are rebuilt from those and written, and the file is checked as
any other; a file left unfinished keeps its recovery sections beside it (hidden) for the next
run. An input is a file name, or a wildcard pattern ("*", "?", "[...]") for names that
exist nowhere as written.

A section creates its file; it never changes a file that stood at its name before the run
("exists, not written"), unless kqdecode left that file there unfinished for the same file:
so a file can be put together over several runs, and a file once whole is never changed
again. Names that could lead elsewhere or hide ("../x", ".bashrc", control characters,
characters that reorder text, a trailing blank or ".") are refused; two different files of
one name in one run give the name to the first.

An input "-" is standard input (a pipe, a terminal, a redirected file). A mailbox or a mail
message is read as mail: each part's text with its transfer encoding (quoted-printable,
base64) undone, format=flowed text unflowed, an HTML twin of a plain-text part passed over.
Sections quoted in a reply ("> " before every line) are read in any input.

Options:
)");
    text.append(sys::optionLines(optionRows));
    text.append(R"(
Exit status: 0 when every file rebuilt is OK and every input was read, 1 otherwise (a file not
OK, no sections found, an input that matched nothing or could not be read, a section refused),
2 when the command line could not be used.
)");
    return text;
}

}  // namespace dec

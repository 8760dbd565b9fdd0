// SPDX-License-Identifier: MIT
// kqdecode's command line (see options.h).
#include "decoder/options.h"

namespace dec {

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.empty() || argument.front() != '-' || argument == standardInput) {
            line.options.inputs.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help") {
            line.kind = CommandLine::Kind::help;
            return line;
        } else if (argument == "--version") {
            line.kind = CommandLine::Kind::version;
            return line;
        } else if (argument == "--raw") {
            line.options.raw = true;
        } else if (argument == "--no-repair") {
            line.options.noRepair = true;
        } else if (argument == "-q") {
            line.options.quiet = true;
        } else if (argument == "-k") {
            line.options.keepExisting = true;
        } else if (argument.starts_with("-d")) {
            if (argument.size() > 2) {
                line.options.directory = argument.substr(2);
            } else if (i + 1 < arguments.size()) {
                line.options.directory = arguments[++i];
            }
            if (line.options.directory.empty()) {
                line.kind = CommandLine::Kind::usage;
                return line;
            }
        } else {
            line.kind = CommandLine::Kind::usage;
            return line;
        }
    }
    line.kind = line.options.inputs.empty() ? CommandLine::Kind::usage : CommandLine::Kind::run;
    return line;
}

std::string helpText() {
    std::string text(usageLine);
    text.append(R"(

Finds the sections that kqencode wrote in any text files (saved mail, mailboxes, section
files), in any order, and rebuilds the files they carry in the current directory (or DIR),
adding to a file of the same name. Reports per file whether it is whole, and which sections
are missing or corrupted. Where sections of a file are missing or corrupted and enough of its
recovery sections (kqencode -r) came with them, the lost ones are rebuilt from those and
written, and the file is checked as any other. An input is a file name, or a wildcard pattern ("*", "?", "[...]")
for names that exist nowhere as written.

An input "-" is standard input (a pipe, a terminal, a redirected file). A mailbox or a mail
message is read as mail: each part's text with its transfer encoding (quoted-printable,
base64) undone, format=flowed text unflowed, an HTML twin of a plain-text part passed over.
Sections quoted in a reply ("> " before every line) are read in any input.

Options:
  -d DIR      write the rebuilt files into DIR instead of the current directory
  -k          keep existing files: a file that exists before the run is not written (without -k
              the sections are added to it, so that a file can be put together over several runs)
  -q          quiet: only the report, refusals and errors
  --raw       read mailboxes and messages as plain text, not as mail
  --no-repair do not rebuild lost or damaged sections from recovery sections (kqencode -r):
              the report says which ones they could rebuild
  --help      show this text
  --version   show the version line
  --          end of the options: every later argument is an input, even if it begins with "-"

Exit status: 0 when every file rebuilt is OK and every input was read, 1 otherwise (a file not
OK, no sections found, an input that matched nothing or could not be read, a section refused),
2 when the command line could not be used.
)");
    return text;
}

}  // namespace dec

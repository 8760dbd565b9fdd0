// SPDX-License-Identifier: MIT
// A program's options as one table: the usage line, the option lines of --help and the
// lookup of an argument all come from it, so that an option is added by adding its row.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

struct OptionRow {
    std::string_view name;   // "-s", "--raw"
    std::string_view value;  // the value's name ("LINES"), or empty for an option without one
    std::string_view help;   // its text in --help; '\n' starts a continuation line
    bool inUsage = true;     // false: in --help only (--help, --version, --)
};

// "Usage: PROGRAM [-s LINES] [-l] ... OPERANDS", broken before 80 columns; continuation lines
// are indented under the first option.
[[nodiscard]] std::string usageText(std::string_view program, std::span<const OptionRow> rows, std::string_view operands);

// The option lines of --help: "  -s LINES    text", one row after another, the texts aligned.
[[nodiscard]] std::string optionLines(std::span<const OptionRow> rows);

// The row whose name is the whole argument or, for a short option that takes a value, its
// start ("-s20"). Nothing for an argument no row names.
[[nodiscard]] const OptionRow* findOption(std::span<const OptionRow> rows, std::string_view argument);

// The value of the option row found at arguments[i]: the rest of the argument after a short
// option's letter, else the next argument, whatever it holds (i moves past it). Nothing when
// there is no next argument.
[[nodiscard]] std::optional<std::string> optionValue(const OptionRow& row, const std::vector<std::string>& arguments,
                                                     std::size_t& i);

// The usage errors every option can meet, as the line said before the usage line.
[[nodiscard]] std::string unknownOption(std::string_view argument);  // "Unknown option: -x"
[[nodiscard]] std::string missingValue(const OptionRow& row);        // "-s needs a value: -s LINES"

}  // namespace sys

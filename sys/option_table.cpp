// SPDX-License-Identifier: MIT
// The usage line, the --help lines and the lookup of an option (see option_table.h).
#include "kqsys/option_table.h"

#include <algorithm>

#include "kqsys/console.h"

namespace sys {

namespace {

// Turns one table of options into the usage line, the help lines and the messages, all through
// shownForm(), so that an option looks the same in each. For parsing, findOption() picks the row
// of an argument and optionValue() then takes the value from that argument or the next.
constexpr std::size_t lineWidth = 79;

std::string shownForm(const OptionRow& row) {
    std::string form(row.name);
    if (!row.value.empty()) form.append(" ").append(row.value);
    return form;
}

}  // namespace

std::string usageText(std::string_view program, std::span<const OptionRow> rows, std::string_view operands) {
    std::string text = "Usage: " + std::string(program);
    const std::size_t indent = text.size() + 1;
    std::size_t lineStart = 0;
    const auto add = [&](const std::string& word) {
        if (text.size() - lineStart + 1 + word.size() > lineWidth) {
            text.append("\n");
            lineStart = text.size();
            // One blank short of the indent, as the append below adds the last: after "Usage:
            // prog", 11 blanks and one more put the word under the first one.
            text.append(indent - 1, ' ');
        }
        text.append(" ").append(word);
    };
    for (const OptionRow& row : rows) {
        if (!row.inUsage) continue;
        std::string word = "[";
        word.append(shownForm(row)).append("]");
        add(word);
    }
    add(std::string(operands));
    return text;
}

std::string optionLines(std::span<const OptionRow> rows) {
    std::size_t width = 10;  // the texts start at column 14 at least
    for (const OptionRow& row : rows) width = std::max(width, shownForm(row).size());
    const std::size_t column = 2 + width + 2;
    std::string text;
    for (const OptionRow& row : rows) {
        std::string line = "  " + shownForm(row);
        // The count is at least 2, since width covers the longest form.
        line.append(column - line.size(), ' ');
        for (const char c : row.help) {
            if (c == '\n') {
                text.append(line).append("\n");
                line.assign(column, ' ');
            } else {
                line.push_back(c);
            }
        }
        text.append(line).append("\n");
    }
    return text;
}

// Exact names are tried over all rows first, so a full name wins over a two-character option that
// it happens to begin with.
const OptionRow* findOption(std::span<const OptionRow> rows, std::string_view argument) {
    for (const OptionRow& row : rows) {
        if (argument == row.name) return &row;
    }
    // A short option's value may follow its letter in the same argument.
    for (const OptionRow& row : rows) {
        if (row.name.size() == 2 && !row.value.empty() && argument.starts_with(row.name)) return &row;
    }
    return nullptr;
}

// The argument must be one that findOption() matched to this row, as only lengths are compared.
// With "-o", the argument "-o8" gives "8" and leaves i alone; "-o" followed by "8" gives "8" and
// moves i onto it, so the caller's loop passes over it.
std::optional<std::string> optionValue(const OptionRow& row, const std::vector<std::string>& arguments, std::size_t& i) {
    const std::string& argument = arguments[i];
    if (argument.size() > row.name.size()) return argument.substr(row.name.size());
    if (i + 1 < arguments.size()) return arguments[++i];
    return std::nullopt;
}

std::string unknownOption(std::string_view argument) { return "Unknown option: " + consoleSafe(argument); }

std::string missingValue(const OptionRow& row) {
    return std::string(row.name) + " needs a value: " + shownForm(row);
}

}  // namespace sys

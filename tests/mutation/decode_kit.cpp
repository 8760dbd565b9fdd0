// SPDX-License-Identifier: MIT
// Shared set-up of the mutation harness and the fault cases (see decode_kit.h).
#include "decode_kit.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

#include "section_kit.h"

namespace kqmut {

namespace {

// Uses lstat, so a symbolic link put in the file's place is measured itself instead of being
// followed. The time is kept in nanoseconds, so two writes within one second can still differ; -1
// means the path could not be examined.
long long mtimeOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// Reads from the first '#' on; text without one gives an empty list. For " #1,3-5,7" the items
// "1", "3-5" and "7" become 1, 3, 4, 5, 7.
std::vector<unsigned> numbersOf(const std::string& list) {
    // " #1,3-5,7" or " None" (a range stands for each number in it)
    std::vector<unsigned> numbers;
    const std::size_t hash = list.find('#');
    if (hash == std::string::npos) return numbers;
    std::size_t at = hash + 1;
    while (at < list.size()) {
        const std::size_t comma = list.find(',', at);
        // On the last item comma is npos, and the huge count is clipped by substr to the rest of
        // the text. The break below must then end the loop, since npos + 1 would wrap to 0 and
        // start over.
        const std::string item = list.substr(at, comma - at);
        const std::size_t dash = item.find('-');
        const auto first = static_cast<unsigned>(std::stoul(item.substr(0, dash)));
        const unsigned last = dash == std::string::npos ? first : static_cast<unsigned>(std::stoul(item.substr(dash + 1)));
        for (unsigned n = first; n <= last; ++n) numbers.push_back(n);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return numbers;
}

}  // namespace

std::vector<Original> encodeAll(const std::vector<EncodeJob>& jobs) {
    std::vector<Original> originals;
    for (const EncodeJob& job : jobs) {
        std::vector<std::string> args;
        // This assignment replaces the whole list, so it has to come before the mode is appended.
        if (job.linesPerSection > 0) args = {"-s", std::to_string(job.linesPerSection)};
        if (!job.mode.empty()) args.insert(args.end(), {"-c", job.mode});
        Original original{job.name, job.bytes, kqdec::encodeSections(job.name, job.bytes, args)};
        // A failed expectation does not stop the loop, so the result still has one entry per job,
        // in job order.
        EXPECT_FALSE(original.sections.empty()) << job.name;
        originals.push_back(original);
    }
    return originals;
}

std::string layOut(const std::vector<std::string>& sections, const std::vector<std::string>& labels, std::vector<SectionSpan>* spans) {
    std::string text = "From: sender@example.org\r\nSubject: files\r\n\r\nThe files follow.\r\n\r\n";
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const std::string& s = sections[i];
        if (spans != nullptr) {
            SectionSpan span;
            // The section is appended only further down, so the current length of text is its
            // offset in the finished mail. Every other offset is this base plus a position within
            // s.
            span.begin = text.size();
            const std::size_t beginLineEnd = s.find("\r\n");
            const std::size_t headerLineEnd = s.find("\r\n", beginLineEnd + 2);
            span.header = span.begin + beginLineEnd + 2;
            span.data = span.begin + headerLineEnd + 2;
            // Searches from the back, so the last END text counts. The offset points at the CR LF
            // before it, which therefore lies outside the data range.
            span.endText = span.begin + s.rfind("\r\nKQencode END\r\n");
            span.end = span.begin + s.size();
            const std::size_t open = s.find('[');
            span.file = s.substr(open + 1, s.find(']') - open - 1);
            // The number starts three characters after the "] [" that follows the name, and stoul
            // stops at the first non-digit.
            span.number = static_cast<unsigned>(std::stoul(s.substr(s.find("] [") + 3)));
            spans->push_back(span);
        }
        text += s;
        text += "\r\n-- part " + (i < labels.size() ? labels[i] : std::to_string(i)) + " --\r\n\r\n";
    }
    text += "Regards\r\n";
    return text;
}

std::vector<Verdict> parseReport(const std::string& console) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < console.size();) {
        const std::size_t end = console.find('\n', at);
        lines.push_back(console.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    std::vector<Verdict> verdicts;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // The report line has fixed columns: the name fills 6 to 20, "- " stands at 21 and the
        // verdict starts at 23. The size test comes first because compare throws on a start beyond
        // the line's end.
        if (!line.starts_with("File: ") || line.size() < 23 || line.compare(21, 2, "- ") != 0) continue;
        Verdict v;
        v.name = line.substr(6, 15);
        v.name.erase(v.name.find_last_not_of(' ') + 1);
        v.text = line.substr(23);
        // A verdict such as "40%\b\b\bOK " is cut to "OK ", which is why the ok test below accepts
        // the trailing space.
        if (const std::size_t bs = v.text.rfind('\b'); bs != std::string::npos) v.text = v.text.substr(bs + 1);
        v.ok = v.text == "OK" || v.text == "OK ";
        // Both list lines must follow directly, in this order. Without them hasLists stays false,
        // which tells absent lists from lists that say "None". Each label is 22 characters long,
        // hence the substr(22) below.
        if (i + 2 < lines.size() && lines[i + 1].starts_with("- missing sections   :") &&
            lines[i + 2].starts_with("- corrupted sections :")) {
            v.hasLists = true;
            v.missing = numbersOf(lines[i + 1].substr(22));
            v.corrupted = numbersOf(lines[i + 2].substr(22));
        }
        verdicts.push_back(v);
    }
    return verdicts;
}

GuardedDecode::GuardedDecode() {
    ::mkdir(work().c_str(), 0755);
    ::mkdir((scratch_ / "sentinel").c_str(), 0755);
    sentinelText_ = "outside the decoder's directory\r\n";
    kqtest::writeFile(sentinelFile(), sentinelText_);
    // Taken after the write, so it is the baseline that expectNothingOutside compares with.
    sentinelMtime_ = mtimeOf(sentinelFile());
}

kqtest::RunResult GuardedDecode::run(const std::vector<std::string>& arguments, const kqtest::RunOptions& extra) {
    kqtest::RunOptions options = extra;
    // Overrides any workDir the caller set in extra; the other options are kept.
    options.workDir = work();
    const kqtest::RunResult result = kqtest::runProgram(kqtest::decoderPath(), arguments, options);
    EXPECT_FALSE(result.timedOut) << "kqdecode did not end";
    // 0 when every file came out OK, 1 when one did not; anything else is no normal end.
    EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 1) << "kqdecode did not end normally: " << result.exitCode;
    return result;
}

void GuardedDecode::expectNothingOutside() const {
    EXPECT_EQ(kqtest::listDir(scratch_.path()), (std::vector<std::string>{"sentinel", "work"}));
    EXPECT_EQ(kqtest::listDir(scratch_ / "sentinel"), std::vector<std::string>{"KEEP.TXT"});
    EXPECT_EQ(kqtest::readFile(sentinelFile()), sentinelText_);
    // Catches a rewrite with identical bytes, which the content comparison above would let pass.
    EXPECT_EQ(mtimeOf(sentinelFile()), sentinelMtime_);
}

std::string visible(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        // Plain char may be signed; without the cast a byte such as 0xE9 could be negative and
        // would not print as \xE9.
        const auto code = static_cast<unsigned char>(c);
        if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            // A real line break follows the escape, so the shown text keeps the line structure of
            // the input.
            text += "\\n\n";
        } else if (c == '\b') {
            text += "\\b";
        } else if (code < 32 || code >= 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", code);
            text += hex;
        } else {
            text.push_back(c);
        }
    }
    return text;
}

}  // namespace kqmut

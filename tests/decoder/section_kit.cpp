// SPDX-License-Identifier: MIT
// Test kit for kqdecode (see section_kit.h).
#include "section_kit.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kq/alphabet.h"
#include "kq/crc32.h"
#include "kq/detail/group_codec.h"
#include "kq/detail/letter_number.h"

namespace kqdec {

namespace {

// Overwrites exactly width characters in place and never lengthens the text, so the text must
// already reach at + width. Callers start from a template or filler letters.
void writeNumber(std::string& text, std::size_t at, std::size_t width, std::uint32_t value) {
    kq::writeLetterNumber(std::span<char>(text.data() + at, width), value);
}

// The four filler letters make room for N and K, two letters each. M is not written, since it
// follows from the range. The terminator after the pairs is what lets parseSection find the end of
// the block.
std::string modeBlock(unsigned n, unsigned k, const std::string& rangeText) {
    std::string mode(4, 'A');
    writeNumber(mode, 0, 2, n);
    writeNumber(mode, 2, 2, k);
    mode.append(rangeText).append(kq::rangeTerminator);
    return mode;
}

}  // namespace

// Joins the parts in the order parseSection cuts them, so a parsed section that was not changed
// gives its text back. gap is the exception: parseSection does not fill it, and the header check
// does not cover it.
std::string Section::text() const {
    std::string t = lead;
    t.append(kq::beginMarker()).append(name).append(beginRest).append(header).append(gap).append(mode).append(rest);
    return t;
}

// The check field lies inside the text being checked, so it is set to the placeholder first. The
// result therefore does not depend on the check value the header held before. The name and the
// mode block are covered too.
std::uint16_t headerCheckOf(const std::string& name, const std::string& header, const std::string& mode) {
    std::string checkText = header;
    std::copy(kq::checkPlaceholder.begin(), kq::checkPlaceholder.end(), checkText.begin() + kq::headerCheckField.at);
    checkText.append(mode);
    return kq::computeHeaderCheck(name, checkText);
}

// Call this after the last change to name, header or mode; a later change leaves the stored check
// stale.
void Section::recheck() { writeNumber(header, kq::headerCheckField.at, kq::headerCheckField.width, headerCheckOf(name, header, mode)); }

std::uint32_t Section::field(kq::Field f) const {
    return kq::readLetterNumber(std::span<const char>(header.data() + f.at, f.width));
}

// Passing false for recheckAfter keeps the old check, which gives a header whose check no longer
// fits its fields. With true, a value set in the check field itself is overwritten at once.
void Section::setField(kq::Field f, std::uint32_t value, bool recheckAfter) {
    writeNumber(header, f.at, f.width, value);
    if (recheckAfter) recheck();
}

std::vector<std::string> Section::dataLines() const {
    const std::string_view end = kq::endText;
    if (rest.size() < 2 + end.size()) return {};
    // Two characters at the front and the length of endText at the back are cut off unseen, so
    // rest must start with a line end and stop right after endText. "\r\nAB\r\nCD" followed by
    // endText gives the lines "AB" and "CD".
    const std::string middle = rest.substr(2, rest.size() - 2 - end.size());
    std::vector<std::string> lines;
    // A section without data has no lines, rather than one empty line.
    if (middle.empty()) return lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t cut = middle.find("\r\n", start);
        lines.push_back(middle.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
        if (cut == std::string::npos) break;
        start = cut + 2;
    }
    return lines;
}

// Puts back the form dataLines takes apart; no lines at all leave just a line end and endText. The
// header is not touched, so its CRC, size and line length still describe the old data.
void Section::setDataLines(const std::vector<std::string>& lines) {
    rest = "\r\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i != 0) rest.append("\r\n");
        rest.append(lines[i]);
    }
    rest.append(kq::endText);
}

Section parseSection(const std::string& text) {
    Section s;
    const std::string& marker = kq::beginMarker();
    // The first marker counts, and whatever stands before it is kept in lead.
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) throw std::runtime_error("no marker in section text");
    s.lead = text.substr(0, at);
    const std::size_t nameAt = at + marker.size();
    const std::size_t close = text.find(']', nameAt);
    s.name = text.substr(nameAt, close - nameAt);
    const std::size_t lineEnd = text.find('\n', close);
    // Runs from the closing bracket up to and including the line feed, so the header starts at the
    // very next character.
    s.beginRest = text.substr(close, lineEnd + 1 - close);
    s.header = text.substr(lineEnd + 1, kq::headerLength);
    // Starts behind the N and K letters and then walks over the range pairs. A pair whose second
    // character is below its first ends the range. The comparison is unsigned because range codes
    // go up to 255 and would be negative in a signed char.
    std::size_t p = lineEnd + 1 + kq::headerLength + kq::modeBlockPrefixLength;
    while (p + 1 < text.size() && static_cast<unsigned char>(text[p + 1]) >= static_cast<unsigned char>(text[p])) p += 2;
    p += 2;  // the terminating pair
    s.mode = text.substr(lineEnd + 1 + kq::headerLength, p - (lineEnd + 1 + kq::headerLength));
    s.rest = text.substr(p);
    return s;
}

std::string shippedDefinitions() { return kqtest::readFile(kqtest::shippedConfigPath()); }

// Runs the built encoder in a directory of its own and returns its section files. Throws with the
// encoder's console text when "Done!" is not in it, so a failed encoding is not mistaken for a
// decoder fault.
std::vector<std::string> encodeSections(const std::string& sourceName, const std::string& bytes,
                                        const std::vector<std::string>& options, const std::string& definitions) {
    kqtest::ScratchDir dir;
    const std::string encoder = kqtest::installEncoder(dir.path(), definitions);
    kqtest::writeFile(dir / sourceName, bytes);
    std::vector<std::string> arguments = options;
    // Without "--", a source name such as "-a.txt" would be read as an option.
    if (sourceName.starts_with('-')) arguments.push_back("--");
    arguments.push_back(sourceName);
    kqtest::RunOptions runOptions;
    runOptions.workDir = dir.path();
    runOptions.timeoutSeconds = 120;
    const kqtest::RunResult run = kqtest::runProgram(encoder, arguments, runOptions);
    if (run.out.find("Done!") == std::string::npos) throw std::runtime_error("encoder failed: " + run.out);
    std::vector<std::string> sections;
    for (const std::string& name : kqtest::listDir(dir.path())) {
        // Everything else in the directory is taken for a section, so a further file placed here
        // by the kit has to be added to this list.
        if (name == "kqencode" || name == "KQENCODE.CFG" || name == sourceName) continue;
        sections.push_back(kqtest::readFile(dir / name));  // KQ1.., K01.., 001..: name order is section order
    }
    return sections;
}

// Changes the first data letter and nothing else, so the length, header and header check stay as
// they were. The section needs a data line that is not empty; at() throws otherwise.
std::string withDataDamaged(const std::string& text) {
    Section s = parseSection(text);
    std::vector<std::string> lines = s.dataLines();
    // 'A' becomes 'B' and any other letter becomes 'A', so the text always changes.
    lines.at(0).at(0) = lines[0][0] == 'A' ? 'B' : 'A';
    s.setDataLines(lines);
    return s.text();
}

// Starts from all ones and inverts the result, the usual CRC-32 convention. updateCrc itself is
// given the raw running value.
std::uint32_t crcOf(const std::string& bytes) {
    return ~kq::updateCrc(0xFFFFFFFFu, std::span<const char>(bytes.data(), bytes.size()));
}

// Builds a section without the encoder. Number, count, offset, flags and file CRC are written as
// given, without checking that they agree, so tests can describe sections that contradict each
// other. Size and section CRC come from the bytes.
std::string handSection(const HandSection& h) {
    std::string header(kq::headerTemplate);
    // Kind 'F' goes with format version 1, every other kind with version 2.
    header[kq::formatVersionField.at] = h.kind == 'F' ? '1' : '2';
    header[kq::kindField.at] = h.kind;
    writeNumber(header, kq::flagsField.at, kq::flagsField.width, h.flags);
    writeNumber(header, kq::sectionCrcField.at, kq::sectionCrcField.width, crcOf(h.bytes));
    writeNumber(header, kq::sectionSizeField.at, kq::sectionSizeField.width, static_cast<std::uint32_t>(h.bytes.size()));
    // A group of 0 letters gets line length 0 without asking lineLengthFor.
    writeNumber(header, kq::lineLengthField.at, kq::lineLengthField.width,
                h.groupLetters == 0 ? 0u : static_cast<std::uint32_t>(kq::lineLengthFor(h.groupLetters)));
    writeNumber(header, kq::sectionNumberField.at, kq::sectionNumberField.width, h.number);
    writeNumber(header, kq::sectionCountField.at, kq::sectionCountField.width, h.count);
    writeNumber(header, kq::sectionOffsetField.at, kq::sectionOffsetField.width, h.offset);
    writeNumber(header, kq::fileCrcField.at, kq::fileCrcField.width, h.fileCrc);
    const std::string mode = modeBlock(h.groupBytes, h.groupLetters, h.rangeText);
    // Has to be the last header write, because the check covers all the fields above and the mode
    // block.
    writeNumber(header, kq::headerCheckField.at, kq::headerCheckField.width, headerCheckOf(h.name, header, mode));

    std::string data;
    // With no bytes, neither the letter table nor the encoder is built, so such a section may
    // carry a mode that could not encode anything, even one with 0 bytes per group.
    if (!h.bytes.empty()) {
        kq::LetterTable table;
        const std::uint32_t m = kq::buildLetterTable(h.rangeText, table);
        const kq::GroupEncoder encoder(kq::Mode{static_cast<std::uint16_t>(h.groupBytes), static_cast<std::uint16_t>(h.groupLetters), m}, table);
        // Rounded up for a last group that is not full: 7 bytes in groups of 3 need 3 groups,
        // which is room for 12 letters at 4 per group.
        const std::size_t groups = (h.bytes.size() + h.groupBytes - 1) / h.groupBytes;
        std::string letters(groups * h.groupLetters, '\0');
        const std::size_t written = encoder.encode(
            std::span(reinterpret_cast<const std::uint8_t*>(h.bytes.data()), h.bytes.size()), std::span(letters.data(), letters.size()));
        // Cuts the buffer to the letters the encoder really wrote, which can be fewer than the
        // room made for full groups.
        letters.resize(written);
        // Lines hold whole groups: 76 letters for groups of 4. A group longer than 79 letters
        // still gets a line of its own, and the maximum keeps the step from being 0, which would
        // loop forever.
        const std::size_t perLine = std::max<std::size_t>(1, 79 / h.groupLetters) * h.groupLetters;
        for (std::size_t i = 0; i < letters.size(); i += perLine) {
            if (i != 0) data.append("\r\n");
            data.append(letters.substr(i, perLine));
        }
    }
    std::string text = kq::beginMarker();
    text.append(h.name).append("] [").append(std::to_string(h.number)).append("/").append(std::to_string(h.count));
    text.append("] KQE 2.0.0 by Kestrelwinding\r\n").append(header).append(mode).append("\r\n").append(data).append(kq::endText);
    return text;
}

// Replaces only the pair CR LF. A lone CR or a lone LF is copied as it is.
std::string withLineEnds(const std::string& text, const std::string& lineEnd) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out.append(lineEnd);
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string mailText(unsigned lines, unsigned seed) {
    // Near misses of the begin marker: no bracket, no blank, two blanks, lower case, a missing or
    // doubled first letter, and beginnings that break off and start again. None may hold the full
    // marker, or a decoder would find sections the tests do not count.
    static const char* const pieces[] = {
        "From: Kim Kestrel <kim@example.org>",
        "Subject: Re: KQencode files, 2 of 3 (KQencode END soon)",
        "> Kept the KQencode BEGIN line? It was here: KQencode BEGIN without its bracket",
        "KQencode END",
        "KKQencode BEGIN",
        "Qencode BEGIN [NOT.A] [1/1]",
        "KQencode BEGIN[NOSPACE.TXT]",
        "KQencode  BEGIN [TWO.SPC]",
        "kqencode begin [lower.txt]",
        "Kind regards, K.",
        "",
        "-- ",
        "K K K K K K K K KQ KQe KQen KQenc KQenco KQencod KQencode KQencode B",
    };
    std::mt19937 random(seed);
    std::string text;
    for (unsigned i = 0; i < lines; ++i) {
        text.append(pieces[random() % (sizeof pieces / sizeof pieces[0])]);
        // Line ends are mixed within one text, and every line has one, the last included.
        text.append(random() % 2 == 0 ? "\r\n" : "\n");
    }
    return text;
}

std::string shown(const Shown& s) {
    std::string t = "KQencoded data detected:\n\n";
    t.append("File name    : ").append(s.name).append(" [").append(std::to_string(s.number)).append("/");
    t.append(std::to_string(s.count)).append("]\n");
    t.append("Section size : ").append(std::to_string(s.size)).append(" bytes\n");
    t.append("KQE format   : ").append(s.format).append("\n");
    t.append("KQE version  : ").append(s.version).append("\n");
    // Letters come before bytes here, the reverse of the definitions file: 3 bytes in 4 letters
    // show as "4/3".
    t.append("KQE mode     : ").append(std::to_string(s.groupLetters)).append("/").append(std::to_string(s.groupBytes));
    t.append(", using ").append(std::to_string(s.letterCount)).append(" characters\n");
    t.append("CRC method   : ").append(s.method).append("\n\n");
    return t;
}

// Names are padded to 15 columns: "T100.BIN" gets 7 blanks. The tests also search for this text to
// find a file's line in the console output.
std::string reportStart(const std::string& name) {
    std::string t = "File: ";
    t.append(name);
    t.append(name.size() < 15 ? 15 - name.size() : 1, ' ');  // a longer name keeps one blank
    t.append("- ");
    return t;
}

std::string reportOk(const std::string& name) { return reportStart(name).append("OK\n"); }

// Expects no percentage after the first, so it suits only files whose read-back redraws nothing.
// The three backspaces return over " 0%" and "OK " covers it.
std::string reportReadBackOk(const std::string& name) { return reportStart(name).append(" 0%\b\b\bOK \n"); }

namespace {
std::string lists(const std::string& missing, const std::string& corrupted) {
    std::string t = "- missing sections   : ";
    t.append(missing).append("\n- corrupted sections : ").append(corrupted).append("\n");
    return t;
}
}  // namespace

// "CRC error" is longer than the three columns it overwrites, so no blank follows it here.
std::string reportReadBackFailed(const std::string& name, const std::string& missing, const std::string& corrupted) {
    return reportStart(name).append(" 0%\b\b\bCRC error\n").append(lists(missing, corrupted));
}

// No percentage appears in this form: the verdict follows the name directly.
std::string reportNoLast(const std::string& name, const std::string& missing, const std::string& corrupted) {
    return reportStart(name).append("Last section not found, unable to check file's CRC\n").append(lists(missing, corrupted));
}

std::string reportCrcError(const std::string& name) { return reportStart(name).append("CRC error\n"); }

// Any departure from the banner returns the whole output behind "<no banner>", so a comparison
// with the expected text fails and still shows what was written.
std::string afterBanner(const std::string& out) {
    const std::string_view start = "\nKQdecode  Version 2.0.0  ";
    if (out.compare(0, start.size(), start) != 0) return "<no banner>" + out;
    const std::size_t lineEnd = out.find("\n", start.size());
    // The credit must not be empty and a blank line must follow it. Refusing an empty credit also
    // makes front() below valid.
    if (lineEnd == std::string::npos || lineEnd == start.size() || out.compare(lineEnd, 2, "\n\n") != 0) return "<no banner>" + out;
    const std::string credit = out.substr(start.size(), lineEnd - start.size());
    if (credit.find_first_of("\r\n\b") != std::string::npos || credit.front() == ' ') return "<no banner>" + out;
    return out.substr(lineEnd + 2);
}

kqtest::RunResult decode(const std::string& workDir, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& env, long fileSizeLimit) {
    kqtest::RunOptions options;
    options.workDir = workDir;
    options.env = env;
    options.fileSizeLimit = fileSizeLimit;
    options.timeoutSeconds = 120;
    return kqtest::runProgram(kqtest::decoderPath(), arguments, options);
}

namespace {

// Adds an entry for the path and then for everything under it, keyed by the path relative to root.
// Two snapshots can then be compared as maps to see what a run created, removed or changed.
void snapshotInto(const std::string& root, const std::string& relative, std::map<std::string, std::string>& out) {
    const std::string path = relative.empty() ? root : root + "/" + relative;
    struct stat st {};
    // lstat describes a link itself instead of its target. Links to directories are therefore not
    // entered, and a link pointing upwards cannot cause endless recursion.
    if (::lstat(path.c_str(), &st) != 0) return;
    std::string entry;
    entry.append(S_ISDIR(st.st_mode) ? "dir" : S_ISLNK(st.st_mode) ? "link" : S_ISREG(st.st_mode) ? "file" : S_ISFIFO(st.st_mode) ? "fifo" : "other");
    entry.append(" size ").append(std::to_string(st.st_size));
    entry.append(" mode ").append(std::to_string(st.st_mode));
    entry.append(" mtime ").append(std::to_string(st.st_mtim.tv_sec)).append(".").append(std::to_string(st.st_mtim.tv_nsec));
    // Only regular files are read; opening a fifo that has no writer would block.
    if (S_ISREG(st.st_mode)) {
        entry.append(" bytes ").append(kqtest::readFile(path));
    } else if (S_ISLNK(st.st_mode)) {
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        // readlink adds no terminating zero, so its return value sets the length. A failure leaves
        // the target empty.
        target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        entry.append(" target ").append(target);
    }
    out[relative.empty() ? "." : relative] = entry;
    if (S_ISDIR(st.st_mode)) {
        for (const std::string& name : kqtest::listDir(path)) snapshotInto(root, relative.empty() ? name : relative + "/" + name, out);
    }
}

}  // namespace

WorkTree::WorkTree() {
    char resolved[PATH_MAX];
    // Links in the path are resolved so that it matches what a program started there gets from
    // getcwd. If that fails, the path is used as it is.
    root = ::realpath(scratch.path().c_str(), resolved) != nullptr ? std::string(resolved) : scratch.path();
    // The working directory lies one level below root, so a snapshot of root also shows entries
    // made beside it.
    work = root + "/work";
    ::mkdir(work.c_str(), 0755);
}

std::map<std::string, std::string> snapshotTree(const std::string& root) {
    std::map<std::string, std::string> out;
    snapshotInto(root, "", out);
    out.erase(".");  // the root's own time changes when entries are made in it; its entries show that
    return out;
}

StdoutCapture::StdoutCapture() {
    // Text still buffered belongs to the old stdout and would otherwise end up in the capture.
    std::fflush(stdout);
    char name[] = "/tmp/kqcapture.XXXXXX";
    // The name is removed right after the file is made. The open descriptor keeps the file alive,
    // and nothing is left behind even if the test stops early.
    file_ = ::mkstemp(name);
    if (file_ < 0) throw std::runtime_error("mkstemp failed");
    ::unlink(name);
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(file_, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() {
    // Restores stdout only when take() has not done so, for instance when an assertion or
    // exception left the scope early.
    if (saved_ >= 0) {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    if (file_ >= 0) ::close(file_);
}

// Ends the capture and returns its text. Meant to be called once, since the saved descriptor is
// closed here.
std::string StdoutCapture::take() {
    // Must come before stdout is switched back, or the buffered end of the captured text would go
    // to the real stdout.
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    // Tells the destructor that stdout is already restored.
    saved_ = -1;
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        // file_ shares its offset with the descriptor that stdout wrote through, so that offset
        // stands at the end of the text. pread takes its own position and reads from the start.
        const ssize_t n = ::pread(file_, buffer, sizeof buffer, at);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return text;
}

}  // namespace kqdec

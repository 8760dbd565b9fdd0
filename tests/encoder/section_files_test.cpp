// SPDX-License-Identifier: MIT
// kqencode's section files, end to end and byte for byte: files worked out by hand, the
// worked example, every mode and section length against an independent model, the CRCs of
// every section, names and places of the files, and the console of each run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "encoder_e2e.h"
#include "section_model.h"

namespace {

using enctest::EncoderSetup;

// Ties the name that -c takes to the model's form of the mode: source bytes per group, letters per
// group, and the alphabet written as pairs, each pair the first and last letter of a range.
struct NamedMode {
    std::string name;
    model::Mode mode;
};

// The definitions file of these tests and the modes it defines, as sections carry them.
const std::string kModes =
    "; modes of the section file tests\n"
    "default\n3 4 64 AZaz09++--\n"
    "hex\n1 2 16 09AF\n"
    "base85\n4 5 85 !u\n"
    "alnum\n32 43 62 AZaz09\n"
    "ascii94\n9 11 94 !~\n"
    "wide\n1 79 2 01\n"
    "odd\n1 2 16 09AFx\n"
    "high\n1 2 16 \xe0\xef\n";
// Must stay in step with kModes, since the program reads that text while the model works from this
// list. "odd" is the one entry whose alphabets differ: the definition ends in an unpaired x, and
// the expected sections carry the whole pairs 09AF alone. "high" takes its 16 letters from bytes
// above 127.
const std::vector<NamedMode> kModeList = {
    {"default", {3, 4, "AZaz09++--"}}, {"hex", {1, 2, "09AF"}},   {"base85", {4, 5, "!u"}},
    {"alnum", {32, 43, "AZaz09"}},     {"ascii94", {9, 11, "!~"}}, {"wide", {1, 79, "01"}},
    {"odd", {1, 2, "09AF"}},           {"high", {1, 2, "\xe0\xef"}},
};
// Returns a reference into kModeList, which lives as long as the program, so callers may keep it.
// An unknown name throws instead of yielding some default, so a misspelt name in a test fails that
// test.
const model::Mode& modeNamed(const std::string& name) {
    for (const NamedMode& m : kModeList)
        if (m.name == name) return m.mode;
    throw std::logic_error("no mode " + name);
}
// The largest signed 32-bit number, given to the model as the section length when a run has no -s.
// The loops below also compare against it to decide whether to pass -s at all.
constexpr std::int64_t kNoLimit = 2147483647;

// The console of a run on several threads, whose percentages count the bytes of every thread
// as they happen to be done: they never fall, each is a carriage return and two or three
// characters, and without them the console is rest.
void expectThreadedConsole(const std::string& console, const std::string& rest) {
    std::string left;
    int last = -1;
    // The loop has no step of its own: a percentage moves i past its '%', and anything else moves
    // it by one character into left.
    for (std::size_t i = 0; i < console.size();) {
        const std::size_t percent = console.find('%', i);
        // In "\r 0%" or "\r10%" the '%' stands three places after the carriage return, in "\r5%"
        // two. The return of "\rDone!\n" has no '%' so near and goes to left, as "\r100%" would
        // with its distance of four, which then fails the comparison at the end.
        if (console[i] == '\r' && percent != std::string::npos && percent - i <= 3 && percent - i >= 2) {
            // std::stoi skips the leading blank, so " 0" reads as 0. The start value of -1 lets
            // that 0 pass as the first percentage, and equal percentages in a row pass too.
            const int value = std::stoi(console.substr(i + 1, percent - i - 1));
            EXPECT_GE(value, last) << "a percentage fell: " << console;
            last = value;
            i = percent + 1;
        } else {
            left += console[i++];
        }
    }
    EXPECT_EQ(left, rest);
}

// Section files of the work directory: every name other than the given fixtures.
std::vector<std::string> madeFiles(const EncoderSetup& setup, const std::vector<std::string>& fixtures) {
    std::vector<std::string> made;
    // The listing holds directories as well as files, so a directory that a test creates has to be
    // among the fixtures or it counts as a section file. The listing's order is kept.
    for (const std::string& name : kqtest::listDir(setup.work()))
        if (std::find(fixtures.begin(), fixtures.end(), name) == fixtures.end()) made.push_back(name);
    return made;
}

// The files of the work directory (fixtures aside) equal the model's, name and bytes.
void expectFiles(const EncoderSetup& setup, const std::vector<model::SectionFile>& expected,
                 const std::vector<std::string>& fixtures) {
    std::vector<std::string> names;
    for (const auto& f : expected) names.push_back(f.fileName);
    // The vectors are compared element by element, so the model's names are put in sorted order to
    // match the directory listing. An extra or a missing file fails here, before any contents are
    // read.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(madeFiles(setup, fixtures), names);
    for (const auto& f : expected) {
        const std::string got = kqtest::readFile(setup.inWork(f.fileName));
        // The bytes are compared by hand because a plain equality check would print both files
        // whole. The scan stops at the first differing byte, or at the end of the shorter text,
        // and the message quotes up to 60 bytes from 20 before it: a difference at byte 100 shows
        // bytes 80 to 159 at most clipped to 80 through 139.
        if (got != f.text) {
            std::size_t at = 0;
            while (at < got.size() && at < f.text.size() && got[at] == f.text[at]) ++at;
            ADD_FAILURE() << f.fileName << " differs at byte " << at << " of " << f.text.size() << " (got " << got.size()
                          << "): expected " << testing::PrintToString(f.text.substr(at > 20 ? at - 20 : 0, 60)) << ", got "
                          << testing::PrintToString(got.substr(at > 20 ? at - 20 : 0, 60));
        }
    }
}

// The header check as a reader computes it, with the test's own CRC.
std::string headerCheck(const std::string& name, const std::string& headerWithAAAA, const std::string& modeBlockWithTN) {
    // One CRC register, started at all ones, runs over the name, the header and the mode block in
    // that order. The header must still hold AAAA in its check field, because the check cannot
    // cover its own letters; no final inversion is applied.
    const std::uint32_t reg = model::crcRegister(model::crcRegister(model::crcRegister(0xFFFFFFFFu, name), headerWithAAAA),
                                                 modeBlockWithTN);
    // The low 16 bits become four letters of four bits each, the width of the gap that withCheck
    // fills.
    return model::letterNumber(reg & 0xFFFFu, 4);
}

// Takes the header by value and overwrites letters 15 to 18, where the AAAA stands, so the
// caller's string keeps its placeholder. The header must be at least 15 letters longer than
// nothing and hold the whole check, as the 62-letter headers here do.
std::string withCheck(std::string header, const std::string& check) {
    std::copy(check.begin(), check.end(), header.begin() + 15);
    return header;
}

// Starts with a line break because that break also ends the last data line. A section's data is
// therefore followed directly by this text, with no break of its own.
const std::string kEnd = "\r\nKQencode END\r\n";

// Section files worked out from the format by hand: the CRC letters and data letters below
// are written out, only the 16-bit header check is computed (with the test's own CRC).
TEST(SectionFiles, MatchFilesWorkedOutByHand) {
    const std::string marker = model::beginMarker();
    {
        SCOPED_TRACE("empty source");
        EncoderSetup setup(kModes);
        kqtest::writeFile(setup.inWork("empty"), "");
        const auto result = setup.run({"empty"});
        EXPECT_EQ(enctest::afterBanner(result.out), "\rDone!\n");
        // Numbers are written as letters A to P for 0 to 15, lowest digit first. From letter 15 on
        // come the check (4), the section's CRC (8), its size (8), a Z, the letters in a full line
        // (2), the section's number (3), the section count (3), its offset (8), the file's CRC so
        // far (8) and AA. Here ME is 12 + 4 * 16 = 76, and BAA is 1. The CRC-32 of no bytes is 0,
        // hence the runs of A.
        const std::string header = "TN100TN200FFBAA" "AAAA" "AAAAAAAA" "AAAAAAAA" "Z" "ME" "BAA" "BAA" "AAAAAAAA" "AAAAAAAA" "AA";
        // Two letters for the bytes of a group, two for its letters, then the alphabet and TN: DA
        // is 3 and EA is 4.
        const std::string modeBlock = "DAEA" "AZaz09++--" "TN";
        ASSERT_EQ(header.size(), 62u);
        // With no data, the break after the mode block meets the one that opens kEnd, so an empty
        // source gives one empty line before END.
        const std::string text = marker + "EMPTY] [1/1] KQE 2.0.0 by Kestrelwinding\r\n" +
                                 withCheck(header, headerCheck("EMPTY", header, modeBlock)) + modeBlock + "\r\n" + kEnd;
        EXPECT_EQ(kqtest::readFile(setup.inWork("EMPTY.KQE")), text);
        EXPECT_EQ(madeFiles(setup, {"empty"}), std::vector<std::string>{"EMPTY.KQE"});
    }
    {
        SCOPED_TRACE("nine digits, one section, hex");
        EncoderSetup setup(kModes);
        kqtest::writeFile(setup.inWork("nine.txt"), "123456789");
        const auto result = setup.run({"-c", "hex", "nine.txt"});
        EXPECT_EQ(enctest::afterBanner(result.out), "\rDone!\n");
        // CRC-32 of "123456789" is CBF43926: nibbles 6 2 9 3 4 F B C from the lowest.
        const std::string header = "TN100TN200FFBAA" "AAAA" "GCJDEPLM" "JAAAAAAA" "Z" "OE" "BAA" "BAA" "AAAAAAAA" "GCJDEPLM" "AA";
        // BA and CA are the 1 byte and 2 letters of a hex group. A line holds 39 such groups, 78
        // letters, which the header writes as OE: 14 + 4 * 16.
        const std::string modeBlock = "BACA" "09AF" "TN";
        // Each byte 0x3n gives the letters of n and 3, lowest digit first.
        const std::string data = "132333435363738393";
        const std::string text = marker + "NINE.TXT] [1/1] KQE 2.0.0 by Kestrelwinding\r\n" +
                                 withCheck(header, headerCheck("NINE.TXT", header, modeBlock)) + modeBlock + "\r\n" +
                                 data + kEnd;
        EXPECT_EQ(kqtest::readFile(setup.inWork("NINE.KQE")), text);
    }
    {
        SCOPED_TRACE("two bytes in two sections, 79 binary letters a group");
        EncoderSetup setup(kModes);
        kqtest::writeFile(setup.inWork("ab"), "ab");
        const auto result = setup.run({"-c", "wide", "-s", "1", "ab"});
        EXPECT_EQ(enctest::afterBanner(result.out), "\rDone!\n");
        // CRC-32: "a" E8B7BE43, "b" 71BEEFF9, "ab" 9E83486D. "a" is 01100001, "b" 01100010.
        const std::string zeros(71, '0');
        // BA is 1 byte and PE is 15 + 4 * 16 = 79 letters. One group fills a whole line, so -s 1
        // puts a single byte in each section.
        const std::string modeBlock = "BAPE" "01" "TN";
        const std::string header1 = "TN200TN200SFBAA" "AAAA" "DEOLHLIO" "BAAAAAAA" "Z" "PE" "BAA" "CAA" "AAAAAAAA" "DEOLHLIO" "AA";
        // The second section has number CAA (2) and offset BAAAAAAA (1). Its first CRC covers "b"
        // alone, its last one "ab"; in the first section the two are equal because both cover "a".
        const std::string header2 = "TN200TN200SFBAA" "AAAA" "JPPOOLBH" "BAAAAAAA" "Z" "PE" "CAA" "CAA" "BAAAAAAA" "NGIEDIOJ" "AA";
        EXPECT_EQ(kqtest::readFile(setup.inWork("AB.KQ1")),
                  marker + "AB] [1/2] KQE 2.0.0 by Kestrelwinding\r\n" + withCheck(header1, headerCheck("AB", header1, modeBlock)) +
                      modeBlock + "\r\n" + "10000110" + zeros + kEnd);
        // Binary digits also go out lowest first: 01100010 for "b" becomes 01000110, and 71 zeros
        // fill the group up to 79 letters.
        EXPECT_EQ(kqtest::readFile(setup.inWork("AB.KQ2")),
                  marker + "AB] [2/2] KQE 2.0.0 by Kestrelwinding\r\n" + withCheck(header2, headerCheck("AB", header2, modeBlock)) +
                      modeBlock + "\r\n" + "01000110" + zeros + kEnd);
        EXPECT_EQ(madeFiles(setup, {"ab"}), (std::vector<std::string>{"AB.KQ1", "AB.KQ2"}));
    }
}

// A section file cut into its parts, with line breaks removed. The header is its 62 fixed letters;
// the mode block is the rest of that line, whose length varies with the alphabet.
struct ParsedSection {
    std::string beginLine, header, modeBlock;
    std::vector<std::string> dataLines;
};

// Expects a well-formed section that begins at its BEGIN line: two lines ending in CR LF, the
// data, then kEnd. It does not check for a missing piece, so tests compare the bytes with the
// model first or rely on the failure showing in the fields.
ParsedSection parse(const std::string& text) {
    ParsedSection p;
    const std::size_t first = text.find("\r\n");
    p.beginLine = text.substr(0, first);
    const std::size_t second = text.find("\r\n", first + 2);
    const std::string headerLine = text.substr(first + 2, second - first - 2);
    p.header = headerLine.substr(0, 62);
    p.modeBlock = headerLine.substr(62);
    // Searching from the back finds the closing END text, and since kEnd includes the break before
    // it, data ends with the last letter of its last line.
    const std::size_t end = text.rfind(kEnd);
    std::string data = text.substr(second + 2, end - second - 2);
    // The bound includes data.size(), so an empty section yields one empty data line and not none.
    // The loop ends at the piece that has no break after it.
    for (std::size_t at = 0; at <= data.size();) {
        const std::size_t next = data.find("\r\n", at);
        p.dataLines.push_back(data.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) break;
        at = next + 2;
    }
    return p;
}

// The inverse of the header's letter numbers: it starts from the last letter, the highest digit,
// and shifts four bits for each one. NBBAAAAA gives 13 + 1 * 16 + 1 * 256 = 285. Eight letters
// fill the 32 bits exactly.
std::uint32_t field(const std::string& header, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 4) | static_cast<std::uint32_t>(header[at + i] - 'A');
    return value;
}

// The offset, size and CRCs each header carries, against the file itself.
void expectHeadersDescribe(const EncoderSetup& setup, const std::vector<std::string>& names, const std::string& data) {
    std::uint32_t offset = 0;
    // The names must come in section order, because the expected offset is the sum of the sizes
    // read so far and the expected section number is the place in the list.
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const ParsedSection p = parse(kqtest::readFile(setup.inWork(names[i])));
        const std::uint32_t size = field(p.header, 27, 8);
        EXPECT_EQ(field(p.header, 44, 8), offset) << "sections follow each other";
        EXPECT_EQ(field(p.header, 38, 3), i + 1);
        EXPECT_EQ(field(p.header, 41, 3), names.size());
        EXPECT_EQ(field(p.header, 19, 8), model::crc32(std::string_view(data).substr(offset, size)));
        // The CRC is computed anew over the whole prefix for each section, so the program's
        // running value is checked against one that carries nothing over from the section before.
        EXPECT_EQ(field(p.header, 52, 8), model::crc32(std::string_view(data).substr(0, offset + size)))
            << "fileCrc covers the file from its first byte through the section's last";
        offset += size;
    }
    // Without this, sections that agree with each other but stop short of the source's end would
    // pass the loop.
    EXPECT_EQ(offset, data.size()) << "the last section ends at the end of the file";
    if (!names.empty()) {
        const ParsedSection last = parse(kqtest::readFile(setup.inWork(names.back())));
        EXPECT_EQ(field(last.header, 52, 8), model::crc32(data)) << "the last fileCrc is the CRC-32 of the whole file";
    }
}

// A default line holds 19 groups of 3 bytes, 57 bytes in 76 letters. With -s 5 a section takes 285
// bytes, so 600 bytes split into 285, 285 and 30. The model checks the files whole; the literal
// values after it hold even if the model and the program shared a mistake.
TEST(SectionFiles, WorkedExampleOf600Bytes) {
    const std::string data = kqtest::randomBytes(600, 600);
    const model::Mode& mode = modeNamed("default");
    {
        SCOPED_TRACE("-s 5: three sections");
        EncoderSetup setup(kModes);
        kqtest::writeFile(setup.inWork("REPORT.DOC"), data);
        const auto result = setup.run({"-s", "5", "REPORT.DOC"});
        EXPECT_EQ(enctest::afterBanner(result.out), model::consoleOfRun(600, mode, 5, 1) + "Done!\n");
        expectFiles(setup, model::encodeRun("REPORT.DOC", "REPORT", data, mode, 5), {"REPORT.DOC"});
        const std::vector<std::string> names = {"REPORT.KQ1", "REPORT.KQ2", "REPORT.KQ3"};
        expectHeadersDescribe(setup, names, data);
        const std::uint32_t sizes[] = {285, 285, 30};
        const std::size_t lines[] = {5, 5, 1};
        // The last section's 30 bytes make 10 groups, so its one line has 40 letters, while its
        // header still gives the full line length ME.
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(names[i]);
            const ParsedSection p = parse(kqtest::readFile(setup.inWork(names[i])));
            EXPECT_EQ(p.beginLine, model::beginMarker() + "REPORT.DOC] [" + std::to_string(i + 1) + "/3] KQE 2.0.0 by Kestrelwinding");
            EXPECT_EQ(p.header.substr(2, 3), "200");
            EXPECT_EQ(p.header[10], 'S');
            EXPECT_EQ(p.header.substr(11, 4), "FBAA");
            EXPECT_EQ(p.header.substr(36, 2), "ME");
            EXPECT_EQ(field(p.header, 27, 8), sizes[i]);
            EXPECT_EQ(p.dataLines.size(), lines[i]);
            for (std::size_t l = 0; l < p.dataLines.size(); ++l)
                EXPECT_EQ(p.dataLines[l].size(), i == 2 ? 40u : 76u) << "19 groups a line; the last section 10 groups";
        }
        const ParsedSection first = parse(kqtest::readFile(setup.inWork("REPORT.KQ1")));
        // BAA is section 1 and DAA the count of 3, side by side at letters 38 to 43.
        EXPECT_EQ(first.header.substr(38, 6), "BAADAA");
        const ParsedSection second = parse(kqtest::readFile(setup.inWork("REPORT.KQ2")));
        EXPECT_EQ(second.header.substr(44, 8), "NBBAAAAA") << "offset 285";
    }
    {
        SCOPED_TRACE("without -s: one section");
        EncoderSetup setup(kModes);
        kqtest::writeFile(setup.inWork("REPORT.DOC"), data);
        const auto result = setup.run({"REPORT.DOC"});
        EXPECT_EQ(enctest::afterBanner(result.out), model::consoleOfRun(600, mode, kNoLimit, 1) + "Done!\n");
        expectFiles(setup, model::encodeRun("REPORT.DOC", "REPORT", data, mode), {"REPORT.DOC"});
        expectHeadersDescribe(setup, {"REPORT.KQE"}, data);
        const ParsedSection p = parse(kqtest::readFile(setup.inWork("REPORT.KQE")));
        // A file in one section is marked 100 and F, where the sections of a split file carry 200
        // and S.
        EXPECT_EQ(p.header.substr(2, 3), "100");
        EXPECT_EQ(p.header[10], 'F');
        EXPECT_EQ(p.header.substr(19, 8), p.header.substr(52, 8)) << "one section: fileCrc equals sectionCrc";
        // 600 bytes are ten full lines of 57 and a line of 30.
        EXPECT_EQ(p.dataLines.size(), 11u);
    }
}

// Every mode, sizes around group and line edges, with and without -s, against the model:
// files and console alike.
TEST(SectionFiles, EveryModeAndSectionLengthMatchesTheModel) {
    for (const NamedMode& m : kModeList) {
        // The integer division drops the part of a line that no whole group fills: hex gives 39
        // groups and 39 bytes, base85 15 groups and 60 bytes, alnum a single group of 32 bytes,
        // wide one byte.
        const std::size_t lineBytes = (79 / m.mode.groupLetters) * m.mode.groupBytes;
        // Three full lines and three full lines plus a byte test both sides of a line's end. 601
        // leaves a partial group in each mode with more than one byte a group, for example one
        // byte over 200 groups of default.
        for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{601}, lineBytes * 3,
                                       lineBytes * 3 + 1, std::size_t{4000}}) {
            for (const std::int64_t lines : {kNoLimit, std::int64_t{2}, std::int64_t{1}}) {
                SCOPED_TRACE(testing::Message() << m.name << ", " << size << " bytes, -s " << lines);
                const std::string data = kqtest::randomBytes(size, static_cast<unsigned>(size));
                const auto expected = model::encodeRun("SOURCE.BIN", "SOURCE", data, m.mode, lines);
                // This happens with wide, whose lines hold one byte: 4000 bytes make 2000 sections
                // at -s 2 and 4000 at -s 1. The check stands before the setup, so a skipped case
                // starts no program.
                if (expected.size() > 999) continue;  // refused at start-up, tested there
                EncoderSetup setup(kModes);
                kqtest::writeFile(setup.inWork("source.bin"), data);
                // One thread, so that the percentages are exact (the files are the same at any -j).
                std::vector<std::string> args = {"-j", "1", "-c", m.name};
                if (lines != kNoLimit) args.insert(args.end(), {"-s", std::to_string(lines)});
                args.push_back("source.bin");
                const auto result = setup.run(args);
                EXPECT_EQ(enctest::afterBanner(result.out),
                          model::consoleOfRun(static_cast<std::int64_t>(size), m.mode, lines, 1) + "Done!\n");
                expectFiles(setup, expected, {"source.bin"});
            }
        }
    }
}

// Sources of several 64 KiB: the encoder reads its source in blocks of whole lines, so
// sections that end inside a block, on a block's end, and blocks shorter than the stream's
// buffer all show here.
TEST(SectionFiles, LargeSourcesMatchTheModel) {
    const std::string data = kqtest::randomBytes(200000, 200);
    for (const std::string name : {"default", "hex", "alnum", "base85"}) {
        // A block of default is 1149 lines of 57 bytes, 65493 in all, the most whole lines that
        // fit in 65536. So -s 1149 ends sections on a block's end, while 1500 and 333 end them
        // inside one. The other modes have other line sizes, so the same numbers fall elsewhere in
        // their blocks.
        for (const std::int64_t lines : {kNoLimit, std::int64_t{1149}, std::int64_t{1500}, std::int64_t{333}}) {
            SCOPED_TRACE(testing::Message() << name << " -s " << lines);
            const model::Mode& mode = modeNamed(name);
            EncoderSetup setup(kModes);
            kqtest::writeFile(setup.inWork("large.bin"), data);
            std::vector<std::string> args = {"-j", "1", "-c", name};
            if (lines != kNoLimit) args.insert(args.end(), {"-s", std::to_string(lines)});
            args.push_back("large.bin");
            const auto result = setup.run(args);
            EXPECT_EQ(enctest::afterBanner(result.out), model::consoleOfRun(200000, mode, lines, 1) + "Done!\n");
            const auto expected = model::encodeRun("LARGE.BIN", "LARGE", data, mode, lines);
            expectFiles(setup, expected, {"large.bin"});
            std::vector<std::string> names;
            // The model gives its files in section order, the order expectHeadersDescribe needs.
            for (const auto& f : expected) names.push_back(f.fileName);
            expectHeadersDescribe(setup, names, data);
        }
    }
}

// 57 * 4 bytes fill four lines exactly, and each -s here divides four, so every section ends on a
// full line. An encoder that broke the line after a full one, or opened a section before seeing
// more data, would fail here.
TEST(SectionFiles, SourceFillingWholeLinesHasNoEmptyLineBeforeEnd) {
    const std::string data = kqtest::randomBytes(57 * 4, 4);
    for (const std::int64_t lines : {kNoLimit, std::int64_t{4}, std::int64_t{2}, std::int64_t{1}}) {
        SCOPED_TRACE(lines);
        EncoderSetup setup(kModes);
        kqtest::writeFile(setup.inWork("full.dat"), data);
        std::vector<std::string> args;
        if (lines != kNoLimit) args = {"-s", std::to_string(lines)};
        args.push_back("full.dat");
        const auto result = setup.run(args);
        EXPECT_EQ(enctest::afterBanner(result.out), model::consoleOfRun(228, modeNamed("default"), lines, 1) + "Done!\n");
        const auto expected = model::encodeRun("FULL.DAT", "FULL", data, modeNamed("default"), lines);
        // Four lines at -s 4, 2 and 1 make 1, 2 and 4 sections.
        EXPECT_EQ(expected.size(), lines == kNoLimit ? 1u : static_cast<std::size_t>(4 / lines)) << "no empty last section";
        expectFiles(setup, expected, {"full.dat"});
        for (const std::string& name : madeFiles(setup, {"full.dat"})) {
            const std::string text = kqtest::readFile(setup.inWork(name));
            EXPECT_EQ(text.find("\r\n\r\n"), std::string::npos) << name << " holds an empty line";
        }
    }
}

// The width of the section number in the extension follows the count: KQ1 with one digit, K01 with
// two, 001 with three. The counts cover each of the widths, up to the 999 sections that are the
// most a run may have.
TEST(SectionFiles, RunsOf5_12_150And999Sections) {
    struct Case {
        std::size_t bytes;
        std::vector<std::string> someNames;
        std::size_t count;
    };
    // With -s 1 each section is one line of 57 bytes, so 57 * 4 + 1 bytes need five sections, the
    // last with one byte, and 57 * 11 + 20 need twelve.
    const Case cases[] = {
        {57 * 4 + 1, {"RUN.KQ1", "RUN.KQ5"}, 5},
        {57 * 11 + 20, {"RUN.K01", "RUN.K09", "RUN.K10", "RUN.K12"}, 12},
        {57 * 150, {"RUN.001", "RUN.099", "RUN.100", "RUN.150"}, 150},  // the last section ends at a line's end
        {57 * 999, {"RUN.001", "RUN.999"}, 999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EncoderSetup setup(kModes);
        const std::string data = kqtest::randomBytes(c.bytes, static_cast<unsigned>(c.count));
        kqtest::writeFile(setup.inWork("run"), data);
        const auto result = setup.run({"-j", "8", "-s", "1", "run"});
        // Eight threads make the percentages depend on timing, so only their order is checked
        // here; the files must still equal the model's exactly.
        expectThreadedConsole(enctest::afterBanner(result.out), "\rDone!\n");
        const auto expected = model::encodeRun("RUN", "RUN", data, modeNamed("default"), 1);
        ASSERT_EQ(expected.size(), c.count);
        expectFiles(setup, expected, {"run"});
        const auto made = madeFiles(setup, {"run"});
        for (const std::string& name : c.someNames) EXPECT_NE(std::find(made.begin(), made.end(), name), made.end()) << name;
        // The directory listing serves as section order here because within a run the numbers have
        // the same width, so K02 sorts before K10. The check hashes a prefix of the source for
        // each section, so its cost grows with the square of the count, and the run of 999 goes
        // without it.
        if (c.count <= 150) expectHeadersDescribe(setup, made, data);
    }
}

TEST(SectionFiles, NamesAndPlacesOfTheFiles) {
    const std::string data = kqtest::randomBytes(300, 9);
    const model::Mode& mode = modeNamed("default");
    {
        SCOPED_TRACE("an existing file of the section's name is replaced");
        EncoderSetup setup(kModes);
        kqtest::writeFile(setup.inWork("REPORT.DOC"), data);
        // The old file is far longer than the new section of some 400 letters of data, so bytes
        // left over from it would show as a difference.
        kqtest::writeFile(setup.inWork("REPORT.KQE"), std::string(100000, 'x'));
        kqtest::writeFile(setup.inWork("REPORT.KQ1"), "left from another run");
        (void)setup.run({"REPORT.DOC"});
        // REPORT.KQ1 is listed as a fixture because this run has one section and writes only
        // REPORT.KQE; a file of another run's numbering has to stay as it was.
        expectFiles(setup, model::encodeRun("REPORT.DOC", "REPORT", data, mode), {"REPORT.DOC", "REPORT.KQ1"});
        EXPECT_EQ(kqtest::readFile(setup.inWork("REPORT.KQ1")), "left from another run");
    }
    struct Case {
        std::string path, shortName, baseName;
    };
    // The short name comes from the last part of the path alone. In "my report.v2.tar.gz" the base
    // ends at the first dot, its blank becomes an underscore and it is cut to eight characters,
    // and V2, the piece up to the next dot, is the extension. A leading dot is dropped, and +++
    // shrinks to one underscore.
    const Case cases[] = {
        {"sub/dir/report.doc", "REPORT.DOC", "REPORT"},  // a relative, lower-case path elsewhere
        {"$WORK/sub/dir/report.doc", "REPORT.DOC", "REPORT"},
        {"sub/dir/../dir/Makefile", "MAKEFILE", "MAKEFILE"},
        {"sub/dir/my report.v2.tar.gz", "MY_REPOR.V2", "MY_REPOR"},
        {"sub/dir/.bashrc", "BASHRC", "BASHRC"},
        {"sub/dir/+++", "_", "_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EncoderSetup setup(kModes);
        ASSERT_EQ(::mkdir(setup.inWork("sub").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(setup.inWork("sub/dir").c_str(), 0755), 0);
        const std::string file = c.path.substr(c.path.rfind('/') + 1);
        kqtest::writeFile(setup.inWork("sub/dir/" + file), data);
        // $WORK stands for the work directory, whose path is known only once the setup exists, so
        // the table carries a placeholder that is filled in here.
        const auto result = setup.run({enctest::expand(c.path, "$WORK", setup.shownWork())});
        EXPECT_EQ(enctest::afterBanner(result.out), model::consoleOfRun(300, mode, kNoLimit, 1) + "Done!\n");
        expectFiles(setup, model::encodeRun(c.shortName, c.baseName, data, mode), {"sub"});
        EXPECT_EQ(kqtest::listDir(setup.inWork("sub/dir")), std::vector<std::string>{file}) << "nothing lands beside the source";
    }
}

// The mends of the section writer, each end to end.
TEST(SectionWriterMends, SourceThatIsOneOfItsOwnSectionFiles) {
    const std::string data = kqtest::randomBytes(600, 6);
    struct Case {
        std::string title, sourceName;    // the source, in the work directory
        std::vector<std::string> args;
        std::string hardLink;             // a second name of the source in the work directory
        std::string message;
    };
    // The cases reach the same clash by equal name, by full path and by hard link. A hard link has
    // another name and directory but is the same file, so comparing paths would miss it. The clash
    // may also sit at a later section or a recovery section, and must still be found before the
    // first one is written.
    const Case cases[] = {
        {"encoding REPORT.KQE in its own directory", "REPORT.KQE", {"REPORT.KQE"}, "",
         "Unable to write REPORT.KQE: it is the source file"},
        {"by its full path", "REPORT.KQE", {"$WORK/REPORT.KQE"}, "", "Unable to write REPORT.KQE: it is the source file"},
        {"the second of three sections", "REPORT.KQ2", {"-s", "5", "REPORT.KQ2"}, "",
         "Unable to write REPORT.KQ2: it is the source file"},
        {"a hard link of the source at a section's name", "sub/REPORT.DOC", {"sub/REPORT.DOC"}, "REPORT.KQE",
         "Unable to write REPORT.KQE: it is the source file"},
        {"a hard link at the last section's name", "sub/REPORT.DOC", {"-s", "5", "sub/REPORT.DOC"}, "REPORT.KQ3",
         "Unable to write REPORT.KQ3: it is the source file"},
        {"a recovery section's name", "REPORT.R02", {"-s", "5", "-r", "2", "REPORT.R02"}, "",
         "Unable to write REPORT.R02: it is the source file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EncoderSetup setup(kModes);
        ASSERT_EQ(::mkdir(setup.inWork("sub").c_str(), 0755), 0);
        kqtest::writeFile(setup.inWork(c.sourceName), data);
        if (!c.hardLink.empty()) {
            ASSERT_EQ(::link(setup.inWork(c.sourceName).c_str(), setup.inWork(c.hardLink).c_str()), 0);
        }
        // Taken after the fixtures and any hard link are in place, so that the later comparison
        // shows what the run itself added or removed.
        const auto before = kqtest::listDir(setup.work());
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(enctest::expand(a, "$WORK", setup.shownWork()));
        const auto result = setup.run(args);
        // The message comes without a carriage return before it, unlike the I/O errors further
        // down, and is the whole console: the run is refused before any encoding starts.
        EXPECT_EQ(enctest::afterBanner(result.out), c.message + "\n");
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(kqtest::listDir(setup.work()), before) << "nothing is written";
        EXPECT_EQ(kqtest::readFile(setup.inWork(c.sourceName)), data) << "the source is unchanged";
    }
    {
        SCOPED_TRACE("a symbolic link to the source at the section's name is not the source: its create fails");
        EncoderSetup setup(kModes);
        ASSERT_EQ(::mkdir(setup.inWork("sub").c_str(), 0755), 0);
        kqtest::writeFile(setup.inWork("sub/REPORT.DOC"), data);
        // The link's target is resolved from the link's own directory, so this relative path leads
        // to the source. Writing through the link would overwrite the data being read.
        ASSERT_EQ(::symlink("sub/REPORT.DOC", setup.inWork("REPORT.KQE").c_str()), 0);
        const auto result = setup.run({"sub/REPORT.DOC"});
        EXPECT_EQ(enctest::afterBanner(result.out), "\rAn I/O error occured: REPORT.KQE: not a regular file\n");
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(kqtest::readFile(setup.inWork("sub/REPORT.DOC")), data);
        struct stat st {};
        // lstat looks at the link itself; stat would follow it and report the regular file behind
        // it.
        ASSERT_EQ(::lstat(setup.inWork("REPORT.KQE").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
}

// A file at a section's name with other names, or with a set-ID bit, is refused before a byte
// of it changes: its name, its bytes and its mode stay.
TEST(SectionWriterMends, LinkedOrSetIdFileAtASectionsName) {
    const std::string data = kqtest::randomBytes(600, 61);
    struct Case {
        std::string title;
        std::vector<std::string> args;
        std::string taken;  // the section file name that a file stands at
        bool hardLink;      // a second name of sub/OTHER.TXT; else a file of its own with mode
        mode_t mode;
        std::string reason;
    };
    const Case cases[] = {
        {"a hard link to a file elsewhere", {"REPORT.DOC"}, "REPORT.KQE", true, 0644, "it has other names (hard links)"},
        {"a hard link at the second of three", {"-s", "5", "REPORT.DOC"}, "REPORT.KQ2", true, 0644, "it has other names (hard links)"},
        {"a set-user-ID file", {"REPORT.DOC"}, "REPORT.KQE", false, 04755, "a set-user-ID or set-group-ID file"},
        {"a set-group-ID file", {"REPORT.DOC"}, "REPORT.KQE", false, 02755, "a set-user-ID or set-group-ID file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EncoderSetup setup(kModes);
        ASSERT_EQ(::mkdir(setup.inWork("sub").c_str(), 0755), 0);
        kqtest::writeFile(setup.inWork("REPORT.DOC"), data);
        // For a hard link the bytes are written under sub/OTHER.TXT and the section's name is
        // linked to them, so a write to the section would change a file elsewhere. Otherwise the
        // file stands at the section's name itself.
        const std::string kept = c.hardLink ? "sub/OTHER.TXT" : c.taken;
        kqtest::writeFile(setup.inWork(kept), "bytes that stay\n");
        if (c.hardLink) {
            ASSERT_EQ(::link(setup.inWork(kept).c_str(), setup.inWork(c.taken).c_str()), 0);
        }
        // The mode is set after the bytes are written, because on Linux a write by an ordinary
        // user clears the set-ID bits. chmod also ignores the umask, so the mode compared later is
        // exact. Both names of a hard link share it.
        ASSERT_EQ(::chmod(setup.inWork(kept).c_str(), c.mode), 0);
        const auto result = setup.run(c.args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.out.find("An I/O error occured: " + c.taken + ": " + c.reason + "\n"), std::string::npos) << result.out;
        EXPECT_EQ(kqtest::readFile(setup.inWork(kept)), "bytes that stay\n");
        struct stat st {};
        ASSERT_EQ(::stat(setup.inWork(c.taken).c_str(), &st), 0);
        // The mask 07777 keeps the set-ID bits along with the permissions; 0777 would miss their
        // loss. The link count shows that the file was not replaced by a new one under the same
        // name.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_nlink, c.hardLink ? 2u : 1u);
    }
}

TEST(SectionWriterMends, WriteFailureEndsTheRun) {
    const std::string data = kqtest::randomBytes(600, 60);
    const model::Mode& mode = modeNamed("default");
    const auto one = model::encodeRun("REPORT.DOC", "REPORT", data, mode);
    // The size of the whole section as the model builds it, so the limits below fall at exact
    // places even if the length of a header line changes.
    const long oneSize = static_cast<long>(one[0].text.size());
    struct Case {
        std::string title;
        std::vector<std::string> args;
        long limit;
        std::string console;
        std::vector<std::string> files;  // section files left behind: the incomplete one is removed
        int exitCode;
    };
    const std::string tooLarge = "\rAn I/O error occured: REPORT.KQ1: File too large\nRemoved the incomplete section file REPORT.KQ1\n";
    const std::string endCut = "\rAn I/O error occured: REPORT.KQE: File too large\nRemoved the incomplete section file REPORT.KQE\n";
    // 300 bytes are less than the 380 data letters of the first section. Five bytes off the whole
    // size cut into the 16 bytes of the END text, after all the data is out, so an error that
    // shows only at the end of writing must be reported too. The last case sets the limit to the
    // exact size, which must succeed.
    const Case cases[] = {
        {"in the first of three sections", {"-s", "5", "REPORT.DOC"}, 300, tooLarge, {}, 1},
        {"in the END text of the only section", {"REPORT.DOC"}, oneSize - 5, endCut, {}, 1},
        {"a limit the file just fits", {"REPORT.DOC"}, oneSize, "\rDone!\n", {"REPORT.KQE"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EncoderSetup setup(kModes);
        kqtest::writeFile(setup.inWork("REPORT.DOC"), data);
        kqtest::RunOptions options;
        options.fileSizeLimit = c.limit;
        options.env["KQ_TICK_STEP"] = "65536";
        const auto result = setup.run(c.args, options);
        // On POSIX systems a write past the file-size limit raises SIGXFSZ, whose default action
        // ends the process. An ordinary exit code of 1 and the text "File too large" show that the
        // failure was handled as a write error.
        EXPECT_EQ(result.exitCode, c.exitCode) << "a file-size limit never kills the program";
        EXPECT_EQ(enctest::afterBanner(result.out), c.console);
        EXPECT_EQ(madeFiles(setup, {"REPORT.DOC"}), c.files) << "no later section is started";
        EXPECT_EQ(kqtest::readFile(setup.inWork("REPORT.DOC")), data);
    }
    {
        // Sections of 5000 lines, about 380 000 characters: more than the section file's
        // buffer (256 KiB), so that the first write already fails part-way.
        SCOPED_TRACE("in the middle of a section larger than the write buffer");
        EncoderSetup setup(kModes);
        const std::string big = kqtest::randomBytes(600000, 61);
        kqtest::writeFile(setup.inWork("BIG.DAT"), big);
        kqtest::RunOptions options;
        // A section here covers 5000 * 57 = 285000 bytes of the source, so the limit is passed
        // early in the first of three sections.
        options.fileSizeLimit = 40000;
        options.env["KQ_TICK_STEP"] = "65536";
        const auto result = setup.run({"-s", "5000", "BIG.DAT"}, options);
        EXPECT_EQ(enctest::afterBanner(result.out),
                  "\rAn I/O error occured: BIG.KQ1: File too large\nRemoved the incomplete section file BIG.KQ1\n");
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(madeFiles(setup, {"BIG.DAT"}), std::vector<std::string>{});
    }
}

TEST(SectionWriterMends, SourcesAndSectionNamesThatAreNotRegularFiles) {
    const std::string data = kqtest::randomBytes(600, 66);
    const model::Mode& mode = modeNamed("default");
    {
        SCOPED_TRACE("sources");
        EncoderSetup setup(kModes);
        ASSERT_EQ(::mkfifo(setup.inWork("fifo").c_str(), 0644), 0);
        ASSERT_EQ(::mkdir(setup.inWork("dir").c_str(), 0755), 0);
        for (const std::string source : {"fifo", "dir", "$WORK/fifo", "/dev/null"}) {
            SCOPED_TRACE(source);
            kqtest::RunOptions options;
            // Opening a FIFO for reading blocks until a writer opens it, and none does here. The
            // time limit turns such a hang into a failed test.
            options.timeoutSeconds = 10;
            const auto result = setup.run({enctest::expand(source, "$WORK", setup.shownWork())}, options);
            ASSERT_FALSE(result.timedOut) << "the program blocked";
            // The message shows a full path: a relative source appears behind the work directory,
            // while one that is already absolute appears as given.
            const std::string shown = source[0] == '/' || source[0] == '$' ? enctest::expand(source, "$WORK", setup.shownWork())
                                                                           : setup.shownWork() + "/" + source;
            EXPECT_EQ(enctest::afterBanner(result.out), "Unable to read " + shown + ": not a regular file\n");
            EXPECT_EQ(result.exitCode, 1);
        }
        EXPECT_EQ(kqtest::listDir(setup.work()), (std::vector<std::string>{"dir", "fifo"}));
    }
    enum class Obstacle { fifo, directory, danglingLink };
    struct Case {
        std::string title;
        Obstacle obstacle;
        std::string at;                    // the section name it takes
        std::vector<std::string> args;
        std::vector<std::string> written;  // section files written whole before the failure
    };
    // Sections are created one after another, so an obstacle at the second or last name is met
    // only when the earlier sections are complete. Those stay, unlike the section that fails
    // part-way in WriteFailureEndsTheRun.
    const Case cases[] = {
        {"a FIFO at the only section's name", Obstacle::fifo, "REPORT.KQE", {"REPORT.DOC"}, {}},
        {"a directory at the only section's name", Obstacle::directory, "REPORT.KQE", {"REPORT.DOC"}, {}},
        {"a dangling link at the only section's name", Obstacle::danglingLink, "REPORT.KQE", {"REPORT.DOC"}, {}},
        {"a FIFO at the second of three", Obstacle::fifo, "REPORT.KQ2", {"-s", "5", "REPORT.DOC"}, {"REPORT.KQ1"}},
        {"a directory at the second of three", Obstacle::directory, "REPORT.KQ2", {"-s", "5", "REPORT.DOC"}, {"REPORT.KQ1"}},
        {"a directory at the last of three", Obstacle::directory, "REPORT.KQ3", {"-s", "5", "REPORT.DOC"},
         {"REPORT.KQ1", "REPORT.KQ2"}},
    };
    const auto expected = model::encodeRun("REPORT.DOC", "REPORT", data, mode, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EncoderSetup setup(kModes);
        kqtest::writeFile(setup.inWork("REPORT.DOC"), data);
        const std::string at = setup.inWork(c.at);
        switch (c.obstacle) {
            case Obstacle::fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); break;
            case Obstacle::directory: ASSERT_EQ(::mkdir(at.c_str(), 0755), 0); break;
            // The target does not exist. A create that followed the link would make a file named
            // elsewhere, which is checked for after the run.
            case Obstacle::danglingLink: ASSERT_EQ(::symlink("elsewhere", at.c_str()), 0); break;
        }
        kqtest::RunOptions options;
        options.timeoutSeconds = 10;
        options.env["KQ_TICK_STEP"] = "65536";
        const auto result = setup.run(c.args, options);
        ASSERT_FALSE(result.timedOut) << "the program blocked";
        EXPECT_EQ(enctest::afterBanner(result.out), "\rAn I/O error occured: " + c.at + ": not a regular file\n");
        EXPECT_EQ(result.exitCode, 1);
        // The obstacle is itself in the work directory, so it joins the written sections in the
        // expected list, sorted as the listing is.
        std::vector<std::string> left = c.written;
        left.push_back(c.at);
        std::sort(left.begin(), left.end());
        EXPECT_EQ(madeFiles(setup, {"REPORT.DOC"}), left) << "the run ends at the failing section";
        // The model's files are for -s 5. The cases without -s have nothing in written, so they
        // compare no contents here.
        for (const auto& f : expected) {
            if (std::find(c.written.begin(), c.written.end(), f.fileName) != c.written.end()) {
                EXPECT_EQ(kqtest::readFile(setup.inWork(f.fileName)), f.text) << f.fileName;
            }
        }
        struct stat st {};
        // lstat is needed for the dangling link, on which stat would fail. The type check shows
        // that the program neither removed nor replaced what stood in its way.
        ASSERT_EQ(::lstat(at.c_str(), &st), 0);
        switch (c.obstacle) {
            case Obstacle::fifo: EXPECT_TRUE(S_ISFIFO(st.st_mode)); break;
            case Obstacle::directory: EXPECT_TRUE(S_ISDIR(st.st_mode)); break;
            case Obstacle::danglingLink:
                EXPECT_TRUE(S_ISLNK(st.st_mode));
                EXPECT_FALSE(kqtest::fileExists(setup.inWork("elsewhere")));
                break;
        }
    }
}

// The console of runs long enough for percentages, on one thread: the virtual clock advances
// at every read, once per block of lines (64 KiB of source, 1149 lines of "default"), so the
// percentages are exact. A step of 10 shows one at every block, 0% included.
TEST(EncoderConsole, PercentagesCarriageReturnsAndDone) {
    struct Case {
        std::string modeName;
        std::size_t bytes;
        std::int64_t lines;
        unsigned tickStep;
    };
    constexpr std::size_t block = 1149 * 57;  // the source bytes of a block of "default" lines
    // 30 blocks at -s 2000 end sections inside blocks, since 2000 is 1149 + 851 lines. 40 blocks
    // and 5 bytes end in a very short block, and hex at -s 3 makes many sections within one block:
    // 20000 bytes are 513 lines, 171 sections.
    const Case cases[] = {
        {"default", 30 * block, 2000, 1},  {"default", 10 * block, kNoLimit, 10}, {"default", 40 * block + 5, kNoLimit, 3},
        {"hex", 20000, 3, 2},              {"default", 1000, kNoLimit, 10},       {"base85", 100, kNoLimit, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.modeName << " " << c.bytes << " -s " << c.lines << " step " << c.tickStep);
        EncoderSetup setup(kModes);
        kqtest::writeFile(setup.inWork("data"), kqtest::randomBytes(c.bytes, 3));
        std::vector<std::string> args = {"-j", "1", "-c", c.modeName};
        if (c.lines != kNoLimit) args.insert(args.end(), {"-s", std::to_string(c.lines)});
        args.push_back("data");
        kqtest::RunOptions options;
        // The same step goes to the program and to the model, which must agree on when a
        // percentage is due.
        options.env["KQ_TICK_STEP"] = std::to_string(c.tickStep);
        const auto result = setup.run(args, options);
        const std::string console =
            model::consoleOfRun(static_cast<std::int64_t>(c.bytes), modeNamed(c.modeName), c.lines, c.tickStep) + "Done!\n";
        EXPECT_EQ(enctest::afterBanner(result.out), console);
        // This literal checks the model itself, which the comparison above cannot do. Each block
        // is a tenth of the source and its percentage counts the bytes before it, so the last
        // shown is 90% and 100% never appears.
        if (c.bytes == 10 * block && c.tickStep == 10) {
            // Spelled out once: ten blocks, a percentage at the start of each.
            EXPECT_EQ(console, "\r 0%\r10%\r20%\r30%\r40%\r50%\r60%\r70%\r80%\r90%\rDone!\n");
        }
        // 1000 bytes fit in a single block, so the one percentage is the 0% at its start.
        if (c.bytes == 1000) {
            EXPECT_EQ(console, "\r 0%\rDone!\n");
        }
    }
}

// A program file that held the marker in one piece could be taken for a section file by a reader
// that searches for it. The test reads the built programs as plain bytes and looks for the marker
// in them.
TEST(ProgramFiles, NeitherHoldsTheWholeBeginMarker) {
    const std::string marker = model::beginMarker();
    ASSERT_EQ(marker.size(), 16u);
    for (const std::string& path : {kqtest::encoderPath(), kqtest::decoderPath()}) {
        const std::string bytes = kqtest::readFile(path);
        // A missing or empty file would hold no marker either and pass the next check, so the size
        // is tested first.
        ASSERT_GT(bytes.size(), 1000u) << path;
        EXPECT_EQ(bytes.find(marker), std::string::npos) << path << " holds the BEGIN marker";
    }
    // The marker is right: the sections the encoder writes begin with it.
    EncoderSetup setup(kModes);
    kqtest::writeFile(setup.inWork("x"), "x");
    (void)setup.run({"x"});
    // Without this, a wrong marker in the model would be absent from both programs and the search
    // above would prove nothing.
    EXPECT_EQ(kqtest::readFile(setup.inWork("X.KQE")).substr(0, 16), marker);
}

}  // namespace

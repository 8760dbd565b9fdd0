// SPDX-License-Identifier: MIT
// kqdecode's section decoder, registry and final report end to end: exact console bytes for
// each outcome a section can have and each verdict the report can give, and the rebuilt files
// they leave. Damaged headers keep their stale header check unless a case says otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "kq/detail/section_text.h"
#include "scenario.h"

namespace kqdec {
namespace {

using kqtest::readFile;

// Source bytes and their encoded text, shared by the cases below. A data line carries 19 groups of
// 3 bytes, 57 in all, so "-s 5" cuts REPORT.DOC every 5 * 57 = 285 bytes (600 = 285 + 285 + 30),
// and "-s 700" cuts BIG2.BIN at 700 * 57 = 39900. The offsets, sizes and group counts written out
// in the cases rest on these lengths, so a changed length has to be followed through there.
struct Samples {
    std::string reportBytes = kqtest::randomBytes(600, 21);
    std::vector<std::string> report;  // REPORT.DOC, -s 5: 285, 285 and 30 bytes at 0, 285, 570
    std::string noteBytes = kqtest::randomBytes(100, 22);
    std::string note;  // NOTE.TXT, one section
    std::string longNoteBytes = kqtest::randomBytes(300, 23);
    std::string longNote;  // NOTE2.TXT, one section of 6 data lines
    std::string empty;     // EMPTY.DAT, 0 bytes
    std::string bigBytes = kqtest::randomBytes(40000, 24);
    std::string big;  // BIG.BIN, one section
    std::string big2Bytes = kqtest::randomBytes(60000, 25);
    std::vector<std::string> big2;  // BIG2.BIN, -s 700: 39900 and 20100 bytes

    // The byte strings have default initializers, which run before this body, so they are filled
    // by the time they are encoded. Each [0] takes the sole section of an input encoded without
    // -s.
    Samples() {
        report = encodeSections("REPORT.DOC", reportBytes, {"-s", "5"});
        note = encodeSections("NOTE.TXT", noteBytes, {})[0];
        longNote = encodeSections("NOTE2.TXT", longNoteBytes, {})[0];
        empty = encodeSections("EMPTY.DAT", "", {})[0];
        big = encodeSections("BIG.BIN", bigBytes, {})[0];
        big2 = encodeSections("BIG2.BIN", big2Bytes, {"-s", "700"});
    }
};

// Built on the first call and then shared read-only. That first call comes from reportScenarios(),
// which GoogleTest runs to make the parameters before it runs a test body.
const Samples& samples() {
    static const Samples s;
    return s;
}

// Section n of REPORT.DOC, counted from 1 as in the console text. There is no range check: n has
// to be 1 to 3, since 0 would wrap to a huge index.
std::string r(unsigned n) { return samples().report[n - 1]; }

// The console text for the header of REPORT.DOC's section n (1 to 3), without the outcome that
// follows it; cases append done, crcFailed or another ending. groupLetters differs from 4 just
// where a case has changed K in the header.
std::string reportShown(unsigned n, unsigned groupLetters = 4) {
    static const std::uint32_t sizes[] = {285, 285, 30};
    Shown s{"REPORT.DOC", n, 3, sizes[n - 1], "2.0.0"};
    s.groupLetters = groupLetters;
    return shown(s);
}
// Set up during static initialization, in this order and before the functions that read them are
// called; shown() therefore has to work before main() starts.
const std::string noteShown = shown({"NOTE.TXT", 1, 1, 100});
const std::string longNoteShown = shown({"NOTE2.TXT", 1, 1, 300});

// Writes a whole number into one header field. With recheck true the header check fits the new
// value, so the decoder meets a well-formed header with an odd number in it; with false the old
// check stays and stands for damage on the way.
std::string withField(const std::string& text, kq::Field f, std::uint32_t value, bool recheck) {
    Section s = parseSection(text);
    s.setField(f, value, recheck);
    return s.text();
}

// Swaps one header character and leaves the check stale, as a single damaged letter would. The
// position usually comes from a field's .at, its first letter.
std::string withHeaderChar(const std::string& text, std::size_t at, char c) {
    Section s = parseSection(text);
    s.header[at] = c;
    return s.text();
}

// K of the mode block set to a value the decoder refuses; the header check worked out again.
std::string withGroupLetters(const std::string& text, unsigned k) {
    Section s = parseSection(text);
    // K is two letters, low four bits first, each counted from 'A'. For 81 (hex 51) the low part 1
    // gives 'B' and the high part 5 gives 'F', so "BF" goes to positions 2 and 3 of the mode
    // block.
    s.mode.replace(2, 2, std::string(1, static_cast<char>('A' + (k & 15))) + static_cast<char>('A' + (k >> 4)));
    s.recheck();
    return s.text();
}

// Makes a check to run on the scratch directory after decoding. Name and bytes are captured by
// value because the check outlives the arguments it was made from. The ASSERT returns from the
// lambda at once, so a missing file is not read as well.
std::function<void(const std::string&)> fileIs(const std::string& name, const std::string& bytes) {
    return [name, bytes](const std::string& dir) {
        ASSERT_TRUE(kqtest::fileExists(dir + "/" + name)) << name;
        EXPECT_EQ(readFile(dir + "/" + name), bytes) << name;
    };
}

// Checks that the directory holds exactly these names, which also proves that the decoder created
// nothing. The vectors are compared in order, so names must be given in the order listDir returns
// them.
std::function<void(const std::string&)> onlyEntries(std::vector<std::string> names) {
    return [names](const std::string& dir) { EXPECT_EQ(kqtest::listDir(dir), names); };
}

// A hand-built one-section file for modes outside the encoder's samples. The data stay empty
// unless the caller fills h.bytes, which is why the refused modes are expected to show a size of
// 0.
HandSection modeSection(const std::string& name, unsigned n, unsigned k, const std::string& rangeText) {
    HandSection h;
    h.name = name;
    h.kind = 'F';
    h.groupBytes = n;
    h.groupLetters = k;
    h.rangeText = rangeText;
    return h;
}

// Range text is read in pairs, first and last code of each range: 33 to 255 is one pair and gives
// 255 - 33 + 1 = 223 letters.
std::string allLetters() {
    std::string text = "!";
    text.push_back('\xff');
    return text;  // the 223 codes 33 to 255
}

// Builds the whole table. Each entry gives a title, the files to put in the directory, the
// decoder's arguments and the exact console text; the last two places, where present, are a
// file-size limit (-1 for none) and a check of the files left behind. The report part of the text
// lists the newest file first, so its order is the reverse of the order in which the files first
// appeared.
std::vector<Scenario> reportScenarios() {
    const Samples& s = samples();
    std::vector<Scenario> cases;
    const std::string in = "in.txt";
    const std::string rs1 = reportShown(1) + done;
    const std::string rs2 = reportShown(2) + done;
    const std::string rs3 = reportShown(3) + done;

    // Sections missing, failed, repeated.
    cases.push_back({"a missing middle section", {{in, r(1) + r(3)}}, {}, {in}, rs1 + rs3 + reportReadBackFailed("REPORT.DOC", "#2", "None")});
    // Section 3 is the last, and without it the report names what is missing instead of reading
    // the file back.
    cases.push_back({"a missing last section: no read-back", {{in, r(1) + r(2)}}, {}, {in},
                     rs1 + rs2 + reportNoLast("REPORT.DOC", "#3", "None")});
    // The damage is in the data alone, so no header warning is expected. The section did arrive,
    // so it is listed as corrupted and not as missing.
    cases.push_back({"a corrupted section", {{in, r(1) + withDataDamaged(r(2)) + r(3)}}, {}, {in},
                     rs1 + reportShown(2) + crcFailed + rs3 + reportReadBackFailed("REPORT.DOC", "None", "#2")});
    // The earlier failure costs the file its plain OK: the verdict comes from a read-back, which
    // finds the good copy's bytes in place.
    cases.push_back({"one failed and then one good copy", {{in, r(1) + withDataDamaged(r(2)) + r(2) + r(3)}}, {}, {in},
                     rs1 + reportShown(2) + crcFailed + rs2 + rs3 + reportReadBackOk("REPORT.DOC"), {}, -1,
                     fileIs("REPORT.DOC", s.reportBytes)});
    // With no last section there is no read-back to clear section 2, so the failed copy stays in
    // the list although a good one followed.
    cases.push_back({"one failed and one good copy, the last missing: the failed copy is listed",
                     {{in, r(1) + withDataDamaged(r(2)) + r(2)}}, {}, {in},
                     rs1 + reportShown(2) + crcFailed + rs2 + reportNoLast("REPORT.DOC", "#3", "#2")});
    // The reverse order needs no read-back: section 2 is already intact when the damaged copy
    // comes, so that copy is reported as such and leaves the plain OK standing.
    cases.push_back({"a good copy and then a failed one", {{in, r(1) + r(2) + withDataDamaged(r(2)) + r(3)}}, {}, {in},
                     rs1 + rs2 + reportShown(2) + intactAlready + rs3 + reportOk("REPORT.DOC"), {}, -1,
                     fileIs("REPORT.DOC", s.reportBytes)});
    cases.push_back({"a failed copy and then a good one", {{in, r(1) + withDataDamaged(r(2)) + r(2) + r(3)}}, {}, {in},
                     rs1 + reportShown(2) + crcFailed + rs2 + rs3 + reportReadBackOk("REPORT.DOC"), {}, -1,
                     fileIs("REPORT.DOC", s.reportBytes)});
    // The corrupted list has one entry for each failed copy, hence "#2,2" for one section that
    // failed twice.
    cases.push_back({"a section received twice and failed twice", {{in, r(1) + withDataDamaged(r(2)) + withDataDamaged(r(2)) + r(3)}}, {}, {in},
                     rs1 + reportShown(2) + crcFailed + reportShown(2) + crcFailed + rs3 +
                         reportReadBackFailed("REPORT.DOC", "None", "#2,2")});
    // K 81 is one above the limit of 80. The data are skipped, but the header still tells which
    // section came, so #2 moves from the missing to the corrupted list.
    cases.push_back({"a section skipped for an invalid mode is corrupted, not missing", {{in, r(1) + withGroupLetters(r(2), 81) + r(3)}},
                     {}, {in}, rs1 + reportShown(2, 81) + invalidMode + rs3 + reportReadBackFailed("REPORT.DOC", "None", "#2")});
    // A skipped last section still counts as received, so the report goes on to the read-back
    // instead of saying that the last section is missing.
    cases.push_back({"an invalid mode in the last section: still the last section", {{in, r(1) + r(2) + withGroupLetters(r(3), 81)}}, {},
                     {in}, rs1 + rs2 + reportShown(3, 81) + invalidMode + reportReadBackFailed("REPORT.DOC", "None", "#3")});
    cases.push_back({"a one-section file with a corrupted byte: CRC error alone", {{in, withDataDamaged(s.note)}}, {}, {in},
                     noteShown + crcFailed + reportCrcError("NOTE.TXT")});
    // A second failed copy brings the read-back that a single failure does not. The three
    // backspaces take the cursor back over the three characters of " 0%" so that the verdict
    // overwrites them.
    cases.push_back({"a one-section file read back and still failing: no lists", {{in, withDataDamaged(s.note) + withDataDamaged(s.note)}}, {},
                     {in}, noteShown + crcFailed + noteShown + crcFailed + reportStart("NOTE.TXT") + " 0%\b\b\bCRC error\n"});
    // The good copy's bytes stand whichever comes first.
    for (const bool goodFirst : {true, false}) {
        cases.push_back({goodFirst ? "a one-section file, a good copy and then a damaged one" : "a one-section file, a damaged copy and then a good one",
                         {{in, goodFirst ? s.note + withDataDamaged(s.note) : withDataDamaged(s.note) + s.note}}, {}, {in},
                         noteShown + (goodFirst ? done + noteShown + intactAlready + reportOk("NOTE.TXT")
                                                : crcFailed + noteShown + done + reportReadBackOk("NOTE.TXT")),
                         {}, -1, fileIs("NOTE.TXT", s.noteBytes)});
    }
    {
        // Numbers no encoder writes (0, above the count, a count of 0) make a damaged header,
        // whatever its check says: its data are decoded, but it counts for nothing, and numbers
        // 0 and above the count are never listed.
        cases.push_back({"section numbers 0 and above the count", {{in, r(1) + withField(r(2), kq::sectionNumberField, 0, true) +
                                                                       withField(r(3), kq::sectionNumberField, 7, true)}},
                         {}, {in},
                         rs1 + shown({"REPORT.DOC", 0, 3, 285, "2.0.0"}) + headerWarning + done + shown({"REPORT.DOC", 7, 3, 30, "2.0.0"}) +
                             headerWarning + done + reportNoLast("REPORT.DOC", "#2-3", "None")});
        // The count of 0 gives the file no count: the next intact section's count (3) stands.
        cases.push_back({"a section count of 0 in the first section", {{in, withField(withDataDamaged(r(1)), kq::sectionCountField, 0, true) + r(2)}},
                         {}, {in},
                         shown({"REPORT.DOC", 1, 0, 285, "2.0.0"}) + headerWarning + crcFailed + rs2 + reportNoLast("REPORT.DOC", "#3", "#1")});
    }
    {
        Section odd = parseSection(s.note);
        // The escape \xe9 ends at the dot. A hex digit straight after it would be taken into the
        // escape and change the name.
        odd.name = "A\xa5\xe9.TXT";  // bytes of an old code page, no UTF-8: shown and written as they are
        odd.recheck();
        cases.push_back({"a name with bytes of 160 and above", {{in, odd.text()}}, {}, {in},
                         shown({"A\xa5\xe9.TXT", 1, 1, 100}) + done + reportOk("A\xa5\xe9.TXT"), {}, -1, fileIs("A\xa5\xe9.TXT", s.noteBytes)});
    }
    // All three sections are intact but come as 3, 1, 2, and the expected verdict is the one with
    // a read-back; sections in file order get the plain OK. REPORT.DOC appeared after NOTE.TXT, so
    // it is reported first.
    cases.push_back({"files in the report newest first", {{in, s.note + r(3) + r(1) + r(2)}}, {}, {in},
                     noteShown + done + rs3 + rs1 + rs2 + reportReadBackOk("REPORT.DOC") + reportOk("NOTE.TXT")});

    // Data check methods other than CRC-32: "Done!" whatever the data; the read-back decides.
    {
        // Bits 2 and 3 of the flags 17, 25 and 29 read 0, 2 and 3, matching the data check methods
        // named in the titles. The header check is worked out again so that the changed flags
        // bring no header warning.
        auto method = [](const std::string& text, std::uint32_t flags) { return withField(text, kq::flagsField, flags, true); };
        // Like reportShown(), but with the name of the data check method that the changed flags
        // make the decoder print.
        auto shownWith = [](unsigned n, const char* name) {
            static const std::uint32_t sizes[] = {285, 285, 30};
            Shown v{"REPORT.DOC", n, 3, sizes[n - 1], "2.0.0"};
            v.method = name;
            return shown(v);
        };
        // Sections that named no data check are the suspects of a failed file: all are listed.
        cases.push_back({"data check method None, one section damaged", {{in, method(r(1), 17) + method(withDataDamaged(r(2)), 17) + method(r(3), 17)}},
                         {}, {in},
                         shownWith(1, "None") + done + shownWith(2, "None") + done + shownWith(3, "None") + done +
                             reportReadBackFailed("REPORT.DOC", "None", "#1-3")});
        // The same flags on undamaged data: no section can vouch for itself, so the OK still has
        // to come from the read-back.
        cases.push_back({"data check method None, intact", {{in, method(r(1), 17) + method(r(2), 17) + method(r(3), 17)}}, {}, {in},
                         shownWith(1, "None") + done + shownWith(2, "None") + done + shownWith(3, "None") + done +
                             reportReadBackOk("REPORT.DOC"),
                         {}, -1, fileIs("REPORT.DOC", s.reportBytes)});
        Shown unknown{"NOTE.TXT", 1, 1, 100};
        unknown.method = "Unknown";
        // Neither copy can be proved by its own check, so the first does not count as intact and
        // the second is written over it. The damaged copy comes first on purpose: the read-back is
        // OK just because the later bytes replaced it.
        cases.push_back({"data check methods 2 and 3: Unknown", {{in, method(withDataDamaged(s.note), 25) + method(s.note, 29)}}, {}, {in},
                         shown(unknown) + done + shown(unknown) + done + reportReadBackOk("NOTE.TXT")});
        // 20 has its two lowest bits clear, which is the header check method 0 of the title. The
        // check is left stale, yet rs1 holds no header warning, and the file keeps its plain OK.
        cases.push_back({"header check method 0: a stale check is not compared", {{in, withField(r(1), kq::flagsField, 20, false) + r(2) + r(3)}},
                         {}, {in}, rs1 + rs2 + rs3 + reportOk("REPORT.DOC")});
    }

    // Sizes, cuts and existing files (added to, as --add does).
    cases.push_back({"sectionSize 0: an empty file, cutting an existing one", {{"EMPTY.DAT", "old contents"}, {in, s.empty}}, {}, {"--add", in},
                     shown({"EMPTY.DAT", 1, 1, 0}) + done + reportOk("EMPTY.DAT"), {}, -1, fileIs("EMPTY.DAT", "")});
    {
        // Turns section 3 into one that carries nothing: size 0, no data lines and a CRC of 0,
        // which is the CRC-32 of no bytes. The expected text has no header warning, so the header
        // check must fit again once the fields are set.
        Section last = parseSection(r(3));
        last.setField(kq::sectionSizeField, 0, false);
        last.setField(kq::sectionCrcField, 0);
        last.setDataLines({});
        // The last section ends at 570 + 0, so the file is cut there. Each section is good by
        // itself, which leaves both lists at None, but 570 bytes cannot pass the check of the
        // 600-byte file.
        cases.push_back({"sectionSize 0 in the last section cuts the file at its offset", {{in, r(1) + r(2) + last.text()}}, {}, {in},
                         rs1 + rs2 + shown({"REPORT.DOC", 3, 3, 0, "2.0.0"}) + done + reportReadBackFailed("REPORT.DOC", "None", "None"), {},
                         -1, fileIs("REPORT.DOC", s.reportBytes.substr(0, 570))});
    }
    {
        const std::string old = kqtest::randomBytes(1000, 26);
        // The old file has 1000 bytes; section 3 ends at 600 and the 400 bytes beyond it must go.
        cases.push_back({"an existing longer file is cut by the last section", {{"REPORT.DOC", old}, {in, r(1) + r(2) + r(3)}}, {}, {"--add", in},
                         rs1 + rs2 + rs3 + reportOk("REPORT.DOC"), {}, -1, fileIs("REPORT.DOC", s.reportBytes)});
        // Sections 2 and 1 cover bytes 0 to 569. Nothing tells the decoder where the file ends, so
        // the old bytes 570 to 999 have to survive.
        cases.push_back({"an existing longer file keeps its tail without the last section", {{"REPORT.DOC", old}, {in, r(2) + r(1)}}, {},
                         {"--add", in}, rs2 + rs1 + reportNoLast("REPORT.DOC", "#3", "None"), {}, -1,
                         fileIs("REPORT.DOC", s.reportBytes.substr(0, 570) + old.substr(570))});
    }
    {
        const std::string& text = s.longNote;
        const std::size_t dataAt = text.find("TN\r\n") + 4;
        // Line 1 holds 19 groups, line 2 ends after 18: 37 whole groups, 111 bytes, and the file
        // is cut there (the last section cuts where decoding stopped).
        cases.push_back({"the input ends inside the data: I/O error, no \"Unable to read\"", {{in, text.substr(0, dataAt + 150)}}, {}, {in},
                         longNoteShown + ioError + reportCrcError("NOTE2.TXT"), {}, -1, fileIs("NOTE2.TXT", s.longNoteBytes.substr(0, 111))});
        // Two letters of group 38: its first letter's digit alone makes its 3 bytes.
        const char letter = text[dataAt + 150];
        // The letter's value in the default order A-Z, a-z, 0-9, '+', '-'. The tests go from the
        // highest ASCII range down, so each needs just a lower bound: 'a' gives 26, 'A' 0, '0' 52,
        // '+' 62, and what remains is '-', 63.
        const int digit = letter >= 'a' ? letter - 'a' + 26 : letter >= 'A' ? letter - 'A' : letter >= '0' ? letter - '0' + 52 : letter == '+' ? 62 : 63;
        // The expected file is 111 + 3 = 114 bytes. The first letter is the lowest digit of its
        // group, so its value, at most 63, fits in the first byte and the other two are 0.
        std::string partial = s.longNoteBytes.substr(0, 111);
        partial.push_back(static_cast<char>(digit));
        partial.append(2, '\0');
        cases.push_back({"the input ends inside a group", {{in, text.substr(0, dataAt + 152)}}, {}, {in},
                         longNoteShown + ioError + reportCrcError("NOTE2.TXT"), {}, -1, fileIs("NOTE2.TXT", partial)});
        // The broken end of a.txt must not spoil b.txt: decoding goes on with the next input, and
        // NOTE.TXT, the newer file, heads the report.
        cases.push_back({"the input ends inside the data, a good section in the next input",
                         {{"a.txt", text.substr(0, dataAt + 150)}, {"b.txt", s.note}}, {}, {"*.txt"},
                         longNoteShown + ioError + noteShown + done + reportOk("NOTE.TXT") + reportCrcError("NOTE2.TXT")});
    }

    // The mode limits.
    {
        HandSection widest = modeSection("LIMIT.BIN", 80, 80, allLetters());
        // 100 bytes need two groups of N 80, so the mode is tried on a full group and on a
        // part-filled last one.
        widest.bytes = kqtest::randomBytes(100, 27);
        widest.bytes[78] = widest.bytes[79] = '\0';  // 223^80 holds every value below 256^78
        Shown v{"LIMIT.BIN", 1, 1, 100};
        v.groupLetters = 80;
        v.groupBytes = 80;
        v.letterCount = 223;
        cases.push_back({"the widest mode the decoder takes: N 80, K 80, M 223", {{in, handSection(widest)}}, {}, {in},
                         shown(v) + done + reportOk("LIMIT.BIN"), {}, -1, fileIs("LIMIT.BIN", widest.bytes)});

        // One refused mode: bytes and letters per group, the range text, and m, the letter count
        // that the header line is expected to show for that text.
        struct Refused {
            const char* name;
            unsigned n, k;
            std::string range;
            std::uint64_t m;
        };
        // Each row breaks one limit and keeps the others, so no refusal can hide another.
        // "AZaz09++--" gives 26 + 26 + 10 + 1 + 1 = 64 letters; in the last row "AA" adds one to
        // the 223 codes, and the repeated letter counts again, making 224.
        const Refused refused[] = {
            {"K81.BIN", 3, 81, "AZaz09++--", 64}, {"N0.BIN", 0, 4, "AZaz09++--", 64}, {"KN.BIN", 4, 3, "AZaz09++--", 64},
            {"M1.BIN", 1, 2, "AA", 1},            {"M224.BIN", 3, 4, allLetters() + "AA", 224},
        };
        std::string text;
        std::string expected;
        std::string report;
        for (const Refused& x : refused) {
            text.append(handSection(modeSection(x.name, x.n, x.k, x.range)));
            Shown w{x.name, 1, 1, 0};
            w.groupLetters = x.k;
            w.groupBytes = x.n;
            w.letterCount = x.m;
            expected.append(shown(w)).append(invalidMode);
            // Put in front, not appended, because the report starts with the newest file.
            report.insert(0, reportCrcError(x.name));
        }
        // Nothing but the input may be left in the directory: a refused mode must not even create
        // an empty file.
        cases.push_back({"modes refused: K 81, N 0, K below N, M 1, M 224", {{in, text}}, {}, {in}, expected + report, {}, -1,
                         onlyEntries({in})});
    }

    // Mends of the report's proof.
    cases.push_back({"the same one-section mail decoded twice", {{"mail.txt", s.note}}, {}, {"mail.txt", "mail.txt"},
                     noteShown + done + noteShown + intactAlready + reportOk("NOTE.TXT"), {}, -1, fileIs("NOTE.TXT", s.noteBytes)});
    {
        // Offset 285 ("NBBAAAAA") damaged to 286: good bytes at the wrong place.
        const std::string shifted = withHeaderChar(r(2), kq::sectionOffsetField.at, 'O');
        // The data check passes, so the section ends in "Done!", and the offset is not on the
        // console. Just the header warning and the failed read-back give the fault away, and the
        // section with the doubtful header is the one listed.
        cases.push_back({"a damaged offset letter: listed as corrupted under CRC error", {{in, r(1) + shifted + r(3)}}, {}, {in},
                         rs1 + reportShown(2) + headerWarning + done + rs3 + reportReadBackFailed("REPORT.DOC", "None", "#2")});
        cases.push_back({"a damaged offset letter followed by a good copy", {{in, r(1) + shifted + r(3) + r(2)}}, {}, {in},
                         rs1 + reportShown(2) + headerWarning + done + rs3 + rs2 + reportReadBackOk("REPORT.DOC"), {}, -1,
                         fileIs("REPORT.DOC", s.reportBytes)});
        // After the good copy its bytes stay: the shifted copy writes only where nothing is
        // intact yet (the first byte of section 3, before section 3 comes), or nothing at all.
        cases.push_back({"a damaged offset letter after the good copy", {{in, r(1) + r(2) + shifted + r(3)}}, {}, {in},
                         rs1 + rs2 + reportShown(2) + headerWarning + done + rs3 + reportReadBackOk("REPORT.DOC"), {}, -1,
                         fileIs("REPORT.DOC", s.reportBytes)});
        cases.push_back({"a damaged offset letter after every good copy", {{in, r(1) + r(2) + r(3) + shifted}}, {}, {in},
                         rs1 + rs2 + rs3 + reportShown(2) + headerWarning + done + reportReadBackOk("REPORT.DOC"), {}, -1,
                         fileIs("REPORT.DOC", s.reportBytes)});
        // The damaged letter changes the version shown, but not the number, offset, size or data.
        // The bytes land where they belong, so the read-back clears the section despite its header
        // warning.
        Shown v{"REPORT.DOC", 2, 3, 285, "2.0.0", "3.0.0 by TN"};
        cases.push_back({"a damaged header letter that changes nothing of the placement",
                         {{in, r(1) + withHeaderChar(r(2), kq::encoderVersionField.at, '3') + r(3)}}, {}, {in},
                         rs1 + shown(v) + headerWarning + done + rs3 + reportReadBackOk("REPORT.DOC"), {}, -1,
                         fileIs("REPORT.DOC", s.reportBytes)});
        // Count "DAA" damaged to "BAA": section 1 of 1, which read literally would cut the file at 285.
        cases.push_back({"a damaged count letter in section 1 of 3, sent last",
                         {{in, r(2) + r(3) + withHeaderChar(r(1), kq::sectionCountField.at, 'B')}}, {}, {in},
                         rs2 + rs3 + shown({"REPORT.DOC", 1, 1, 285, "2.0.0"}) + headerWarning + done + reportReadBackOk("REPORT.DOC"), {},
                         -1, fileIs("REPORT.DOC", s.reportBytes)});
        // Kind "F": section 1 of 1 at offset 0, which read literally would cut the file at 285
        // and prove it with that section's own CRC. Section 1 was had intact: it stays.
        const std::string wrong = s.reportBytes.substr(0, 285) + std::string(285, '\0') + s.reportBytes.substr(570);
        // Read as kind F, the damaged copy passes for section 1. So #2 is missing and #1 is listed
        // as corrupted, although an intact section 1 came before.
        cases.push_back({"a damaged kind letter S to F in section 2", {{in, r(1) + r(3) + withHeaderChar(r(2), kq::kindField.at, 'F')}},
                         {}, {in},
                         rs1 + rs3 + shown({"REPORT.DOC", 1, 1, 285, "2.0.0"}) + headerWarning + done +
                             reportReadBackFailed("REPORT.DOC", "#2", "#1"),
                         {}, -1, fileIs("REPORT.DOC", wrong)});
    }
    // The limit of 36000 bytes lies below the file's 40000, so the write fails with "File too
    // large". The report repeats the reason and gives no sections for a one-section file.
    cases.push_back({"a file-size limit that fails the last write-out of a one-section file", {{in, s.big}}, {}, {in},
                     shown({"BIG.BIN", 1, 1, 40000}) + ioErrorOf("BIG.BIN", "File too large") + reportStart("BIG.BIN") +
                         "not written: File too large\n", {}, 36000});
    // Section 1 ends at 39900 and section 2 at 60000, both above 36000, so each fails by itself.
    // Neither is missing or corrupted: the data were good, and they go into a list of their own.
    cases.push_back({"a file-size limit that fails a section's write-out at its close", {{in, s.big2[0] + s.big2[1]}}, {}, {in},
                     shown({"BIG2.BIN", 1, 2, 39900, "2.0.0"}) + ioErrorOf("BIG2.BIN", "File too large") +
                         shown({"BIG2.BIN", 2, 2, 20100, "2.0.0"}) + ioErrorOf("BIG2.BIN", "File too large") +
                         reportStart("BIG2.BIN") + "not written: File too large\n- missing sections   : None\n" +
                         "- corrupted sections : None\n- sections not written : #1-2 (File too large)\n",
                     {}, 36000});
    {
        Section shortened = parseSection(s.longNote);
        std::vector<std::string> lines = shortened.dataLines();
        // The case depends on this line count. An ASSERT cannot be used here, since it returns
        // without a value and this function returns the cases, so a wrong count is thrown.
        if (lines.size() != 6) throw std::runtime_error("NOTE2.TXT should have 6 data lines");
        lines.erase(lines.begin() + 1);
        shortened.setDataLines(lines);
        // One line less is 57 bytes short of the 300 the header promises. The decoder must stop at
        // the end of the section's own data and not eat into NOTE.TXT, which has to come out
        // whole.
        cases.push_back({"a section with one data line removed, then an intact section of another file", {{in, shortened.text() + s.note}},
                         {}, {in},
                         longNoteShown + crcFailed + noteShown + done + reportOk("NOTE.TXT") + reportCrcError("NOTE2.TXT"), {}, -1,
                         fileIs("NOTE.TXT", s.noteBytes)});
        // The broken section stands between sections 1 and 2 of REPORT.DOC. Those still follow
        // each other within their own file, so it keeps the plain OK, and it is reported last
        // because it appeared first.
        cases.push_back({"a section with one data line removed, then the rest of a multi-section file",
                         {{in, r(1) + shortened.text() + r(2) + r(3)}}, {}, {in},
                         rs1 + longNoteShown + crcFailed + rs2 + rs3 + reportCrcError("NOTE2.TXT") + reportOk("REPORT.DOC")});
        Section runaway = parseSection(s.note);  // a damaged size letter: 100 read as 4196, past the end
        // 4196 is 100 + 16 * 16 * 16, so one letter of the field is changed. Far more data are
        // asked for than the input holds, which ends in an I/O error, yet section 3 of REPORT.DOC
        // within that reach must still be found and decoded.
        runaway.setField(kq::sectionSizeField, 4196, false);
        cases.push_back({"a damaged size letter runs into the end of the input, swallowing an intact section", {{in, runaway.text() + r(3)}},
                         {}, {in},
                         shown({"NOTE.TXT", 1, 1, 4196}) + headerWarning + ioError + rs3 +
                             reportReadBackFailed("REPORT.DOC", "#1-2", "None") + reportCrcError("NOTE.TXT")});
        Section longer = parseSection(s.note);  // a damaged size letter: 100 read as 116
        // 116 is 100 + 16, again a single letter. The input goes on after the section's data, so
        // the outcome is a CRC error and not an I/O error, and the section that follows is still
        // decoded.
        longer.setField(kq::sectionSizeField, 116, false);
        cases.push_back({"a damaged size letter, then an intact section of another file", {{in, longer.text() + r(3)}}, {}, {in},
                         shown({"NOTE.TXT", 1, 1, 116}) + headerWarning + crcFailed + rs3 +
                             reportReadBackFailed("REPORT.DOC", "#1-2", "None") + reportCrcError("NOTE.TXT")});
    }

    // Sections that would reach beyond 2147483647: nothing created or written.
    for (const std::uint32_t offset : {2147483640u, 4294967280u}) {
        // 2147483640 + 285 is 2147483925, past the limit. 4294967280 + 285 is 4294967565, which in
        // 32 bits would wrap to 269 and look harmless, so the second offset catches an end worked
        // out in too narrow a type. The header warning is expected although the check was worked
        // out again.
        cases.push_back({"a section whose end crosses 2147483647, offset " + std::to_string(offset),
                         {{in, withField(r(2), kq::sectionOffsetField, offset, true)}}, {}, {in},
                         reportShown(2) + headerWarning + ioErrorOf("REPORT.DOC", "File too large") + reportStart("REPORT.DOC") +
                             "not written: File too large\n- missing sections   : #1,3\n- corrupted sections : None\n" +
                             "- sections not written : #2 (File too large)\n",
                         {}, -1, onlyEntries({in})});
    }
    return cases;
}

// One test a case: --gtest_filter='*DecoderReportConsole*AMissingMiddleSection*' runs that case alone.
class DecoderReportConsole : public ::testing::TestWithParam<Scenario> {};

// The table holds all that differs between cases; runScenario() does the decoding and the
// comparing.
TEST_P(DecoderReportConsole, Bytes) { runScenario(GetParam()); }

// The title becomes the test name. GoogleTest takes letters, digits and underscores there and
// refuses duplicates, so a new title has to give a name no other case has.
INSTANTIATE_TEST_SUITE_P(Case, DecoderReportConsole, ::testing::ValuesIn(reportScenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& param) { return kqdec::testNameOf(param.param.title); });

// The percentages of a long section and of a long read-back: the section's tell how far the
// scan of the whole input has come (it begins after 2 MB of mail here), the read-back's how
// far the file has been read; each redrawn in place, never going back, below 100.
TEST(DecoderReport, PercentagesOfALongSectionAndReadBack) {
    // 1 MiB, enough for the percentage to be redrawn several times both while decoding and while
    // reading back.
    const std::string bytes = kqtest::randomBytes(1u << 20, 28);
    const std::string section = encodeSections("LONG.BIN", bytes, {})[0];
    std::string mail;
    while (mail.size() < 2000000) mail.append(mailText(1000, static_cast<unsigned>(mail.size())));
    kqtest::ScratchDir dir;
    // A damaged copy, then a good one over it: the file is read back.
    kqtest::writeFile(dir / "in.txt", mail + withDataDamaged(section) + section);
    const kqtest::RunResult run = decode(dir.path(), {"in.txt"});
    const std::string out = afterBanner(run.out);
    const std::string head = shown({"LONG.BIN", 1, 1, 1u << 20});

    // Splits "<prefix>NN%<prefix>NN%..." into its percentages; -1 when the text is not of that form.
    auto percentages = [](const std::string& text, const std::string& prefix) {
        std::vector<int> values;
        // One cell is the prefix and three characters: 4 characters after "\r", 6 after "\b\b\b".
        for (std::size_t at = 0; at < text.size(); at += prefix.size() + 3) {
            const std::string cell = text.substr(at + prefix.size(), 3);
            // Takes " 7%" and "42%" but not "07%", and 100 cannot fit in the two places. The -1
            // returned for anything else then fails the checks on count and first value below.
            if (text.compare(at, prefix.size(), prefix) != 0 || cell.size() != 3 || cell[2] != '%' ||
                (cell[0] != ' ' && (cell[0] < '1' || cell[0] > '9')) || cell[1] < '0' || cell[1] > '9') {
                return std::vector<int>{-1};
            }
            values.push_back((cell[0] == ' ' ? 0 : cell[0] - '0') * 10 + (cell[1] - '0'));
        }
        return values;
    };
    std::size_t at = 0;
    std::vector<std::vector<int>> decoded;
    for (int copy = 0; copy < 2; ++copy) {
        // Walks through the output with at: header text, percentages, outcome, once for the
        // damaged copy and once for the good one. Whatever lies between header and outcome must be
        // percentage cells and nothing else.
        ASSERT_EQ(out.compare(at, head.size(), head), 0) << visible(out.substr(at, 400));
        at += head.size();
        const std::string result = copy == 0 ? crcFailed : done;
        const std::size_t end = out.find(result, at);
        ASSERT_NE(end, std::string::npos);
        decoded.push_back(percentages(out.substr(at, end - at), "\r"));
        at = end + result.size();
    }
    // The read-back's first " 0%" is printed without backspaces before it, so it is matched here
    // and is not among the values in readBack.
    const std::string start = reportStart("LONG.BIN") + " 0%";
    ASSERT_EQ(out.compare(at, start.size(), start), 0) << visible(out.substr(at));
    at += start.size();
    // "OK " has a trailing space so that its three characters cover the whole of the last "NN%".
    const std::string verdict = "\b\b\bOK \n";
    // Keeps the two subtractions below from wrapping when the output is shorter than expected.
    ASSERT_GT(out.size(), at + verdict.size());
    ASSERT_EQ(out.substr(out.size() - verdict.size()), verdict);
    const std::vector<int> readBack = percentages(out.substr(at, out.size() - verdict.size() - at), "\b\b\b");

    // At least two values show that the number was redrawn at all; sorted order allows repeats but
    // no step back.
    for (const std::vector<int>& values : {decoded[0], decoded[1], readBack}) {
        ASSERT_GE(values.size(), 2u) << visible(out);
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << visible(out);
        EXPECT_GE(values.front(), 0);
        EXPECT_LE(values.back(), 99);
    }
    // The mail in front has been scanned by the time the first section begins, so its share of the
    // input is the least the first percentage can be. One that counted just the section's own
    // progress would start near 0 and fail here.
    const double mailShare = 100.0 * static_cast<double>(mail.size()) / static_cast<double>(mail.size() + 2 * section.size());
    EXPECT_GE(decoded[0].front(), static_cast<int>(mailShare));
    // Both copies belong to one scan of the input, so the second has to begin above the point
    // where the first stopped, and not start over.
    EXPECT_LT(decoded[0].back(), decoded[1].front());
    EXPECT_EQ(readFile(dir / "LONG.BIN"), bytes);
}

}  // namespace
}  // namespace kqdec

// SPDX-License-Identifier: MIT
// The mutation harness: real encodings of a few files (every shipped mode, one and several
// sections), laid out in one mail text and damaged in seeded, repeatable ways; the built kqdecode
// decodes each damaged text in a guarded scratch directory. After every decode:
//   - the program ended normally, and nothing outside its directory was written or changed;
//   - a file reported "OK" is byte for byte the original;
//   - a file reported otherwise names at least one missing or corrupted section (a one-section
//     file says "CRC error" alone); a section whose header was damaged is listed as corrupted
//     under the number its damaged header carries;
//   - every file whose sections the damage did not touch is reported "OK";
//   - damage that loses nothing (sections reordered or repeated, line ends converted) leaves
//     every file "OK".
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode_kit.h"
#include "kq/detail/letter_number.h"
#include "kq/detail/section_text.h"
#include "test_support.h"

namespace {

using kqmut::Original;
using kqmut::SectionSpan;
using kqmut::Verdict;

// A header whose check fails, as the decoder reads it: which file and number it is listed under.
struct DamagedHeader {
    std::string file;
    unsigned number = 0;
};

struct Mutation {
    std::string label;
    std::string text;
    std::set<std::string> touched;  // files whose sections the damage reached
    std::vector<DamagedHeader> damagedHeaders;
};

class MutationHarness : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string report;
        for (int i = 0; i < 40; ++i) report += "Line " + std::to_string(i) + " of the quarterly report, with figures 3.14 and 2.72.\r\n";
        const std::vector<kqmut::EncodeJob> jobs = {
            {"REPORT.TXT", report, "", 4},                               // default, 12 sections
            {"IMAGE.BIN", kqtest::randomBytes(600, 11), "base85", 3},    // 4 sections
            {"NOTE.TXT", "A short note, in one section.\r\n", "ascii94"},  // 1 section
            {"TABLE.DAT", kqtest::randomBytes(200, 12), "hex", 2},       // 3 sections
            {"KEY.DAT", kqtest::randomBytes(100, 13), "alnum", 1},       // 4 sections
        };
        originals_ = new std::vector<Original>(kqmut::encodeAll(jobs));
        // Round robin over the files, so that sections of different files stand side by side.
        sections_ = new std::vector<std::string>;
        for (std::size_t round = 0;; ++round) {
            bool any = false;
            for (const Original& o : *originals_) {
                if (round < o.sections.size()) {
                    sections_->push_back(o.sections[round]);
                    any = true;
                }
            }
            if (!any) break;
        }
        spans_ = new std::vector<SectionSpan>;
        text_ = new std::string(kqmut::layOut(*sections_, {}, spans_));
    }

    static const Original* original(const std::string& name) {
        for (const Original& o : *originals_) {
            if (o.name == name) return &o;
        }
        return nullptr;
    }

    static const std::string& text() { return *text_; }
    static const std::vector<SectionSpan>& spans() { return *spans_; }

    // Files with a section that overlaps [from, to).
    static std::set<std::string> touchedBy(std::size_t from, std::size_t to) {
        std::set<std::string> files;
        for (const SectionSpan& s : spans()) {
            if (s.begin < to && from < s.end) files.insert(s.file);
        }
        return files;
    }

    // The file and number a header block reads as after damage, when the decoder still takes
    // it for a header of its format with the header check in force.
    static void noteDamagedHeader(Mutation& m, const SectionSpan& s, std::size_t headerAt) {
        const std::string h = m.text.substr(headerAt, kq::headerLength);
        if (h.size() < kq::headerLength || static_cast<unsigned char>(h[0]) <= 32) return;
        const bool own = h[0] == 'T' && h[1] == 'N' && static_cast<unsigned char>(h[2]) <= '2' && (h[10] == 'F' || h[10] == 'S');
        const auto letters = [&](kq::Field f) { return kq::readLetterNumber(std::span<const char>(h.data() + f.at, f.width)); };
        if (!own || kq::headerCheckMethod(letters(kq::flagsField)) != 1) return;
        const bool skipsBack = h[10] == 'F' ? h[35] < 'A' : (h[60] < 'A' || h[61] < 'A');
        if (skipsBack) return;  // read as a foreign format: the section is missing, not damaged
        const unsigned number = h[10] == 'F' ? 1u : (letters(kq::sectionNumberField) & 0xFFFFu);
        m.damagedHeaders.push_back({s.file, number});
    }

    static void decodeAndCheck(const Mutation& m, bool everythingOk = false) {
        SCOPED_TRACE(m.label);
        kqmut::GuardedDecode decode;
        kqtest::writeFile(decode.work() + "/MAIL.TXT", m.text);
        const kqtest::RunResult result = decode.run({"MAIL.TXT"});
        decode.expectNothingOutside();
        EXPECT_EQ(kqtest::readFile(decode.work() + "/MAIL.TXT"), m.text) << "the input changed";
        const std::vector<Verdict> verdicts = kqmut::parseReport(result.out);
        const auto verdictOf = [&](const std::string& name) -> const Verdict* {
            for (const Verdict& v : verdicts) {
                if (v.name == name) return &v;
            }
            return nullptr;
        };

        for (const Verdict& v : verdicts) {
            const Original* o = original(v.name);
            if (v.ok) {
                ASSERT_NE(o, nullptr) << "reported OK a file never encoded: " << v.name << "\n" << kqmut::visible(result.out);
                EXPECT_EQ(kqtest::readFile(decode.work() + "/" + v.name), o->bytes) << v.name << " reported OK but differs";
                continue;
            }
            const bool named = !v.missing.empty() || !v.corrupted.empty();
            if (o != nullptr && o->sections.size() > 1) {
                EXPECT_TRUE(v.hasLists && named) << v.name << " failed without naming a section:\n" << kqmut::visible(result.out);
            } else if (v.hasLists) {
                EXPECT_TRUE(named) << v.name << " failed without naming a section:\n" << kqmut::visible(result.out);
            } else {
                EXPECT_EQ(v.text, "CRC error") << v.name;
            }
        }
        for (const DamagedHeader& d : m.damagedHeaders) {
            const Verdict* v = verdictOf(d.file);
            ASSERT_NE(v, nullptr) << "no verdict for " << d.file;
            if (v->ok || !v->hasLists) continue;
            EXPECT_NE(std::find(v->corrupted.begin(), v->corrupted.end(), d.number), v->corrupted.end())
                << d.file << ": a damaged header carrying #" << d.number << " is not listed as corrupted\n"
                << kqmut::visible(result.out);
        }
        for (const Original& o : *originals_) {
            if (!everythingOk && m.touched.count(o.name) != 0) continue;
            const Verdict* v = verdictOf(o.name);
            EXPECT_TRUE(v != nullptr && v->ok) << o.name << " was not damaged but is not reported OK:\n" << kqmut::visible(result.out);
        }
    }

    static std::vector<Original>* originals_;
    static std::vector<std::string>* sections_;
    static std::vector<SectionSpan>* spans_;
    static std::string* text_;
};

std::vector<Original>* MutationHarness::originals_ = nullptr;
std::vector<std::string>* MutationHarness::sections_ = nullptr;
std::vector<SectionSpan>* MutationHarness::spans_ = nullptr;
std::string* MutationHarness::text_ = nullptr;

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    std::string out;
    for (std::size_t at = 0;;) {
        const std::size_t hit = text.find(from, at);
        out.append(text, at, hit == std::string::npos ? std::string::npos : hit - at);
        if (hit == std::string::npos) return out;
        out.append(to);
        at = hit + from.size();
    }
}

TEST_F(MutationHarness, IntactTextDecodesEveryFile) {
    decodeAndCheck({"intact", text(), {}, {}}, true);
}

// One byte changed at sampled places of every part of a section.
TEST_F(MutationHarness, SingleByteChanges) {
    std::mt19937 random(20261222);
    enum Part { beginLine, headerBlock, modeBlock, data, endLine, between };
    const char* partNames[] = {"BEGIN line", "header block", "mode block", "data", "END line", "mail text"};
    for (int part = beginLine; part <= between; ++part) {
        for (int sample = 0; sample < 12; ++sample) {
            const SectionSpan& s = spans()[random() % spans().size()];
            std::size_t from = 0, to = 0;
            switch (static_cast<Part>(part)) {
                case beginLine: from = s.begin, to = s.header - 2; break;
                case headerBlock: from = s.header, to = s.header + kq::headerLength; break;
                case modeBlock: from = s.header + kq::headerLength, to = s.data - 2; break;
                case data: from = s.data, to = s.endText; break;
                case endLine: from = s.endText, to = s.end; break;
                case between: from = s.end, to = s.end + 12; break;
            }
            const std::size_t at = from + random() % (to - from);
            Mutation m;
            m.text = text();
            const auto old = static_cast<unsigned char>(m.text[at]);
            const auto value = static_cast<unsigned char>((old + 1 + random() % 255) & 0xFF);
            m.text[at] = static_cast<char>(value);
            m.label = std::string(partNames[part]) + ": byte " + std::to_string(at) + " of " + s.file + " #" +
                      std::to_string(s.number) + " from " + std::to_string(old) + " to " + std::to_string(value);
            m.touched = touchedBy(at, at + 1);
            if (part == headerBlock || part == modeBlock) noteDamagedHeader(m, s, s.header);
            decodeAndCheck(m);
        }
    }
}

// Every field of the header and mode block, damaged in the first section of a file (whose
// header the registry meets first) and in a later one.
TEST_F(MutationHarness, EachHeaderFieldDamaged) {
    const std::vector<std::pair<const char*, std::size_t>> places = {
        {"format author", 0},  {"format version", 3}, {"encoder", 6},     {"kind", 10},       {"flags", 11},
        {"header check", 16},  {"section CRC", 20},   {"section size", 27}, {"section size high", 33},
        {"line length", 36},   {"section number", 38}, {"section count", 41}, {"offset", 44},
        {"offset high", 50},   {"file CRC", 53},      {"skip 1", 60},     {"skip 2", 61},
        {"N", 62},             {"K", 64},             {"range", 66},      {"terminator", 76},
    };
    std::vector<const SectionSpan*> chosen;
    for (const SectionSpan& s : spans()) {
        if (s.file == "REPORT.TXT" && (s.number == 1 || s.number == 5)) chosen.push_back(&s);
    }
    ASSERT_EQ(chosen.size(), 2u);
    for (const SectionSpan* s : chosen) {
        for (const auto& [field, offset] : places) {
            Mutation m;
            m.text = text();
            const std::size_t at = s->header + offset;
            if (at >= s->data - 2) continue;
            const char old = text()[at];
            m.text[at] = std::string_view(field) == "kind" ? (old == 'S' ? 'F' : 'S') : (old == 'B' ? 'C' : 'B');
            m.label = std::string(field) + " of REPORT.TXT #" + std::to_string(s->number);
            m.touched = {"REPORT.TXT"};
            noteDamagedHeader(m, *s, s->header);
            decodeAndCheck(m);
            // Two faults: the damaged header, and a later section of the file lost on the way.
            const SectionSpan& lost = *std::find_if(spans().begin(), spans().end(), [](const SectionSpan& x) {
                return x.file == "REPORT.TXT" && x.number == 7;
            });
            m.text.erase(lost.begin, lost.end - lost.begin);
            m.label += ", and #7 lost";
            decodeAndCheck(m);
        }
    }
}

// Two faults in one header: the flags no longer name the data check (and, with "A", not the
// header check either), and the section size grew. The section's data can then not be checked
// and it reaches over the sections after it, of this file and of others; those must still be
// found, and as they overwrite what the damaged section wrote past its end, every file is whole.
TEST_F(MutationHarness, UncheckableSectionSwallowsNoOtherSection) {
    const SectionSpan& s = *std::find_if(spans().begin(), spans().end(), [](const SectionSpan& x) {
        return x.file == "REPORT.TXT" && x.number == 2;
    });
    for (const char flags : {'B', 'A'}) {
        Mutation m;
        m.text = text();
        m.text[s.header + kq::flagsField.at] = flags;
        m.text[s.header + kq::sectionSizeField.at + 2] = 'E';  // 1024 bytes more: over the next sections, not to the end
        m.label = std::string("flags letter ") + flags + " and a larger size in REPORT.TXT #2";
        decodeAndCheck(m, true);
    }
}

// A repeated copy of a file's last section, damaged twice: its flags letter "A" names no header
// check and no data check, and its offset moved past the file's end. It is decoded after the
// file was whole, so it lengthens the file with bytes that no check covers.
TEST_F(MutationHarness, UncheckedCopyAfterTheLastSectionIsNoProof) {
    std::vector<std::string> sections = *sections_;
    const auto last = std::find_if(sections.begin(), sections.end(), [](const std::string& t) {
        return t.find("[REPORT.TXT] [11/11]") != std::string::npos;
    });
    ASSERT_NE(last, sections.end());
    std::string copy = *last;
    const std::size_t header = copy.find("\r\n") + 2;
    copy[header + kq::flagsField.at] = 'A';
    copy[header + kq::sectionOffsetField.at + 3] = 'P';  // + 15 * 4096 bytes
    sections.push_back(copy);
    Mutation m{"unchecked copy of REPORT.TXT #11 past the end", kqmut::layOut(sections, {}, nullptr), {"REPORT.TXT"}, {}};
    decodeAndCheck(m);
}

TEST_F(MutationHarness, Truncations) {
    std::mt19937 random(7001);
    std::vector<std::size_t> lengths = {0, 15, 16, 100};
    for (int i = 0; i < 6; ++i) {
        const SectionSpan& s = spans()[random() % spans().size()];
        lengths.push_back(s.header + random() % kq::headerLength);   // inside a header
        lengths.push_back(s.data + random() % (s.endText - s.data));  // inside the data
        lengths.push_back(s.endText + random() % (s.end - s.endText));  // inside the END text
    }
    for (int i = 0; i < 6; ++i) lengths.push_back(random() % text().size());
    for (const std::size_t length : lengths) {
        Mutation m{"cut at " + std::to_string(length), text().substr(0, length), touchedBy(length, text().size()), {}};
        decodeAndCheck(m);
    }
}

TEST_F(MutationHarness, RunsOfRandomBytes) {
    std::mt19937 random(424242);
    for (int i = 0; i < 20; ++i) {
        const std::size_t length = 1 + random() % 64;
        const std::size_t at = random() % (text().size() - length);
        Mutation m;
        m.text = text();
        const std::string noise = kqtest::randomBytes(length, static_cast<unsigned>(random()));
        const bool insert = i % 4 == 3;
        if (insert) {
            m.text.insert(at, noise);
        } else {
            m.text.replace(at, length, noise);
        }
        m.label = std::string(insert ? "inserted " : "overwritten ") + std::to_string(length) + " bytes at " + std::to_string(at);
        m.touched = touchedBy(at, insert ? at + 1 : at + length);
        decodeAndCheck(m);
    }
}

TEST_F(MutationHarness, LineEndConversionsLoseNothing) {
    const std::string lf = replaceAll(text(), "\r\n", "\n");
    decodeAndCheck({"CR LF to LF", lf, {}, {}}, true);
    decodeAndCheck({"LF back to CR LF", replaceAll(lf, "\n", "\r\n"), {}, {}}, true);
    decodeAndCheck({"LF to CR LF over CR LF (CR CR LF)", replaceAll(text(), "\n", "\r\n"), {}, {}}, true);
    // Some sections converted, others not.
    std::string mixed;
    for (std::size_t i = 0; i < sections_->size(); ++i) mixed += i % 2 == 0 ? replaceAll((*sections_)[i], "\r\n", "\n") : (*sections_)[i];
    decodeAndCheck({"every other section LF", mixed, {}, {}}, true);
}

TEST_F(MutationHarness, DroppedDataLines) {
    std::mt19937 random(99);
    for (int i = 0; i < 15; ++i) {
        const SectionSpan& s = spans()[random() % spans().size()];
        std::vector<std::size_t> lineStarts;
        for (std::size_t at = s.data; at < s.endText; at = text().find("\r\n", at) + 2) lineStarts.push_back(at);
        const std::size_t line = random() % lineStarts.size();
        const std::size_t from = lineStarts[line];
        const std::size_t to = line + 1 < lineStarts.size() ? lineStarts[line + 1] : s.endText;
        Mutation m;
        m.text = text().substr(0, from) + text().substr(to);
        m.label = "dropped data line " + std::to_string(line + 1) + " of " + s.file + " #" + std::to_string(s.number);
        m.touched = {s.file};
        decodeAndCheck(m);
    }
}

TEST_F(MutationHarness, ReorderedAndRepeatedSectionsLoseNothing) {
    std::mt19937 random(31337);
    for (int i = 0; i < 5; ++i) {
        std::vector<std::string> shuffled = *sections_;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        decodeAndCheck({"shuffle " + std::to_string(i), kqmut::layOut(shuffled, {}, nullptr), {}, {}}, true);
    }
    for (int i = 0; i < 5; ++i) {
        std::vector<std::string> repeated = *sections_;
        const std::size_t from = random() % repeated.size();
        const std::size_t to = random() % (repeated.size() + 1);
        repeated.insert(repeated.begin() + static_cast<std::ptrdiff_t>(to), (*sections_)[from]);
        decodeAndCheck({"section " + std::to_string(from) + " repeated at " + std::to_string(to), kqmut::layOut(repeated, {}, nullptr), {}, {}},
                       true);
    }
    // A damaged copy before an intact one: the intact copy's bytes stand, the file is whole.
    std::vector<std::string> copies = *sections_;
    std::string damaged = copies[0];
    damaged[damaged.find("\r\n", damaged.find("\r\n") + 2) + 5] ^= 1;
    copies.insert(copies.begin(), damaged);
    decodeAndCheck({"damaged copy before the intact one", kqmut::layOut(copies, {}, nullptr), {}, {}}, true);
}

}  // namespace

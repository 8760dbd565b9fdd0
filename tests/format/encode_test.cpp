// SPDX-License-Identifier: MIT
// The library's encoder through sinks of the caller's: in memory it writes the bytes the
// kqencode program writes into section files, a failing sink or source ends the run, and it
// refuses, writing nothing, what no decoder could rebuild. The 8.3 name rule.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "kq/decode.h"
#include "kq/encode.h"
#include "kq/memory_store.h"
#include "kq/memory_stream.h"
#include "kq/detail/section_plan.h"
#include "section_kit.h"
#include "test_support.h"

namespace {

// Copies character for character, so NULs and bytes above 127 pass unchanged; textOf takes the
// same way back.
std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }
std::string textOf(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Every section into a memory stream of its own; a sink limited to maxPosition bytes fails as
// a full disk would.
class MemorySinks final : public kq::SectionSinks {
public:
    // The limit goes to each stream on its own, not to the run as a whole. The default is 2^31 -
    // 1, so the small runs of these tests do not meet it.
    explicit MemorySinks(std::int64_t maxPosition = 2147483647) : maxPosition_(maxPosition) {}
    // One name and one stream are added per call, so names[i] belongs to streams[i]; the tests
    // rely on that when they report a section that differs.
    kq::ByteSink& openSection(unsigned n, unsigned count, const std::string& name) override {
        // Section 2 of 3 is kept as its file name followed by " 2/3", which puts the number and
        // the count under test along with the name.
        names.push_back(name + " " + std::to_string(n) + "/" + std::to_string(count));
        streams.emplace_back(std::vector<std::uint8_t>{}, maxPosition_);
        return streams.back();
    }
    // A stream that refused bytes at its limit is reported here as a failed section, which the
    // encoder turns into sinkFailed.
    bool closeSection(kq::ByteSink& sink) override { return sink.ok(); }

    std::vector<std::string> names;
    // A deque, because openSection hands out references: adding at its end leaves earlier streams
    // where they are, while a vector could move them as it grows.
    std::deque<kq::MemoryStream> streams;

private:
    std::int64_t maxPosition_;
};

// The settings of a run of REPORT.DOC in a mode, cut at linesPerSection.
kq::EncodeSettings settingsFor(const std::string& bytes, std::int32_t linesPerSection, kq::Mode mode = {3, 4, 64},
                               std::string_view range = "AZaz09++--") {
    kq::EncodeSettings settings;
    settings.shortName = "REPORT.DOC";
    // The default range gives A-Z, a-z, 0-9, "+" and "-", which is 26 + 26 + 10 + 1 + 1 = 64
    // letters. Four of them hold 64^4 = 2^24 values, exactly three bytes. A caller that passes
    // another mode has to pass the range that matches it.
    settings.mode = mode;
    settings.rangeText = range;
    // The size is a promise made before a byte is read: encode fails with sourceFailed when the
    // source turns out shorter.
    settings.sourceSize = static_cast<std::int64_t>(bytes.size());
    settings.linesPerSection = linesPerSection;
    return settings;
}

TEST(EncodeInMemory, TheSectionsOfTheProgram) {
    // Each row describes one run twice, as options for the program and as settings for the
    // library. Both halves must say the same, or the texts differ for no fault of the encoder.
    struct Case {
        std::size_t size;
        std::int32_t lines;
        std::vector<std::string> options;
        kq::Mode mode;
        std::string_view range;
    };
    // Without -s the program's counterpart is maxLinesPerSection. The range "!u" runs from 33 to
    // 117, which is 85 letters, and 85^5 = 4437053125 is just above the 2^32 values of four bytes.
    const Case cases[] = {
        {600, 5, {"-s", "5"}, {3, 4, 64}, "AZaz09++--"},
        {600, kq::maxLinesPerSection, {}, {3, 4, 64}, "AZaz09++--"},
        {0, kq::maxLinesPerSection, {}, {3, 4, 64}, "AZaz09++--"},
        {200000, 40, {"-s", "40", "-c", "base85"}, {4, 5, 85}, "!u"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, " + std::to_string(c.lines) + " lines");
        const std::string bytes = kqtest::randomBytes(c.size, 17);
        const std::vector<std::string> expected = kqdec::encodeSections("REPORT.DOC", bytes, c.options);
        kq::MemoryStream source(bytesOf(bytes));
        MemorySinks sinks;
        kq::Encoder encoder;
        // An assertion that stops the test, since encode without a plan gives only notPlanned and
        // the checks below would say nothing about the sections.
        ASSERT_EQ(encoder.plan(settingsFor(bytes, c.lines, c.mode, c.range)), kq::EncodeError::none);
        const kq::EncodeOutcome outcome = encoder.encode(source, sinks);
        EXPECT_EQ(outcome.error, kq::EncodeError::none);
        EXPECT_EQ(outcome.sectionsDone, expected.size());
        // Must hold before the loop, which indexes both lists by the same i.
        ASSERT_EQ(sinks.streams.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(textOf(sinks.streams[i].bytes()), expected[i]) << sinks.names[i];
        }
        // front() needs at least one section, so the file of 0 bytes has to produce one too.
        EXPECT_EQ(sinks.names.front(), kq::sectionFileName("REPORT", 1, static_cast<unsigned>(expected.size())) + " 1/" +
                                           std::to_string(expected.size()));
    }
}

// encodeBuffer writes what kqencode writes of a file of that name, with -c and -b.
TEST(EncodeInMemory, EncodeBufferWritesTheProgramsSections) {
    // A sectionBytes of 0 stands for no limit and goes with a row that has no -b; otherwise the
    // number has to equal the one in the options.
    struct Case {
        std::string name;
        std::string_view mode;
        std::int64_t sectionBytes;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"REPORT.DOC", "default", 0, {}},
        {"My Holiday Photos.zip", "default", 2000, {"-b", "2000"}},
        {"notes.tar.gz", "hex", 0, {"-c", "hex"}},
        {"c:x.bin", "ascii94", 700, {"-c", "ascii94", "-b", "700"}},  // a name not carried: the 8.3 name alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = kqtest::randomBytes(5000, 23);
        std::vector<std::string> options = c.options;
        const std::vector<std::string> expected = kqdec::encodeSections(c.name, bytes, options);
        // The directory is given to encodeBuffer alone. As the expected sections were made from
        // the bare name, a directory that found its way into the text would show as a difference.
        const kq::EncodedSections got = kq::encodeBuffer(bytes, "some/dir/" + c.name, *kq::shippedMode(c.mode), c.sectionBytes);
        ASSERT_EQ(got.error, kq::EncodeError::none);
        ASSERT_EQ(got.sections.size(), expected.size());
        // The comparison is made inside the macro, so a failure prints the section's file name and
        // not two long texts.
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got.sections[i].text == expected[i], true) << got.sections[i].fileName;
    }
    EXPECT_EQ(kq::encodeBuffer("abc", "report.doc").sections.front().fileName, "REPORT.KQE");
}

TEST(EncodeInMemory, AFailingSinkOrSourceEndsTheRun) {
    const std::string bytes = kqtest::randomBytes(600, 17);
    kq::Encoder encoder;
    // One plan serves both runs below: the second ends with sourceFailed and not notPlanned, so a
    // run that failed leaves the plan in force.
    ASSERT_EQ(encoder.plan(settingsFor(bytes, 5)), kq::EncodeError::none);
    {
        kq::MemoryStream source(bytesOf(bytes));
        // Five lines of 57 bytes, 76 letters each, are 380 characters before any header, well over
        // the limit of 100.
        MemorySinks sinks(100);  // not even the first section fits
        const kq::EncodeOutcome outcome = encoder.encode(source, sinks);
        EXPECT_EQ(outcome.error, kq::EncodeError::sinkFailed);
        EXPECT_EQ(outcome.sectionsDone, 0u);
        // The run stops at the section that failed and does not open the next of its three.
        EXPECT_EQ(sinks.streams.size(), 1u);
    }
    {
        // The first section needs only 5 * 57 = 285 bytes, which these 400 would fill. Still no
        // sink is opened, so the missing bytes have to be noticed before the first section is
        // begun.
        kq::MemoryStream source(bytesOf(bytes.substr(0, 400)));  // shorter than the plan says
        MemorySinks sinks;
        const kq::EncodeOutcome outcome = encoder.encode(source, sinks);
        EXPECT_EQ(outcome.error, kq::EncodeError::sourceFailed);
        EXPECT_EQ(outcome.sectionsDone, 0u);
        EXPECT_TRUE(sinks.streams.empty());
    }
}

// Each refusal of the encoder: the error value, no plan, and nothing written, by the engine
// or by encodeBuffer.
TEST(EncoderRefusals, EachErrorValue) {
    // change spoils settings that are otherwise valid, so the expected error can come only from
    // what the row alters.
    struct Case {
        std::string what;
        kq::EncodeError error;
        std::function<void(kq::EncodeSettings&)> change;
    };
    // The numbers sit close to their limits. "09AFAF" names 10 + 6 + 6 = 22 letters, so with a
    // count of 22 only the repetition is wrong. 300000 bytes at 57 a line need 5264 one-line
    // sections. A source of 2147483648 bytes is one too many, while 2147483647 passes as a size
    // but grows by a third when encoded, so its single section file is too large.
    const Case cases[] = {
        {"\"]\" in an 8.3 name", kq::EncodeError::badShortName, [](auto& s) { s.shortName = "A]B.TXT"; }},
        {"an 8.3 name of 23 characters", kq::EncodeError::badShortName, [](auto& s) { s.shortName = "ABCDEFGHIJKLMNOPQRSTUVW"; }},
        {"a path as the 8.3 name", kq::EncodeError::badShortName, [](auto& s) { s.shortName = "../X.BIN"; }},
        {"small letters", kq::EncodeError::badShortName, [](auto& s) { s.shortName = "report.doc"; }},
        {"a dot name", kq::EncodeError::badShortName, [](auto& s) { s.shortName = ".PROFILE"; }},
        {"no 8.3 name", kq::EncodeError::badShortName, [](auto& s) { s.shortName = ""; }},
        {"a long name with a path", kq::EncodeError::unsafeLongName, [](auto& s) { s.longName = "../x.bin"; }},
        {"a long name that hides text", kq::EncodeError::unsafeLongName, [](auto& s) { s.longName = "invoice\u202etxt.exe"; }},
        {"a long name with a control", kq::EncodeError::unsafeLongName, [](auto& s) { s.longName = "bell\x07"; }},
        {"no letters", kq::EncodeError::noMode, [](auto& s) { s.mode = {3, 4, 0}, s.rangeText = ""; }},
        {"a count the pairs do not name", kq::EncodeError::modeCharacterCount, [](auto& s) { s.mode.letterCount = 63; }},
        {"a letter named twice", kq::EncodeError::modeCharacters, [](auto& s) { s.mode = {1, 2, 22}, s.rangeText = "09AFAF"; }},
        {"a mode that loses bytes", kq::EncodeError::invalidMode, [](auto& s) { s.mode = {1, 2, 2}, s.rangeText = "!\""; }},
        {"no lines a section", kq::EncodeError::badLinesPerSection, [](auto& s) { s.linesPerSection = 0; }},
        {"a negative size", kq::EncodeError::badSourceSize, [](auto& s) { s.sourceSize = -1; }},
        {"a source above 2 GiB", kq::EncodeError::badSourceSize, [](auto& s) { s.sourceSize = 2147483648; }},
        {"sections of 100 bytes", kq::EncodeError::sectionSizeTooSmall, [](auto& s) { s.sectionBytes = 100; }},
        {"5264 sections", kq::EncodeError::tooManySections, [](auto& s) { s.sourceSize = 300000, s.linesPerSection = 1; }},
        {"a section file above 2 GiB", kq::EncodeError::sectionFileTooLarge,
         [](auto& s) { s.sourceSize = 2147483647, s.linesPerSection = kq::maxLinesPerSection; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kq::EncodeSettings settings = settingsFor(std::string(600, 'x'), 5);
        c.change(settings);
        kq::Encoder encoder;
        EXPECT_EQ(encoder.plan(settings), c.error);
        EXPECT_FALSE(encoder.planned());
        // As long as the unspoiled settings say, so the refusal below is due to the missing plan
        // and not to a short source.
        kq::MemoryStream source(std::vector<std::uint8_t>(600));
        MemorySinks sinks;
        EXPECT_EQ(encoder.encode(source, sinks).error, kq::EncodeError::notPlanned);
        EXPECT_TRUE(sinks.streams.empty());
        EXPECT_FALSE(kq::encodeErrorText(c.error).empty());
    }
    // A refused plan leaves an encoder that had one without it.
    kq::Encoder encoder;
    // This plan has to succeed first, or planned() would be false below without the refusal having
    // dropped anything.
    ASSERT_EQ(encoder.plan(settingsFor("abc", 5)), kq::EncodeError::none);
    kq::EncodeSettings bad = settingsFor("abc", 5);
    bad.shortName = "A]B";
    EXPECT_EQ(encoder.plan(bad), kq::EncodeError::badShortName);
    EXPECT_FALSE(encoder.planned());

    // encodeBuffer refuses alike and hands back no section.
    const kq::ShippedMode lossy{"lossy", {1, 2, 2}, "!\""};
    const kq::EncodedSections none = kq::encodeBuffer(std::string(600, 'x'), "x.bin", lossy);
    EXPECT_EQ(none.error, kq::EncodeError::invalidMode);
    EXPECT_TRUE(none.sections.empty());
    EXPECT_EQ(kq::encodeBuffer(std::string(600, 'x'), "x.bin", kq::defaultMode, 100).error, kq::EncodeError::sectionSizeTooSmall);
}

// Section texts of encodeBuffer go through the library's decoder back to the file, under its
// own name where the sections carry it.
TEST(EncodeInMemory, EncodeBufferRoundTrip) {
    const std::string bytes = kqtest::randomBytes(20000, 31);
    for (const kq::ShippedMode& mode : kq::shippedModes) {
        // The second name is not in 8.3 form, which would make it MY_PHOTO.ZIP. Finding it
        // unchanged in the store shows that the sections carried the long name.
        for (const std::string name : {"REPORT.DOC", "My Photos.zip"}) {
            SCOPED_TRACE(std::string(mode.name) + " " + name);
            const kq::EncodedSections encoded = kq::encodeBuffer(bytes, name, mode, 4000);
            ASSERT_EQ(encoded.error, kq::EncodeError::none);
            // 20000 random bytes at 4000 a section need five or more, enough for the reversed
            // order below to matter.
            EXPECT_GT(encoded.sections.size(), 3u);
            std::string text;
            // Last section first, each behind a line of other text, so the decoder must place
            // sections by what they say of themselves and not by their order.
            for (auto it = encoded.sections.rbegin(); it != encoded.sections.rend(); ++it) text += "mail text\r\n" + it->text;
            kq::MemoryStore store;
            const std::vector<kq::FileVerdict> verdicts = kq::decodeText(text, store);
            ASSERT_EQ(verdicts.size(), 1u);
            EXPECT_EQ(verdicts[0].verdict, kq::Verdict::ok);
            ASSERT_EQ(store.files().size(), 1u);
            EXPECT_EQ(store.files().begin()->first, name);
            EXPECT_EQ(textOf(store.files().begin()->second.stream.bytes()) == bytes, true);
        }
    }
}

// The 8.3 form of a file's name, and the names that are in it.
TEST(ShortName, EightDotThreeForm) {
    struct Case {
        std::string path, name, base;
    };
    // In the first row the base is "my report", cut to 8 characters with the blank mapped, and the
    // extension is "v2", up to the next point. "+++" is skipped whole, and an empty result becomes
    // "_". A backslash is mapped like any other forbidden character, whereas "/" ends a directory.
    const Case cases[] = {
        {"my report.v2.tar.gz", "MY_REPOR.V2", "MY_REPOR"},
        {"archive.tar.gz", "ARCHIVE.TAR", "ARCHIVE"},
        {".bashrc", "BASHRC", "BASHRC"},
        {"Makefile", "MAKEFILE", "MAKEFILE"},
        {"+++", "_", "_"},
        {"REPORT.DOC", "REPORT.DOC", "REPORT"},
        {"/home/user/docs/report.doc", "REPORT.DOC", "REPORT"},
        {"dir.with.dots/file", "FILE", "FILE"},       // dots of the directory play no part
        {"verylongname.text", "VERYLONG.TEX", "VERYLONG"},
        {"name.", "NAME", "NAME"},                    // an empty extension drops the point
        {"a]b.c]", "A_B.C_", "A_B"},                  // "]" would end the name in every reader
        {"x[1].t*t", "X_1_.T_T", "X_1_"},
        {"q\"<>|?\\.a,b", "Q______.A_B", "Q______"},
        {" \t;,=+:.x.y", "X.Y", "X"},                 // leading blanks and separators skipped
        {"a+b=c;d", "A_B_C_D", "A_B_C_D"},            // inside a name the separators are mapped
        {"\xe9t\xe9.txt", "_T_.TXT", "_T_"},          // bytes 127-255 cannot stand in a name
        {std::string("a\x7f\x01", 3), "A__", "A__"},
        {"~tmp-1_$.#!@", "~TMP-1_$.#!@", "~TMP-1_$"},  // everything else is kept
        {".tar.gz", "TAR.GZ", "TAR"},
        {"..", "_", "_"},
        {"", "_", "_"},
        {"a..b", "A", "A"},                           // the extension field ends at the next "."
    };
    for (const Case& c : cases) {
        const kq::ShortName got = kq::shortNameOf(c.path);
        EXPECT_EQ(got.name, c.name) << "path \"" << c.path << "\"";
        EXPECT_EQ(got.base, c.base) << "path \"" << c.path << "\"";
        // 8 characters, a point and 3 more make 12.
        EXPECT_LE(got.name.size(), 12u);
        EXPECT_TRUE(kq::isShortName(got.name)) << got.name;
        // A path counts as a short name exactly when the conversion leaves it as it was, so the
        // two functions cannot drift apart.
        EXPECT_EQ(kq::isShortName(c.path), c.path == c.name) << c.path;
    }
    // Among these, "A B" fails for its blank, "NAME." for a point with no extension, "X.ABCD" for
    // a fourth extension character and "a.txt" for its small letters.
    for (const std::string_view name : {"A]B.TXT", "ABCDEFGHIJKLMNOPQRSTUVW", "../X.BIN", "A B", "NAME.", "X.ABCD", "a.txt", ""})
        EXPECT_FALSE(kq::isShortName(name)) << name;
}

TEST(EncodeModes, FaultsOfAMode) {
    struct Case {
        kq::Mode mode;
        std::string_view range;
        kq::ModeFault fault;
    };
    // The range is read in pairs of first and last letter. " 09AF" is blank to "0" (17 letters)
    // and "9" to "A" (9), with the odd "F" dropped: 26, not 17. "09AFAF" with a count of 16 is
    // both miscounted and repetitive, and the count is reported first. Two letters in groups of 8
    // give 2^8 = 256 values, just enough for a byte.
    const Case cases[] = {
        {{3, 4, 64}, "AZaz09++--", kq::ModeFault::none},
        {{3, 4, 63}, "AZaz09++--", kq::ModeFault::characterCount},
        {{3, 4, 64}, "AZaz09++-- ", kq::ModeFault::none},  // an odd last character is dropped
        {{1, 2, 16}, "09AFAF", kq::ModeFault::characterCount},
        {{1, 2, 22}, "09AFAF", kq::ModeFault::characters},  // named twice
        {{1, 2, 17}, " 09AF", kq::ModeFault::characterCount},
        {{1, 8, 2}, "!\"", kq::ModeFault::none},
        {{1, 2, 2}, "!\"", kq::ModeFault::mode},   // 2^2 letters cannot hold a byte
        {{1, 80, 2}, "!\"", kq::ModeFault::mode},  // longer than a line
        {{0, 4, 64}, "AZaz09++--", kq::ModeFault::mode},
        {{3, 4, 0}, "", kq::ModeFault::none},  // no letters: "no mode"
    };
    for (const Case& c : cases) {
        kq::EncodeMode mode;
        EXPECT_EQ(kq::makeEncodeMode(c.mode, c.range, mode), c.fault) << c.range << " N " << c.mode.groupBytes;
        // A mode without letters is accepted with no fault but is left out here, as it stands for
        // having no mode.
        if (c.fault == kq::ModeFault::none && c.mode.letterCount != 0) {
            // The block is four characters followed by the range as it is used: "AZaz09++-- " has
            // 11 characters and must come back as 10, without the odd last one.
            EXPECT_EQ(mode.modeBlock.substr(4), mode.rangeText);
            EXPECT_EQ(mode.rangeText.size() % 2, 0u);
        }
    }
}

}  // namespace

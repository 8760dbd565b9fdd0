// SPDX-License-Identifier: MIT
// The finder's parts on their own: the header check it computes for the layouts a reader must
// accept, the put-back point it notes, the marker search in a window, and the mode limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "decoder/decoder_run.h"
#include "kq/crc32.h"
#include "kq/detail/decode_run.h"
#include "kq/detail/text_search.h"
#include "section_kit.h"

namespace kqdec {
namespace {

// The road of the marker search under test: KQ_KERNELS as the programs read it.
const kq::Kernels road = kq::kernelsNamed(std::getenv("KQ_KERNELS"));

// Runs findNextSection once over text from start; the finder's console output is kept out of
// the test log.
struct Found {
    bool found = false;
    kq::FoundSection section;
    std::int64_t position = -1;
    std::string console;
};

Found findIn(const std::string& text, std::int64_t start = 0) {
    kqtest::ScratchDir dir;
    kqtest::writeFile(dir / "in.txt", text);
    dec::DecoderRun run;
    kq::DecodeOptions options;
    options.kernels = road;
    kq::DecodeRun engine(options);
    run.inputStream.openRead(dir / "in.txt");
    run.inputStream.seek(start);
    StdoutCapture capture;
    Found f;
    f.found = kq::findNextSection(engine, run.inputStream, run.events);
    f.console = capture.take();
    f.section = engine.section;
    f.position = run.inputStream.position();
    return f;
}

const std::vector<std::string>& reportSections() {
    static const std::vector<std::string> s = encodeSections("REPORT.DOC", kqtest::randomBytes(600, 12), {"-s", "5"});
    return s;
}

// The check the finder computes equals the one stored, for the encoder's layout and for the
// layouts a mail system or a hand may leave: the mode block on the next line, blanks before it,
// skip letters other than "A", a lower-case name.
TEST(DecoderFinderHeaderCheck, ComputedEqualsStoredForEveryAcceptedLayout) {
    const Section original = parseSection(reportSections()[1]);
    const std::uint32_t stored = original.field(kq::headerCheckField);
    ASSERT_EQ(stored, headerCheckOf(original.name, original.header, original.mode));

    struct Layout {
        const char* title;
        Section section;
    };
    std::vector<Layout> layouts;
    layouts.push_back({"as the encoder writes it", original});
    for (const char* gap : {"\r\n", "\n", "\r\n \t", "   "}) {
        Section moved = original;
        moved.gap = gap;
        layouts.push_back({"mode block after blanks or a line break", moved});
    }
    {
        Section lf = parseSection(withLineEnds(original.text(), "\n"));
        lf.gap = "\n";
        layouts.push_back({"LF line ends, mode block on the next line", lf});
    }
    for (const char* name : {"report.doc", "RePort.Doc"}) {
        Section lower = original;
        lower.name = name;
        lower.recheck();
        layouts.push_back({"a name not in upper case", lower});
    }
    {
        Section skips = original;
        skips.header = original.header.substr(0, 60) + "D" + "\r\n\t" + "B" + " ";  // skipped characters may be blanks
        skips.recheck();
        layouts.push_back({"kind S skip letters D and B", skips});
        Section f = original;
        f.header[kq::kindField.at] = 'F';
        f.header = f.header.substr(0, 35) + "C" + "xy" + "A";
        f.recheck();
        layouts.push_back({"kind F read with a short skip", f});
    }
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.title);
        const Found f = findIn("Hello\r\n" + layout.section.text());
        ASSERT_TRUE(f.found) << f.console;
        EXPECT_EQ(f.section.header.headerCheck, layout.section.field(kq::headerCheckField));
        EXPECT_EQ(f.section.computedHeaderCheck, f.section.header.headerCheck);
        EXPECT_EQ(f.section.computedHeaderCheck, headerCheckOf(layout.section.name, layout.section.header, layout.section.mode));
        EXPECT_FALSE(f.section.headerCheckFailed());
        EXPECT_EQ(f.section.nameAsRead, layout.section.name);
        EXPECT_EQ(f.section.name, "REPORT.DOC");
        EXPECT_EQ(f.section.mode.groupBytes, 3);
        EXPECT_EQ(f.section.mode.groupLetters, 4);
        EXPECT_EQ(f.section.mode.letterCount, 64u);
    }
}

// A one-letter change anywhere the check covers makes the computed check differ; a change in
// what it does not cover (the rest of the BEGIN line, the blanks before the mode block) does not.
TEST(DecoderFinderHeaderCheck, CoversNameHeaderAndModeBlockOnly) {
    const Section original = parseSection(reportSections()[1]);
    auto checkFails = [](const Section& s) {
        const Found f = findIn(s.text());
        EXPECT_TRUE(f.found);
        return f.section.headerCheckFailed();
    };
    for (std::size_t at = 0; at < kq::headerLength; ++at) {
        if (at >= kq::headerCheckField.at && at < kq::headerCheckField.at + kq::headerCheckField.width) continue;
        if (at == kq::kindField.at || at < 3 || at >= 60) continue;  // those change how the header is read
        Section damaged = original;
        damaged.header[at] = damaged.header[at] == 'A' ? 'B' : 'A';
        if (at == kq::flagsField.at) damaged.header[at] = 'J';  // 9: the header check method stays 1
        EXPECT_TRUE(checkFails(damaged)) << "header char " << at;
    }
    Section name = original;
    name.name = "REPORT.DOX";
    EXPECT_TRUE(checkFails(name));
    Section mode = original;
    mode.mode[5] = 'y';  // the pair "AZ" becomes "Ay"
    EXPECT_TRUE(checkFails(mode));
    Section begin = original;
    begin.beginRest = "] [9/9] anything at all\r\n";
    EXPECT_FALSE(checkFails(begin));
    Section gap = original;
    gap.gap = "\r\n\r\n";
    EXPECT_FALSE(checkFails(gap));
}

// The put-back point: just after the CR or LF that ends the header line, or the end of the
// input when the header line runs into it; the finder leaves the input there.
TEST(DecoderFinderPutBackPoint, AfterTheHeaderLinesLineEnd) {
    const std::string crlf = reportSections()[0];
    const std::size_t lineEnd = crlf.find("TN\r\n", crlf.find("\r\n") + 2 + kq::headerLength) + 2;
    struct Case {
        const char* title;
        std::string text;
        std::int64_t point;
    };
    const std::string lf = withLineEnds(crlf, "\n");
    const std::size_t lfLineEnd = lf.find("TN\n", lf.find('\n') + 1 + kq::headerLength) + 2;
    const std::string cut = crlf.substr(0, lineEnd);
    const Case cases[] = {
        {"CR LF", crlf, static_cast<std::int64_t>(lineEnd + 1)},
        {"LF", lf, static_cast<std::int64_t>(lfLineEnd + 1)},
        {"the header line runs into the end", cut, static_cast<std::int64_t>(cut.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const Found f = findIn(c.text);
        ASSERT_TRUE(f.found);
        EXPECT_EQ(f.section.putBackPoint, c.point);
        if (c.point < static_cast<std::int64_t>(c.text.size())) {
            EXPECT_EQ(f.position, c.point);
        }
    }
}

// The finder reads pieces of 8 KiB, 16 KiB and so on up to 256 KiB, the first ending at the
// second page boundary after the place the search starts from. A marker that straddles the end
// of any of them is found, also right after one more "K", whether the search starts at the
// beginning of the input or inside it (after a section, say).
TEST(DecoderFinderPieces, MarkerAcrossEveryPieceEnd) {
    const std::string& section = reportSections()[0];
    const std::size_t lineEnd = section.find("TN\r\n", section.find("\r\n") + 2 + kq::headerLength) + 3;
    const std::string filler = mailText(27000, 21);  // about 850 KB
    for (const std::int64_t start : {0, 5000, 12287}) {
        std::int64_t end = start - start % 4096;
        for (std::int64_t piece = 8192; end < 600000; piece = std::min<std::int64_t>(2 * piece, 262144)) {
            end += piece;
            for (const std::int64_t at : {end - 15, end - 1}) {
                for (const bool extraK : {false, true}) {
                    SCOPED_TRACE("from " + std::to_string(start) + ", marker at " + std::to_string(at) + (extraK ? " after a K" : ""));
                    std::string text = filler.substr(0, static_cast<std::size_t>(at));
                    ASSERT_EQ(text.size(), static_cast<std::size_t>(at));
                    if (extraK) text.back() = 'K';
                    const Found f = findIn(text + section, start);
                    ASSERT_TRUE(f.found);
                    EXPECT_EQ(f.section.putBackPoint, at + static_cast<std::int64_t>(lineEnd));
                }
            }
        }
    }
}

// The marker is found at every place of a window, also after one more "K" and inside runs of
// near misses, and never when the window cuts it.
TEST(DecoderMarkerSearch, FoundAtEveryPlaceAndOnlyWhenWhole) {
    const std::string& marker = kq::beginMarker();
    auto bytes = [](const std::string& text) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    for (std::size_t length = 16; length <= 70; ++length) {
        for (std::size_t at = 0; at + marker.size() <= length; ++at) {
            std::string window(length, 'K');
            for (std::size_t i = 0; i < length; i += 3) window[i] = '[';
            window.replace(at, marker.size(), marker);
            ASSERT_EQ(kq::findText(bytes(window), 0, marker, road), at) << "length " << length << " at " << at;
            EXPECT_EQ(kq::findText(bytes(window), at, marker, road), at);
            EXPECT_EQ(kq::findText(bytes(window), at + 1, marker, road), kq::textNotFound);
            EXPECT_EQ(kq::findText(bytes(window.substr(0, at + marker.size() - 1)), 0, marker, road), kq::textNotFound);
        }
    }
    const std::string nearMisses = "KQencode BEGIN KQencode BEGIN(KKQencode BEGIN [";
    EXPECT_EQ(kq::findText(bytes(nearMisses), 0, marker, road), nearMisses.size() - marker.size());
    EXPECT_EQ(kq::findText(bytes(std::string(15, 'K')), 0, marker, road), kq::textNotFound);
    EXPECT_EQ(kq::findText(bytes(""), 0, marker, road), kq::textNotFound);
}

// Every road of the search (its vector steps, the steps of one vector where those end, the
// places one at a time after them) finds what a plain search finds, in texts dense with
// candidates (a "K" and a "[" 15 places apart), partial matches and markers, at the very end
// too, at every alignment of the window and from every place a match could follow. What
// follows the window would complete a marker that the window cuts.
TEST(DecoderMarkerSearch, EveryFromAndAlignmentAgreesWithAPlainSearch) {
    const std::string& marker = kq::beginMarker();
    std::mt19937 random(17);
    std::vector<std::string> texts;
    const std::string cut = marker.substr(0, marker.size() - 1);
    for (const std::string_view alphabet : {"K[", "K[ Q", "KQencode BEGIN [", "Kxxxxxxxxxxxxx["}) {
        for (int round = 0; round < 25; ++round) {
            std::string text(random() % 1300, ' ');
            for (char& c : text) c = alphabet[random() % alphabet.size()];
            for (unsigned copies = random() % 4; copies > 0 && text.size() >= marker.size(); --copies) {
                text.replace(random() % (text.size() - marker.size() + 1), marker.size(), marker);
            }
            if (round % 5 == 0) text += marker;  // at the very end
            if (round % 5 == 1) text += cut;     // cut by the window's end
            texts.push_back(text);
        }
    }
    std::string periodic;  // a candidate every 16 places, none of them the marker, then one that is
    for (int i = 0; i < 80; ++i) periodic.append("K").append(14, 'Q').append("[");
    texts.push_back(periodic + marker);
    texts.push_back(periodic + 'K' + marker);
    texts.push_back(periodic + cut);
    for (std::size_t stretch = 1; stretch <= 3; ++stretch) {  // long texts with no "[" but the marker's, by the 4096th places
        for (std::size_t at = 4096 * stretch - 17; at < 4096 * stretch + 2; ++at) {
            std::string text(4096 * stretch + 300, 'x');
            for (std::size_t i = 0; i < text.size(); i += 7) text[i] = 'K';
            text.replace(at, marker.size(), marker);
            texts.push_back(text);
        }
    }
    for (std::size_t length = 0; length < 1100; ++length) {  // every length a road's steps can leave
        std::string filler(length, 'K');
        for (std::size_t i = 1; i < length; i += 2) filler[i] = '[';
        texts.push_back(filler + marker);
        texts.push_back(filler + cut);
    }

    for (const std::string& text : texts) {
        const std::size_t shift = random() % 64;
        const std::string buffer = std::string(shift, 'K') + text + std::string(64, '[');
        const auto window = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(buffer.data()) + shift, text.size());
        std::vector<std::size_t> froms = {0, random() % (text.size() + 1), text.size()};
        for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
            froms.push_back(at);
            froms.push_back(at + 1);
        }
        for (const std::size_t from : froms) {
            const std::size_t expected = text.find(marker, from);
            ASSERT_EQ(kq::findText(window, from, marker, road), expected == std::string::npos ? kq::textNotFound : expected)
                << "length " << text.size() << ", from " << from << ", shift " << shift;
        }
    }
}

// The decoder's limits on a mode: 1 <= N <= K <= 80 and 2 <= M <= 223, compared unsigned.
TEST(DecoderModeLimits, AcceptedAndRefused) {
    struct Case {
        std::uint16_t n, k;
        std::uint32_t m;
        bool valid;
    };
    const Case cases[] = {
        {80, 80, 223, true}, {1, 1, 2, true},    {3, 4, 64, true},    {1, 80, 2, true},     {81, 81, 64, false},
        {3, 81, 64, false},  {0, 4, 64, false},  {4, 3, 64, false},   {3, 4, 1, false},     {3, 4, 224, false},
        {3, 4, 0, false},    {0, 0, 64, false},  {80, 81, 223, false}, {3, 4, 65536 + 64, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kq::isModeValid(kq::Mode{c.n, c.k, c.m}), c.valid) << c.n << "/" << c.k << "/" << c.m;
    }
}

}  // namespace
}  // namespace kqdec

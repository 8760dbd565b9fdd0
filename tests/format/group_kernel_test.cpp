// SPDX-License-Identifier: MIT
// Runs of every length through the group shapes with vector kernels (3 bytes to 4 letters,
// 4 bytes to 5), on the road KQ_KERNELS names: the kernels' whole steps, their last step over
// the run's last groups and the short runs they leave to the scalar path must give the letters
// and bytes of plain arithmetic on V and W, and write nothing outside the run. So must whole
// data lines, encoded with their line ends and decoded for as long as their layout holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codec/group_simd.h"
#include "kernels_under_test.h"
#include "kq/detail/group_codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Shape {
    unsigned n, k, m;
    std::string_view rangeText;
};

// Alphabets of one run to more than a kernel takes, for both kernels and both ways.
constexpr Shape shapes[] = {
    {3, 4, 64, "AZaz09++--"},          // the default mode
    {3, 4, 64, "!`"},                  // one run
    {3, 4, 64, "\xC0\xFF"},            // one run of bytes above 127
    {3, 4, 64, "!_aa"},                // a run of 63 and one letter
    {3, 4, 64, "AYayZZzz09++--"},      // two runs and 14 letters: the most the offsets take
    {3, 4, 64, "AXaxYZyz09++--"},      // two runs and 16 letters: the four tables
    {3, 4, 64, "@O`o0?P_"},            // four runs, one offset a row of 16 characters
    {3, 4, 64, "AZaz08!!##%%"},        // three single letters of one row, two off its offset
    {3, 4, 64, "AZaz07!!##%%''"},      // four, three off its offset
    {3, 4, 64, "AZaz06!!##%%''))"},    // five, four off: more than the map by nibbles fixes
    {3, 4, 90, "!z"},                  // decoder kernel only
    {4, 5, 85, "!u"},                  // base85: one run
    {4, 5, 94, "AZaz09!/:@[`{~"},      // seven runs
    {4, 5, 90, "@O0?`oP_pz!/"},        // six runs, one offset a row
    {4, 5, 127, "!\x9F"},              // the largest M of the decoder's kernels
    {4, 5, 200, "!\xE8"},              // encoder kernel only
    {4, 5, 90, "AACCEEGGIIKKMMOOQQSSUUWWYYaz09!/:@[`{~BBDDFFHHJJLLNNPPRR"},  // runs beyond the kernels' count
};

kq::Mode modeOf(const Shape& s) {
    return {static_cast<std::uint16_t>(s.n), static_cast<std::uint16_t>(s.k), s.m};
}

// Letter d of a range text: the ranges in order, as the letter table reads them.
kq::LetterTable lettersOf(const Shape& s) {
    kq::LetterTable table;
    EXPECT_EQ(kq::buildLetterTable(s.rangeText, table), s.m) << s.rangeText;
    return table;
}

kq::DigitTable digitsOf(std::string_view rangeText) {
    kq::DigitTable table;
    kq::clearDigitTable(table);
    for (std::size_t i = 0; i + 1 < rangeText.size(); i += 2) {
        EXPECT_TRUE(kq::addDigitPair(table, static_cast<std::uint8_t>(rangeText[i]), static_cast<std::uint8_t>(rangeText[i + 1])));
    }
    return table;
}

// The letters of V < 2^32 by dividing by M once per letter.
std::string plainLetters(const Bytes& bytes, const Shape& s, const kq::LetterTable& table) {
    std::string letters;
    for (std::size_t at = 0; at < bytes.size(); at += s.n) {
        std::uint64_t v = 0;
        for (std::size_t i = s.n; i-- > 0;) v = v * 256 + bytes[at + i];
        for (unsigned i = 0; i < s.k; ++i, v /= s.m) letters.push_back(static_cast<char>(table.letters[v % s.m]));
    }
    return letters;
}

// The low N bytes of W = sum of digit * M^i.
Bytes plainBytes(std::string_view chars, const Shape& s, const kq::DigitTable& table) {
    Bytes bytes;
    for (std::size_t at = 0; at < chars.size(); at += s.k) {
        std::uint64_t w = 0;
        for (std::size_t i = s.k; i-- > 0;) w = w * s.m + table.digits[static_cast<std::uint8_t>(chars[at + i])];
        for (unsigned i = 0; i < s.n; ++i, w >>= 8) bytes.push_back(static_cast<std::uint8_t>(w));
    }
    return bytes;
}

Bytes randomBytes(std::mt19937& rng, std::size_t count, unsigned style) {
    Bytes bytes(count);
    for (auto& b : bytes) b = style == 0 ? 0xFF : style == 1 ? 0x00 : static_cast<std::uint8_t>(rng());
    return bytes;
}

// Letters of the alphabet, the largest digit (W beyond 256^N), and damaged ones: characters
// 33..255 outside it, which read as digit 0.
std::string randomChars(std::mt19937& rng, std::size_t count, const Shape& s, const kq::LetterTable& table, unsigned style) {
    std::string chars;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned roll = static_cast<unsigned>(rng() % 8);
        if (style == 0) {
            chars.push_back(static_cast<char>(table.letters[s.m - 1]));
        } else if (style == 1 && roll == 0) {
            chars.push_back(static_cast<char>(33 + rng() % 223));
        } else {
            chars.push_back(static_cast<char>(table.letters[rng() % s.m]));
        }
    }
    return chars;
}

// The digit map by nibbles (WebAssembly's kernels), read as they read it, gives the digit
// table's digits for every character: over the shapes above and random tables of characters
// below 128; tables with a digit above 127 or more characters off their rows' offsets than it
// fixes have none.
TEST(GroupKernelRuns, NibbleMapsReadAsTheDigitTable) {
    auto readsAsTable = [](const kq::DigitTable& table, const kq::simd::NibbleMap& map) {
        for (unsigned c = 0; c < 256; ++c) {
            const unsigned high = c >> 4;
            std::uint8_t digit = 0;
            if ((map.classes[c & 15] & map.rows[high]) != 0) {
                digit = static_cast<std::uint8_t>(c + map.offsets[high]);
                for (std::size_t f = 0; f < map.fixes; ++f) {
                    if (map.fixCharacters[f] == c) digit = static_cast<std::uint8_t>(digit + map.fixDeltas[f]);
                }
            }
            if (digit != (c >= 33 ? table.digits[c] : 0)) return false;
        }
        return true;
    };
    std::size_t mapped = 0;
    for (const Shape& s : shapes) {
        SCOPED_TRACE(std::string(s.rangeText));
        const kq::DigitTable table = digitsOf(s.rangeText);
        kq::simd::NibbleMap map;
        const bool high = std::any_of(table.digits.begin() + 128, table.digits.end(), [](std::uint8_t d) { return d != 0; });
        if (kq::simd::digitNibbles(table, map)) {
            EXPECT_FALSE(high);
            EXPECT_TRUE(readsAsTable(table, map));
            ++mapped;
        }
    }
    kq::DigitTable table = digitsOf("AZaz09++--");
    kq::simd::NibbleMap map;
    ASSERT_TRUE(kq::simd::digitNibbles(table, map));
    EXPECT_EQ(map.fixes, 1u);  // '+' and '-' share a row
    EXPECT_FALSE(kq::simd::digitNibbles(digitsOf("AZaz06!!##%%''))"), map));
    EXPECT_FALSE(kq::simd::digitNibbles(digitsOf("!\x9F"), map));
    std::mt19937 rng(27);
    for (int round = 0; round < 400; ++round) {
        kq::clearDigitTable(table);
        std::vector<std::uint8_t> characters;
        for (unsigned c = 33; c < 128; ++c) characters.push_back(static_cast<std::uint8_t>(c));
        std::shuffle(characters.begin(), characters.end(), rng);
        // A few runs of consecutive characters, as alphabets are, or characters at random.
        const std::size_t count = 2 + rng() % 90;
        if (round % 2 == 0) std::sort(characters.begin(), characters.begin() + static_cast<std::ptrdiff_t>(count));
        for (std::size_t d = 0; d < count; ++d) table.digits[characters[d]] = static_cast<std::uint8_t>(d);
        if (kq::simd::digitNibbles(table, map)) {
            ASSERT_TRUE(readsAsTable(table, map)) << "round " << round;
            ++mapped;
        }
    }
    EXPECT_GT(mapped, std::size_t{20});
}

// The 3-to-4 kernel maps by offsets only where digits 0..firstEnd and firstEnd + 1..secondEnd
// are runs and at most 14 digits lie above; the shapes above check both maps' letters.
TEST(GroupKernelRuns, LettersByOffsetsOnlyForTwoRunsAndFourteenMore) {
    struct Case {
        std::string_view rangeText;
        bool byOffsets;
        unsigned firstEnd, secondEnd;
    };
    const Case cases[] = {
        {"AZaz09++--", true, 25, 51},     {"!`", true, 63, 63},          {"!_aa", true, 62, 63},
        {"AYayZZzz09++--", true, 24, 49}, {"AXaxYZyz09++--", false, 0, 0}, {"09AZaz++--", false, 0, 0},
        {"az09AZ++--", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rangeText));
        const kq::LetterTable table = lettersOf({3, 4, 64, c.rangeText});
        const kq::simd::Letters64 letters = kq::simd::letters64(table);
        EXPECT_EQ(letters.byOffsets, c.byOffsets);
        if (!c.byOffsets) continue;
        EXPECT_EQ(letters.firstEnd, c.firstEnd);
        EXPECT_EQ(letters.secondEnd, c.secondEnd);
        for (unsigned d = 0; d < 64; ++d) {
            const unsigned index = (d > c.firstEnd ? 1u : 0u) + (d > c.secondEnd ? d - c.secondEnd : 0u);
            ASSERT_LT(index, 16u);
            EXPECT_EQ(static_cast<std::uint8_t>(d + letters.offsets[index]), table.letters[d]) << "digit " << d;
            EXPECT_EQ(letters.offsets[index + 16], letters.offsets[index]);
        }
    }
}

constexpr std::size_t guard = 24;  // bytes past the run that must stay as they were
constexpr char mark = '\x5A';

TEST(GroupKernelRuns, EncodeRunsOfEveryLengthMatchPlainDivision) {
    std::mt19937 rng(21);
    for (const Shape& s : shapes) {
        SCOPED_TRACE(std::string(s.rangeText));
        const kq::LetterTable table = lettersOf(s);
        const kq::GroupEncoder encoder(modeOf(s), table, fmttest::kernelsUnderTest());
        for (std::size_t groups = 1; groups <= 48; ++groups) {
            for (unsigned style = 0; style < 4; ++style) {
                const Bytes bytes = randomBytes(rng, groups * s.n, style);
                std::string letters(groups * s.k + guard, mark);
                const std::size_t written = encoder.encode(bytes, std::span(letters.data(), letters.size()));
                ASSERT_EQ(written, groups * s.k);
                ASSERT_EQ(letters.substr(0, written), plainLetters(bytes, s, table)) << groups << " groups";
                ASSERT_EQ(letters.substr(written), std::string(guard, mark)) << groups << " groups";
            }
        }
    }
}

TEST(GroupKernelRuns, DecodeRunsOfEveryLengthMatchTheDigitSum) {
    std::mt19937 rng(22);
    for (const Shape& s : shapes) {
        SCOPED_TRACE(std::string(s.rangeText));
        const kq::LetterTable table = lettersOf(s);
        const kq::DigitTable digits = digitsOf(s.rangeText);
        const kq::GroupDecoder decoder(modeOf(s), digits, fmttest::kernelsUnderTest());
        for (std::size_t groups = 1; groups <= 48; ++groups) {
            for (unsigned style = 0; style < 3; ++style) {
                const std::string chars = randomChars(rng, groups * s.k, s, table, style);
                Bytes bytes(groups * s.n + guard, 0xA5);
                decoder.decodeRun(reinterpret_cast<const std::uint8_t*>(chars.data()), groups, bytes.data());
                const Bytes run(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(groups * s.n));
                ASSERT_EQ(run, plainBytes(chars, s, digits)) << groups << " groups, style " << style;
                ASSERT_EQ(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(groups * s.n), bytes.end()), Bytes(guard, 0xA5))
                    << groups << " groups";
            }
        }
    }
}

// Every M of the 4-byte encoder's kernel (M^5 >= 2^32), over values at the edges of its
// divisions: powers of M and their neighbours, multiples of M^2 and M^3, 0 and 2^32 - 1.
TEST(GroupKernelRuns, EncodeOfEveryLetterCountMatchesPlainDivision) {
    std::mt19937 rng(24);
    for (unsigned m = 85; m <= 255; ++m) {
        if ((m & (m - 1)) == 0) continue;
        const std::string range{static_cast<char>(256 - m), '\xFF'};
        const Shape s{4, 5, m, range};
        SCOPED_TRACE(m);
        const kq::LetterTable table = lettersOf(s);
        const kq::GroupEncoder encoder(modeOf(s), table, fmttest::kernelsUnderTest());
        std::vector<std::uint32_t> values = {0, 0xFFFFFFFFu, 0xFFFFFFFEu};
        for (std::uint64_t power = m; power <= 0xFFFFFFFFu; power *= m) {
            for (const std::uint64_t v : {power - 1, power, power + 1, (0xFFFFFFFFu / power) * power, (0xFFFFFFFFu / power) * power - 1}) {
                values.push_back(static_cast<std::uint32_t>(v));
            }
        }
        while (values.size() % 8 != 5) values.push_back(static_cast<std::uint32_t>(rng()));
        for (int round = 0; round < 4; ++round) {
            Bytes bytes;
            for (const std::uint32_t v : values) {
                for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
            }
            std::string letters(values.size() * 5, mark);
            ASSERT_EQ(encoder.encode(bytes, std::span(letters.data(), letters.size())), letters.size());
            ASSERT_EQ(letters, plainLetters(bytes, s, table)) << "round " << round;
            std::shuffle(values.begin(), values.end(), rng);
        }
    }
}

// Lines as the programs write and read them: the data of a line in one call, the line's
// letters followed by CR LF in the decoder's input, at every alignment of the run.
TEST(GroupKernelRuns, LinesAtEveryOffsetRoundTrip) {
    std::mt19937 rng(23);
    for (const Shape& s : {shapes[0], shapes[3]}) {
        SCOPED_TRACE(std::string(s.rangeText));
        const kq::LetterTable table = lettersOf(s);
        const kq::GroupEncoder encoder(modeOf(s), table, fmttest::kernelsUnderTest());
        const kq::GroupDecoder decoder(modeOf(s), digitsOf(s.rangeText), fmttest::kernelsUnderTest());
        const std::size_t lineGroups = s.n == 3 ? 19 : 15;
        for (std::size_t offset = 0; offset < 16; ++offset) {
            const Bytes bytes = randomBytes(rng, lineGroups * s.n + offset, 2);
            const Bytes line(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end());
            std::string text(offset, 'x');
            text.resize(offset + lineGroups * s.k);
            ASSERT_EQ(encoder.encode(line, std::span(text.data() + offset, lineGroups * s.k)), lineGroups * s.k);
            text.append("\r\n");
            ASSERT_EQ(text.substr(offset, lineGroups * s.k), plainLetters(line, s, table)) << "offset " << offset;
            Bytes back(line.size() + offset);
            decoder.decodeRun(reinterpret_cast<const std::uint8_t*>(text.data()) + offset, lineGroups, back.data() + offset);
            ASSERT_EQ(Bytes(back.begin() + static_cast<std::ptrdiff_t>(offset), back.end()), line) << "offset " << offset;
        }
    }
}

// Data lines of every width around the kernels' steps of 16 groups, several to a call, with a
// short last line or none: the letters of encode line by line, with CR LF between the lines.
TEST(GroupKernelRuns, EncodeLinesMatchesLineByLine) {
    std::mt19937 rng(25);
    for (const Shape& s : shapes) {
        SCOPED_TRACE(std::string(s.rangeText));
        const kq::GroupEncoder encoder(modeOf(s), lettersOf(s), fmttest::kernelsUnderTest());
        for (const std::size_t lineGroups : {1u, 3u, 15u, 16u, 17u, 19u, 32u, 33u}) {
            const std::size_t lineBytes = lineGroups * s.n;
            for (const std::size_t size : {std::size_t{1}, lineBytes - 1, lineBytes, 3 * lineBytes, 5 * lineBytes + 2, 7 * lineBytes + s.n}) {
                if (size == 0) continue;
                const Bytes bytes = randomBytes(rng, size, static_cast<unsigned>(size % 3));
                std::string expected;
                std::array<char, 33 * 5> line{};
                for (std::size_t at = 0; at < size; at += lineBytes) {
                    if (at > 0) expected += "\r\n";
                    expected.append(line.data(), encoder.encode(std::span(bytes).subspan(at, std::min(lineBytes, size - at)), line));
                }
                std::string text(expected.size() + guard, mark);
                ASSERT_EQ(encoder.linesLength(size, lineBytes), expected.size());
                ASSERT_EQ(encoder.encodeLines(bytes, lineBytes, std::span(text.data(), text.size())), expected.size());
                ASSERT_EQ(text.substr(0, expected.size()), expected) << lineGroups << " groups a line, " << size << " bytes";
                ASSERT_EQ(text.substr(expected.size()), std::string(guard, mark)) << lineGroups << " groups a line, " << size << " bytes";
            }
        }
    }
}

// Lines of one layout (lineGroups groups, then gap blanks) with one line that breaks it
// somewhere: a blank among its letters or a letter in its gap. The lines before it decode to
// the digit sums of their letters, damaged ones included, and nothing past the room of the
// lines asked for is written.
TEST(GroupKernelRuns, DecodeLinesStopsAtTheFirstLineOfAnotherLayout) {
    std::mt19937 rng(26);
    const char blanks[] = {'\r', '\n', ' ', '\t', '\0'};
    for (const Shape& s : shapes) {
        SCOPED_TRACE(std::string(s.rangeText));
        const kq::LetterTable table = lettersOf(s);
        const kq::DigitTable digits = digitsOf(s.rangeText);
        const kq::GroupDecoder decoder(modeOf(s), digits, fmttest::kernelsUnderTest());
        for (const std::size_t lineGroups : {1u, 3u, 15u, 16u, 17u, 19u, 25u, 32u, 40u}) {
            for (const std::size_t gap : {1u, 2u, 3u}) {
                const std::size_t letters = lineGroups * s.k;
                const std::size_t lines = 1 + rng() % 6;
                const std::size_t broken = rng() % (lines + 1);  // lines: none is broken
                std::string chars;
                for (std::size_t line = 0; line < lines; ++line) {
                    std::string text = randomChars(rng, letters, s, table, static_cast<unsigned>(line % 3)) + std::string(gap, blanks[rng() % 5]);
                    if (line == broken) {
                        const std::size_t at = rng() % (letters + gap);
                        text[at] = at < letters ? blanks[rng() % 5] : static_cast<char>(table.letters[0]);
                    }
                    chars += text;
                }
                Bytes bytes(lines * lineGroups * s.n + guard, 0xA5);
                const std::size_t done = decoder.decodeLines(reinterpret_cast<const std::uint8_t*>(chars.data()), lines, lineGroups, gap, bytes.data());
                const std::string what = std::to_string(lineGroups) + " groups, gap " + std::to_string(gap) + ", line " +
                                         std::to_string(broken) + " of " + std::to_string(lines) + " broken";
                ASSERT_EQ(done, std::min(broken, lines)) << what;
                Bytes expected;
                for (std::size_t line = 0; line < done; ++line) {
                    const Bytes b = plainBytes(std::string_view(chars).substr(line * (letters + gap), letters), s, digits);
                    expected.insert(expected.end(), b.begin(), b.end());
                }
                ASSERT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected) << what;
                ASSERT_EQ(Bytes(bytes.end() - static_cast<std::ptrdiff_t>(guard), bytes.end()), Bytes(guard, 0xA5)) << what;
            }
        }
    }
}

}  // namespace

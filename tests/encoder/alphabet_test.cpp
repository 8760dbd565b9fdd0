// SPDX-License-Identifier: MIT
// Letter numbers and alphabets as the encoder writes them and a decoder reads them back:
// the header's worked values, wrapping, damaged letters, and range texts with odd lengths,
// descending and overlapping pairs, no letters, and more letters than the table holds.
#include <gtest/gtest.h>

#include <random>

#include "kq/alphabet.h"
#include "kq/detail/letter_number.h"

namespace {

std::string written(std::uint32_t value, std::size_t width) {
    std::string text(width, '?');
    kq::writeLetterNumber(std::span<char>(text.data(), text.size()), value);
    return text;
}

std::uint32_t read(std::string_view text) { return kq::readLetterNumber(std::span<const char>(text.data(), text.size())); }

TEST(LetterNumber, WritesFixedWidthLeastSignificantFirst) {
    struct Case {
        std::uint32_t value;
        std::size_t width;
        const char* text;
    };
    const Case cases[] = {
        {1, 3, "BAA"},           {21, 4, "FBAA"},         {76, 2, "ME"},          {79, 2, "PE"},
        {78, 2, "OE"},           {0, 8, "AAAAAAAA"},      {4294967295u, 8, "PPPPPPPP"},
        {256, 2, "AA"},          {4096, 3, "AAA"},        {255, 2, "PP"},         {4095, 3, "PPP"},
        {65535, 4, "PPPP"},      {65536, 4, "AAAA"},      {0x12345678u, 8, "IHGFEDCB"},
        {0xCBF43926u, 8, "GCJDEPLM"}, {285, 8, "NBBAAAAA"}, {0x1FFu, 2, "PP"},
    };
    for (const Case& c : cases) EXPECT_EQ(written(c.value, c.width), c.text) << c.value << " in " << c.width;
}

TEST(LetterNumber, ReadsAnyCharacterWithoutRejectingIt) {
    struct Case {
        const char* text;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"BAA", 1},        {"FBAA", 21},          {"ME", 76},             {"PE", 79},
        {"AA", 0},         {"PPPPPPPP", 4294967295u},
        {"QA", 16},        // "Q" is 16: it carries into the next digit
        {"QB", 16},        // ORed into the digit above, not added to it (adding gives 32)
        {"AQ", 256},
        {"ZA", 25},        {"AZ", 400},
        {"@A", 255},       // below "A": (64 - 65) modulo 256 sets the high bits of the low byte
        {"A@", 4080},
        {"0A", 239},       // "0" is 48: (48 - 65) modulo 256
        {"aA", 32},        // a lower-cased letter reads as another value
        {"Aa", 512},
        {"AAAAAAAQ", 0},   // bits that leave the 32-bit value are lost
        {"AAAAAAAB", 268435456u},
        {"PPPPPPPQ", 0x0FFFFFFFu},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text), c.value) << c.text;
}

TEST(LetterNumber, ReadingInvertsWritingForEveryWidth) {
    std::mt19937 random(5);
    for (const std::size_t width : {std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{8}}) {
        const std::uint32_t mask = width == 8 ? 0xFFFFFFFFu : (1u << (4 * width)) - 1;
        for (int i = 0; i < 1000; ++i) {
            const auto value = static_cast<std::uint32_t>(random());
            const std::string text = written(value, width);
            for (const char c : text) ASSERT_TRUE(c >= 'A' && c <= 'P') << text;
            ASSERT_EQ(read(text), value & mask) << value << " in " << width;
        }
    }
}

std::string lettersOf(const kq::LetterTable& table, std::uint32_t count) {
    std::string letters;
    for (std::uint32_t d = 0; d < count && d < kq::maxLetters; ++d) letters.push_back(static_cast<char>(table.letters[d]));
    return letters;
}

std::string range(unsigned first, unsigned last) {
    std::string letters;
    for (unsigned c = first; c <= last; ++c) letters.push_back(static_cast<char>(c));
    return letters;
}

TEST(Alphabet, LetterTableFromRangeText) {
    const std::string upper = range('A', 'Z');
    const std::string lower = range('a', 'z');
    const std::string digits = range('0', '9');
    struct Case {
        std::string title, rangeText;
        std::uint32_t count;
        std::string letters;  // the first 256 of them
    };
    const Case cases[] = {
        {"AZaz09", "AZaz09", 62, upper + lower + digits},
        {"default", "AZaz09++--", 64, upper + lower + digits + "+-"},
        {"odd length: last character ignored", "09AFx", 16, digits + "ABCDEF"},
        {"a descending pair adds nothing, later pairs still count", "AZzaaz", 52, upper + lower},
        {"overlapping pairs hold the shared letters twice", "AZMN", 28, upper + "MN"},
        {"no pairs", "", 0, ""},
        {"one character", "A", 0, ""},
        {"a first pair already descending", "ZA", 0, ""},
        {"one-letter pairs", "AABB", 2, "AB"},
        {"every byte", std::string("\x00\xff", 2), 256, range(0, 255)},
        {"more than 256 letters: counted, only 256 kept", "!~!~!~", 282, range('!', '~') + range('!', '~') + range('!', 'd')},
        {"high letters", "\xe0\xef", 16, range(0xE0, 0xEF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        kq::LetterTable table;
        table.letters.fill(0xAB);
        const std::uint32_t count = kq::buildLetterTable(c.rangeText, table);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(lettersOf(table, count), c.letters);
        for (std::size_t d = std::min<std::size_t>(count, kq::maxLetters); d < kq::maxLetters; ++d)
            ASSERT_EQ(table.letters[d], 0xAB) << "entry " << d << " written past the letters";
    }
}

// The decoder's side: a character names its digit, the first descending pair ends the list,
// characters named by no pair read as 0, a character named twice keeps the later digit.
kq::DigitTable digitsOf(std::string_view pairs) {
    kq::DigitTable table;
    table.digits.fill(0xCD);
    kq::clearDigitTable(table);
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
        if (!kq::addDigitPair(table, static_cast<std::uint8_t>(pairs[i]), static_cast<std::uint8_t>(pairs[i + 1]))) break;
    }
    return table;
}

TEST(Alphabet, DigitTableFromModeBlockPairs) {
    const kq::DigitTable alnum = digitsOf("AZaz09");
    EXPECT_EQ(alnum.letterCount, 62u);
    EXPECT_EQ(alnum.digits['A'], 0);
    EXPECT_EQ(alnum.digits['Z'], 25);
    EXPECT_EQ(alnum.digits['a'], 26);
    EXPECT_EQ(alnum.digits['0'], 52);
    EXPECT_EQ(alnum.digits['9'], 61);
    for (const std::size_t c : {0u, 32u, 33u, 43u, 45u, 64u, 91u, 96u, 123u, 127u, 255u}) EXPECT_EQ(alnum.digits[c], 0) << c;

    // Letter table and digit table of the same texts, side by side.
    for (const std::string text : {"AZaz09++--", "09AF", "!u", "!~", "AZaz09"}) {
        kq::LetterTable letters;
        const std::uint32_t count = kq::buildLetterTable(text, letters);
        const kq::DigitTable digits = digitsOf(text);
        ASSERT_EQ(digits.letterCount, count) << text;
        for (std::uint32_t d = 0; d < count; ++d) EXPECT_EQ(digits.digits[letters.letters[d]], d) << text;
    }

    // A descending pair before the end: the encoder goes on past it, a reader stops there,
    // so the two sides hold different alphabets.
    kq::LetterTable encoderSide;
    EXPECT_EQ(kq::buildLetterTable("AZzaaz", encoderSide), 52u);
    const kq::DigitTable readerSide = digitsOf("AZzaaz");
    EXPECT_EQ(readerSide.letterCount, 26u);
    EXPECT_EQ(encoderSide.letters[26], 'a');
    EXPECT_EQ(readerSide.digits['a'], 0) << "a reader never got to \"az\"";

    const kq::DigitTable overlapping = digitsOf("AZMN");
    EXPECT_EQ(overlapping.letterCount, 28u) << "shared letters count twice";
    EXPECT_EQ(overlapping.digits['M'], 26) << "the later digit is kept";
    EXPECT_EQ(overlapping.digits['N'], 27);
    EXPECT_EQ(overlapping.digits['L'], 11);

    const kq::DigitTable none = digitsOf("ZAAZ");
    EXPECT_EQ(none.letterCount, 0u) << "a first pair already descending gives no letters";
    EXPECT_EQ(none.digits['A'], 0);

    const kq::DigitTable wide = digitsOf(std::string("\x00\xff" "AB", 4));
    EXPECT_EQ(wide.letterCount, 258u);
    EXPECT_EQ(wide.digits['A'], 0) << "digits are kept modulo 256";
    EXPECT_EQ(wide.digits['B'], 1);
    EXPECT_EQ(wide.digits[0xFF], 255);
}

}  // namespace

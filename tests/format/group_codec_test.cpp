// SPDX-License-Identifier: MIT
// The group codec gives the letters of V's base-M digits and the low N bytes of W for every
// mode the programs accept: the worked examples of the format, then random modes, bytes and
// letters against schoolbook arithmetic written here one digit at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "kernels_under_test.h"
#include "kq/detail/group_codec.h"
#include "range_tables.h"

namespace {

using fmttest::digitsOf;

using Bytes = std::vector<std::uint8_t>;

// The arguments are N bytes and K letters of a group, then M, the number of letters in the
// alphabet.
kq::Mode makeMode(unsigned n, unsigned k, unsigned m) {
    return kq::Mode{static_cast<std::uint16_t>(n), static_cast<std::uint16_t>(k), m};
}

// The text is pairs of first and last characters, a single character being written twice:
// "AZaz09++--" gives 26 + 26 + 10 + 1 + 1 = 64 letters, in the order of their digits.
kq::LetterTable lettersOf(std::string_view rangeText) {
    kq::LetterTable table;
    (void)kq::buildLetterTable(rangeText, table);
    return table;
}


// The number of groups is rounded up, because a short last group still takes all its K letters: 5
// bytes with N 4 and K 5 make (5 + 3) / 4 = 2 groups and 10 letters.
std::string encodeAll(const kq::GroupEncoder& encoder, const Bytes& bytes) {
    const std::size_t groups = (bytes.size() + encoder.groupBytes() - 1) / encoder.groupBytes();
    std::string letters(groups * encoder.groupLetters(), '\0');
    const std::size_t written = encoder.encode(bytes, std::span(letters.data(), letters.size()));
    EXPECT_EQ(written, letters.size());
    return letters;
}

// chars must hold at least K characters, since decodeGroup receives a bare pointer and no length.
// The blank handed back is the index of the last blank in the group, or 0 when there is none.
Bytes decodeOne(const kq::GroupDecoder& decoder, std::string_view chars, std::size_t* lastBlank = nullptr) {
    Bytes bytes(decoder.groupBytes());
    const std::size_t blank = decoder.decodeGroup(reinterpret_cast<const std::uint8_t*>(chars.data()), bytes.data());
    if (lastBlank != nullptr) *lastBlank = blank;
    return bytes;
}

// ---- Schoolbook reference: one digit at a time over byte strings. ----

// The K digits of the N-byte little-endian number in bytes (count bytes, zero-padded), by
// dividing the number by M once per digit, most significant byte first.
std::vector<unsigned> referenceDigits(const std::uint8_t* bytes, std::size_t count, unsigned n, unsigned k, unsigned m) {
    // Bytes past count stay 0. The number is little-endian, so a short group is padded at its high
    // end and keeps its value.
    std::vector<unsigned> number(n, 0);
    for (std::size_t i = 0; i < count; ++i) number[i] = bytes[i];
    std::vector<unsigned> digits;
    // Exactly K digits are taken even if the number is not yet 0, so a mode with too few letters
    // loses the high part, as the encoder does.
    for (unsigned i = 0; i < k; ++i) {
        unsigned remainder = 0;
        for (std::size_t b = n; b-- > 0;) {
            // One step of long division in base 256. For 12 34 with M 16 the first pass divides
            // 0x34 into 3, remainder 4, then 4 * 256 + 0x12 = 1042 into 65, remainder 2: the digit
            // is 2 and the number becomes 0x0341. The remainder stays below m, so each quotient
            // fits a byte.
            const unsigned t = remainder * 256 + number[b];
            number[b] = t / m;
            remainder = t % m;
        }
        digits.push_back(remainder);
    }
    return digits;
}

// Groups are independent of each other: each is cut out, divided down and mapped to letters by
// itself, and only the last may hold fewer than N bytes.
std::string referenceLetters(const Bytes& bytes, const kq::Mode& mode, const kq::LetterTable& table) {
    std::string letters;
    for (std::size_t at = 0; at < bytes.size(); at += mode.groupBytes) {
        const std::size_t count = std::min<std::size_t>(mode.groupBytes, bytes.size() - at);
        for (const unsigned d : referenceDigits(bytes.data() + at, count, mode.groupBytes, mode.groupLetters, mode.letterCount)) {
            letters.push_back(static_cast<char>(table.letters[d]));
        }
    }
    return letters;
}

// The low N bytes of W: value += digit * power, power *= M, byte by byte modulo 256^N, for
// each non-blank character; a blank takes no position and is remembered as the last blank.
Bytes referenceBytes(std::string_view chars, const kq::Mode& mode, const kq::DigitTable& table, std::size_t* lastBlank = nullptr) {
    const unsigned n = mode.groupBytes;
    std::vector<unsigned> value(n, 0), power(n, 0);
    // power holds M^i modulo 256^N for the next letter and starts at M^0 = 1.
    power[0] = 1;
    // 0 stands both for no blank and for a blank in the first place, which is why checkDecoder
    // puts its blanks from index 1 on.
    std::size_t blank = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(chars[i]);
        // NUL, tab, CR and space are all at most 32. Leaving here skips the step of power, so the
        // next letter takes the position that the blank did not use.
        if (c <= 32) {
            blank = i;
            continue;
        }
        // A character that is no letter reads as digit 0 but, unlike a blank, still uses up its
        // position.
        const unsigned d = table.digits[c];
        unsigned carry = 0;
        for (unsigned b = 0; b < n; ++b) {
            // t is at most 255 + 255 * 255 + 255 = 65535, so the carry fits a byte. The carry out
            // of the last byte is dropped, and that is the reduction modulo 256^N.
            const unsigned t = value[b] + d * power[b] + carry;
            value[b] = t & 0xFF;
            carry = t >> 8;
        }
        carry = 0;
        for (unsigned b = 0; b < n; ++b) {
            // power may reach 0 for good: with N 1 and M 2 it does so after 8 letters, and later
            // letters then add nothing to the value.
            const unsigned t = power[b] * mode.letterCount + carry;
            power[b] = t & 0xFF;
            carry = t >> 8;
        }
    }
    if (lastBlank != nullptr) *lastBlank = blank;
    return Bytes(value.begin(), value.end());
}

// ---- Worked examples. ----

// N 4, K 5, M 85 over the characters 0x21..0x75: digit d is the character 0x21 + d.
constexpr std::string_view base85 = "!u";

std::string base85Letters(std::initializer_list<unsigned> digits) {
    std::string letters;
    for (const unsigned d : digits) letters.push_back(static_cast<char>(0x21 + d));
    return letters;
}

// bytes and decoded differ where the group is short, since decoding always writes N bytes, and
// where the mode is lossy.
struct Example {
    const char* what;
    kq::Mode mode;
    std::string_view rangeText;
    Bytes bytes;          // a group, possibly short
    std::string letters;  // what the encoder writes
    Bytes decoded;        // what decoding those letters writes (N bytes)
};

// Traces: 01 02 03 04 is 67305985 = 10 + 60*85 + 50*85^2 + 24*85^3 + 1*85^4, and each digit is
// written as 0x21 + d. The short group 05 06 is 1541 = 11 + 18*85. The lossy mode keeps only the
// digits 2 and 1 of 0x3412, so 0x12 comes back and 0x34 is gone.
std::vector<Example> workedExamples() {
    return {
        {"01 02 03 04", makeMode(4, 5, 85), base85, {0x01, 0x02, 0x03, 0x04}, "\x2B\x5D\x53\x39\x22", {0x01, 0x02, 0x03, 0x04}},
        {"FF FF FF FF", makeMode(4, 5, 85), base85, {0xFF, 0xFF, 0xFF, 0xFF}, base85Letters({0, 12, 54, 23, 82}), {0xFF, 0xFF, 0xFF, 0xFF}},
        {"short last group", makeMode(4, 5, 85), base85, {0x05, 0x06}, base85Letters({11, 18, 0, 0, 0}), {0x05, 0x06, 0x00, 0x00}},
        {"lossy, M^K below 256^N", makeMode(2, 2, 16), "09AF", {0x12, 0x34}, "21", {0x12, 0x00}},
        {"single-letter groups", makeMode(1, 1, 85), base85, {200}, base85Letters({200 % 85}), {200 % 85}},
        {"default mode", makeMode(3, 4, 64), "AZaz09++--", {0x4D, 0x61, 0x6E}, "NFmb", {0x4D, 0x61, 0x6E}},
    };
}

TEST(GroupCodecExamples, EncodeGivesTheDigitsLeastSignificantFirst) {
    for (const Example& e : workedExamples()) {
        const kq::GroupEncoder encoder(e.mode, lettersOf(e.rangeText), fmttest::kernelsUnderTest());
        EXPECT_EQ(encodeAll(encoder, e.bytes), e.letters) << e.what;
    }
}

TEST(GroupCodecExamples, DecodeGivesTheLowBytesOfTheDigitSum) {
    for (const Example& e : workedExamples()) {
        const kq::GroupDecoder decoder(e.mode, digitsOf(e.rangeText), fmttest::kernelsUnderTest());
        // 99 is no index in these groups, so the check of lastBlank fails if the decoder leaves it
        // unwritten.
        std::size_t lastBlank = 99;
        EXPECT_EQ(decodeOne(decoder, e.letters, &lastBlank), e.decoded) << e.what;
        EXPECT_EQ(lastBlank, 0u) << e.what;
        // decodeRun has to agree with decodeGroup even for a run of a single group.
        Bytes run(e.mode.groupBytes);
        decoder.decodeRun(reinterpret_cast<const std::uint8_t*>(e.letters.data()), 1, run.data());
        EXPECT_EQ(run, e.decoded) << e.what;
    }
}

// Every case is a group of five characters. A blank takes one of the five places but no power of
// 85, so a group with one blank has four digits and a group with two has three: 10 + 60*85 +
// 50*85^2 = 366360 = 0x059718.
TEST(GroupCodecExamples, BlanksAndForeignCharactersInsideAGroup) {
    const kq::GroupDecoder decoder(makeMode(4, 5, 85), digitsOf(base85), fmttest::kernelsUnderTest());
    // W = 10 + 60*85 + 50*85^2 + 24*85^3 = 15105360 = 0xE67D50.
    const Bytes withoutTopDigit = {0x50, 0x7D, 0xE6, 0x00};
    // The strings with blanks are built with an explicit length, because one of them holds a NUL
    // that would otherwise end it early.
    struct Case {
        const char* what;
        std::string chars;
        Bytes bytes;
        std::size_t lastBlank;
    } cases[] = {
        {"space inside: the blank takes no position", std::string("+] S9", 5), withoutTopDigit, 2},
        {"two blanks: the last one counts", std::string("+\t] S", 5), {0x18, 0x97, 0x05, 0x00}, 3},
        {"NUL and CR are blanks too", std::string("+]S\0\r", 5), {0x18, 0x97, 0x05, 0x00}, 4},
        {"unnamed character above 0x75 reads as digit 0", "+]S9v", withoutTopDigit, 0},
        {"unnamed 0xFF reads as digit 0", "+]S9\xFF", withoutTopDigit, 0},
        // 'u' is digit 84 everywhere: W = 85^5 - 1 = 4437053124, above 2^32.
        {"damaged: only the low N bytes of W", "uuuuu", {0xC4, 0x0E, 0x78, 0x08}, 0},
    };
    for (const Case& c : cases) {
        std::size_t lastBlank = 99;
        EXPECT_EQ(decodeOne(decoder, c.chars, &lastBlank), c.bytes) << c.what;
        EXPECT_EQ(lastBlank, c.lastBlank) << c.what;
    }
}

// ---- Random modes against the reference. ----

struct RandomMode {
    kq::Mode mode;
    // In decoder modes letters and digits are inverse to each other: digits maps the letter of
    // digit d back to d. In encoder modes randomMode fills in only the letters and the count.
    kq::LetterTable letters;
    kq::DigitTable digits;
    Bytes unnamed;  // characters above 32 that no letter is
};

// Both bounds are included, and low must not be above high.
unsigned pick(std::mt19937& rng, unsigned low, unsigned high) { return std::uniform_int_distribution<unsigned>(low, high)(rng); }

// A mode and alphabet the decoder accepts (1 <= N <= K <= 80, 2 <= M <= 223, letters above 32),
// or, for the encoder, any mode within the codec's limits (M up to 256, K below N allowed).
RandomMode randomMode(std::mt19937& rng, bool forDecoder) {
    const unsigned maxM = forDecoder ? 223 : 256;
    unsigned m = pick(rng, 2, maxM);
    // About one draw in four is replaced by a power of two, which a uniform draw would seldom hit.
    // 128 is the largest that fits the decoder's 223, and 256 the largest for the encoder.
    if (pick(rng, 0, 3) == 0) m = 1u << pick(rng, 1, forDecoder ? 7 : 8);  // bit-field modes
    const unsigned n = pick(rng, 1, 80);
    const unsigned k = forDecoder ? pick(rng, n, 80) : pick(rng, 1, 80);
    RandomMode r{makeMode(n, k, m), {}, {}, {}};
    // The characters 33 to 255 are 223 values, exactly the largest M for the decoder. Shuffling
    // them gives letters without repeats, so each letter stands for one digit.
    Bytes characters(223);
    std::iota(characters.begin(), characters.end(), std::uint8_t{33});
    std::shuffle(characters.begin(), characters.end(), rng);
    kq::clearDigitTable(r.digits);
    for (unsigned d = 0; d < m; ++d) {
        // The encoder only looks letters up by digit, so its letters may be blanks or come twice.
        // The decoder needs distinct letters above 32.
        const std::uint8_t c = forDecoder ? characters[d] : static_cast<std::uint8_t>(pick(rng, 0, 255));
        r.letters.letters[d] = c;
        if (forDecoder) r.digits.digits[c] = static_cast<std::uint8_t>(d);
    }
    r.digits.letterCount = m;
    // What is left after the first M characters names no digit; with M 223 nothing is left and the
    // list is empty.
    if (forDecoder) r.unnamed.assign(characters.begin() + static_cast<std::ptrdiff_t>(m), characters.end());
    return r;
}

// The shipped modes, the widest lossless one the decoder takes, and modes at the edges of
// each arithmetic path (bit fields, one word, many words).
std::vector<kq::Mode> namedModes() {
    return {makeMode(3, 4, 64),   makeMode(1, 2, 16),  makeMode(4, 5, 85),  makeMode(32, 43, 62), makeMode(9, 11, 94),
            makeMode(77, 79, 223), makeMode(78, 80, 223), makeMode(80, 80, 223), makeMode(1, 80, 2),  makeMode(8, 10, 85),
            makeMode(8, 8, 128),  makeMode(7, 8, 223), makeMode(9, 9, 223), makeMode(12, 16, 64), makeMode(80, 80, 128),
            makeMode(1, 1, 2),    makeMode(16, 80, 3), makeMode(6, 7, 200)};
}

// Draws random decoder modes until one has at least M letters and then cuts its alphabet down to
// M. For M 223 only the largest alphabet will do, so the loop may draw hundreds of times before it
// returns.
RandomMode withRandomAlphabet(const kq::Mode& mode, std::mt19937& rng) {
    for (;;) {
        RandomMode r = randomMode(rng, true);
        if (r.mode.letterCount < mode.letterCount) continue;
        // Keep the first M letters of a larger random alphabet.
        RandomMode out{mode, r.letters, {}, {}};
        kq::clearDigitTable(out.digits);
        for (unsigned d = 0; d < mode.letterCount; ++d) out.digits.digits[r.letters.letters[d]] = static_cast<std::uint8_t>(d);
        out.digits.letterCount = mode.letterCount;
        for (unsigned c = 33; c < 256; ++c) {
            // Searches only the first M letters, so a letter cut off from the larger alphabet
            // lands among the unnamed characters.
            if (std::find(r.letters.letters.begin(), r.letters.letters.begin() + mode.letterCount, c) ==
                r.letters.letters.begin() + mode.letterCount) {
                out.unnamed.push_back(static_cast<std::uint8_t>(c));
            }
        }
        return out;
    }
}

Bytes randomBytes(std::mt19937& rng, std::size_t count) {
    Bytes bytes(count);
    // One buffer in six is all FF, the largest V and the longest carries, and one in six is all 0;
    // the rest are random.
    const unsigned style = pick(rng, 0, 5);
    for (auto& b : bytes) b = style == 0 ? 0xFF : style == 1 ? 0x00 : static_cast<std::uint8_t>(rng());
    return bytes;
}

// Lengths run from 1 to 4N + 9 bytes, so runs of several groups and short last groups both come
// up. The same bytes are then encoded one group per call, which must give the same letters as the
// batch.
void checkEncoder(const RandomMode& r, std::mt19937& rng) {
    const kq::GroupEncoder encoder(r.mode, r.letters, fmttest::kernelsUnderTest());
    const std::size_t n = r.mode.groupBytes;
    for (int run = 0; run < 4; ++run) {
        const Bytes bytes = randomBytes(rng, pick(rng, 1, static_cast<unsigned>(4 * n + 9)));
        const std::string expected = referenceLetters(bytes, r.mode, r.letters);
        ASSERT_EQ(encodeAll(encoder, bytes), expected) << "batch";
        // One group per call.
        std::string single;
        for (std::size_t at = 0; at < bytes.size(); at += n) {
            const Bytes group(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + n)));
            single += encodeAll(encoder, group);
        }
        ASSERT_EQ(single, expected) << "one group per call";
    }
}

std::string randomLetters(const RandomMode& r, std::mt19937& rng, std::size_t count) {
    std::string chars;
    // The style holds for the whole string: one in six uses the top digit throughout, and one in
    // six mixes in unnamed characters at about one place in four. The rest are random letters.
    const unsigned style = pick(rng, 0, 5);
    for (std::size_t i = 0; i < count; ++i) {
        unsigned d = pick(rng, 0, r.mode.letterCount - 1);
        if (style == 0) d = r.mode.letterCount - 1;  // the largest W: damaged beyond 256^N
        // The empty test has to come before the inner pick, whose upper bound size() - 1 would
        // wrap for an empty list.
        if (style == 1 && !r.unnamed.empty() && pick(rng, 0, 3) == 0) {
            chars.push_back(static_cast<char>(r.unnamed[pick(rng, 0, static_cast<unsigned>(r.unnamed.size() - 1))]));
        } else {
            chars.push_back(static_cast<char>(r.letters.letters[d]));
        }
    }
    return chars;
}

// The same letters go through decodeGroup one group at a time and through decodeRun at once, and
// both must match the reference. Blanks are tried only with decodeGroup, the call that reports
// them.
void checkDecoder(const RandomMode& r, std::mt19937& rng) {
    const kq::GroupDecoder decoder(r.mode, r.digits, fmttest::kernelsUnderTest());
    const std::size_t n = r.mode.groupBytes;
    const std::size_t k = r.mode.groupLetters;
    // Runs of blank-free groups.
    const std::size_t groups = pick(rng, 1, 6);
    const std::string chars = randomLetters(r, rng, groups * k);
    Bytes expected;
    for (std::size_t g = 0; g < groups; ++g) {
        const Bytes one = referenceBytes(std::string_view(chars).substr(g * k, k), r.mode, r.digits);
        expected.insert(expected.end(), one.begin(), one.end());
        std::size_t lastBlank = 99;
        ASSERT_EQ(decodeOne(decoder, std::string_view(chars).substr(g * k, k), &lastBlank), one) << "group " << g;
        ASSERT_EQ(lastBlank, 0u);
    }
    Bytes run(groups * n);
    decoder.decodeRun(reinterpret_cast<const std::uint8_t*>(chars.data()), groups, run.data());
    ASSERT_EQ(run, expected) << "decodeRun of " << groups << " groups";
    // A group with blanks after its first letter.
    std::string blanked = chars.substr(0, k);
    // For K 1 the bounds become 1 and 1 and the loop below does not run, so that group keeps its
    // only letter. Places may be drawn twice, so there can be fewer blanks than this count.
    const std::size_t blanks = pick(rng, 1, static_cast<unsigned>(std::max<std::size_t>(k, 2) - 1));
    for (std::size_t b = 0; b < blanks && k > 1; ++b) blanked[pick(rng, 1, static_cast<unsigned>(k - 1))] = static_cast<char>(pick(rng, 0, 32));
    std::size_t expectedBlank = 0;
    const Bytes reference = referenceBytes(blanked, r.mode, r.digits, &expectedBlank);
    std::size_t lastBlank = 99;
    ASSERT_EQ(decodeOne(decoder, blanked, &lastBlank), reference) << "group with blanks";
    ASSERT_EQ(lastBlank, expectedBlank);
}

// Asks whether M^K >= 256^N through logarithms, since the powers themselves can be far too large
// for an integer. The small slack lets exact cases such as 4 * log2(64) = 24 = 8 * 3 pass in spite
// of rounding.
bool lossless(const kq::Mode& mode) {
    return static_cast<double>(mode.groupLetters) * std::log2(static_cast<double>(mode.letterCount)) >=
           8.0 * mode.groupBytes - 1e-9;
}

void checkRoundTrip(const RandomMode& r, std::mt19937& rng) {
    // A lossy mode cannot give its bytes back, so there is nothing to compare.
    if (!lossless(r.mode)) return;
    const kq::GroupEncoder encoder(r.mode, r.letters, fmttest::kernelsUnderTest());
    const kq::GroupDecoder decoder(r.mode, r.digits, fmttest::kernelsUnderTest());
    // Three whole groups: a short last one would come back with zero bytes after it and not equal
    // the input.
    const Bytes bytes = randomBytes(rng, 3 * r.mode.groupBytes);
    const std::string letters = encodeAll(encoder, bytes);
    Bytes back(bytes.size());
    decoder.decodeRun(reinterpret_cast<const std::uint8_t*>(letters.data()), 3, back.data());
    ASSERT_EQ(back, bytes);
}

std::string describe(const kq::Mode& mode) {
    return "N " + std::to_string(mode.groupBytes) + " K " + std::to_string(mode.groupLetters) + " M " +
           std::to_string(mode.letterCount);
}

TEST(GroupCodecProperty, NamedModesMatchTheReference) {
    std::mt19937 rng(11);
    for (const kq::Mode& mode : namedModes()) {
        for (int alphabet = 0; alphabet < 20; ++alphabet) {
            const RandomMode r = withRandomAlphabet(mode, rng);
            SCOPED_TRACE(describe(mode));
            checkEncoder(r, rng);
            checkDecoder(r, rng);
            checkRoundTrip(r, rng);
            // An ASSERT inside a helper returns only from that helper. Without this check the loop
            // would go on and report the same fault many times over.
            if (HasFatalFailure()) return;
        }
    }
}

// Lossless modes with the fewest letters for their N, for every N: the fraction the encoder
// works with is then as long as V or one word longer, the shapes with unrolled kernels.
TEST(GroupCodecProperty, TightModesOfEveryWidthMatchTheReference) {
    std::mt19937 rng(14);
    // 78 is the widest N that fits: with M 223 it needs 624 / 7.80, rounded up to 80 letters,
    // while 79 would need more than 80.
    for (unsigned n = 1; n <= 78; ++n) {
        for (int t = 0; t < 4; ++t) {
            unsigned m = pick(rng, 3, 223);
            // A power of two has one bit set, so m & (m - 1) is 0. Stepping past it, as from 64 to
            // 65, keeps bit-field modes out, and m cannot pass 223 because 223 is not a power of
            // two.
            if ((m & (m - 1)) == 0) ++m;
            // The smallest K with M^K >= 256^N: for N 4 and M 85 it is 32 / 6.41 = 4.99, rounded
            // up to 5.
            const auto k = static_cast<unsigned>(std::ceil(8.0 * n / std::log2(static_cast<double>(m))));
            // Small alphabets need too many letters for wide groups: N 78 with M 3 would take 394.
            if (k > 80) continue;
            const RandomMode r = withRandomAlphabet(makeMode(n, k, m), rng);
            SCOPED_TRACE(describe(r.mode));
            checkEncoder(r, rng);
            checkDecoder(r, rng);
            checkRoundTrip(r, rng);
            if (HasFatalFailure()) return;
        }
    }
}

// Only the encoder is run here. These modes may repeat letters, use blanks as letters or have K
// too small for N, so their output need not be decodable.
TEST(GroupCodecProperty, RandomEncoderModesMatchLongDivision) {
    std::mt19937 rng(12);
    for (int i = 0; i < 1500; ++i) {
        const RandomMode r = randomMode(rng, false);
        SCOPED_TRACE(describe(r.mode));
        checkEncoder(r, rng);
        if (HasFatalFailure()) return;
    }
}

TEST(GroupCodecProperty, RandomDecoderModesMatchTheDigitSum) {
    std::mt19937 rng(13);
    for (int i = 0; i < 1500; ++i) {
        const RandomMode r = randomMode(rng, true);
        SCOPED_TRACE(describe(r.mode));
        checkDecoder(r, rng);
        // Many of these modes are lossy; checkRoundTrip returns at once for them.
        checkRoundTrip(r, rng);
        if (HasFatalFailure()) return;
    }
}

}  // namespace

namespace {

// Alphabets of a few ranges, as definitions files give them: the shapes with vector kernels
// (3 bytes to 4 letters, 4 bytes to 5) over runs long enough for them, damaged letters included.
TEST(GroupCodecProperty, RangeAlphabetsOverLongRunsMatchTheReference) {
    struct Shape {
        kq::Mode mode;
        std::string_view rangeText;
    };
    // Each M is the number of characters its ranges cover: "AZ09!$" gives 26 + 10 + 4 = 40, and
    // "!\x9F" covers 0x21 to 0x9F, 127 characters. M 40 and M 62 are lossy for their shapes, so
    // only the references are compared and no round trip is made.
    const Shape shapes[] = {
        {makeMode(3, 4, 64), "AZaz09++--"}, {makeMode(3, 4, 90), "!z"},  {makeMode(3, 4, 40), "AZ09!$"},
        {makeMode(4, 5, 85), "!u"},         {makeMode(4, 5, 94), "!~"}, {makeMode(4, 5, 62), "AZaz09"},
        {makeMode(4, 5, 127), "!\x9F"},     {makeMode(4, 5, 200), "!\xE8"},
    };
    std::mt19937 rng(15);
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(describe(shape.mode));
        // The unnamed list is empty, so randomLetters returns only letters of the alphabet;
        // foreign characters come in by the damage below.
        const RandomMode r{shape.mode, lettersOf(shape.rangeText), digitsOf(shape.rangeText), {}};
        const kq::GroupEncoder encoder(r.mode, r.letters, fmttest::kernelsUnderTest());
        const kq::GroupDecoder decoder(r.mode, r.digits, fmttest::kernelsUnderTest());
        for (int run = 0; run < 40; ++run) {
            const Bytes bytes = randomBytes(rng, pick(rng, 1, 400));
            ASSERT_EQ(encodeAll(encoder, bytes), referenceLetters(bytes, r.mode, r.letters)) << bytes.size() << " bytes";
            const std::size_t groups = pick(rng, 1, 100);
            std::string chars = randomLetters(r, rng, groups * r.mode.groupLetters);
            // Up to three places are overwritten, since a place can be drawn twice. The values
            // start at 33 because decodeRun is given blank-free groups, and whether one is a
            // letter or foreign depends on the alphabet.
            for (int d = 0; d < 3; ++d) chars[pick(rng, 0, static_cast<unsigned>(chars.size() - 1))] = static_cast<char>(pick(rng, 33, 255));
            Bytes expected;
            for (std::size_t g = 0; g < groups; ++g) {
                const Bytes one = referenceBytes(std::string_view(chars).substr(g * r.mode.groupLetters, r.mode.groupLetters), r.mode, r.digits);
                expected.insert(expected.end(), one.begin(), one.end());
            }
            Bytes got(groups * r.mode.groupBytes);
            decoder.decodeRun(reinterpret_cast<const std::uint8_t*>(chars.data()), groups, got.data());
            ASSERT_EQ(got, expected) << groups << " groups";
        }
    }
}

}  // namespace

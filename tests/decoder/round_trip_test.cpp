// SPDX-License-Identifier: MIT
// Round trips through the built programs: files of sizes around the group, line and section
// boundaries, encoded in every shipped mode and in random lossless modes, with and without -s;
// their sections given to kqdecode in file order, reversed, shuffled across several inputs and
// mixed with mail text. Every file must come back byte for byte with "OK" when its sections
// came in order and "OK " after the read-back otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "kq/mode.h"
#include "scenario.h"

namespace kqdec {
namespace {

using kqtest::readFile;

// One mode as a definitions file spells it: n bytes are carried by k letters out of an alphabet of
// m. range lists the alphabet as character pairs, the first and last of each run. The brace
// initialisers below rely on this field order.
struct ModeDef {
    std::string name;
    unsigned n, k, m;
    std::string range;
};

// Gives 0 to bound - 1, so bound must not be 0. Results depend on how many draws came before, so
// an added or removed call changes everything that follows from the same seed.
unsigned pick(std::mt19937& random, unsigned bound) { return static_cast<unsigned>(random() % bound); }

// M^K >= 256^N, worked out exactly.
bool lossless(unsigned n, unsigned k, unsigned m) {
    // The power is kept as 32-bit units, lowest first, because M^K soon outgrows any built-in
    // integer.
    std::vector<std::uint32_t> power{1};
    for (unsigned i = 0; i < k; ++i) {
        std::uint64_t carry = 0;
        for (std::uint32_t& unit : power) {
            const std::uint64_t t = std::uint64_t{unit} * m + carry;
            unit = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        // A unit is added only for a nonzero carry, so the top unit is never 0. The bit count
        // below depends on that.
        if (carry != 0) power.push_back(static_cast<std::uint32_t>(carry));
    }
    std::size_t bits = 32 * (power.size() - 1);
    for (std::uint32_t top = power.back(); top != 0; top >>= 1) ++bits;
    // A number is at least 2^(8N) exactly when it has more than 8N bits. With n = 1 and k = 2, m =
    // 16 gives 256, which has 9 bits and passes; m = 15 gives 225, which has 8 and fails.
    return bits > 8u * n;
}

// A random lossless mode: M letters in up to 40 runs anywhere in the codes 33 to 255, the runs
// in random order, K the fewest letters that carry N bytes (or one more).
ModeDef randomMode(unsigned index, std::mt19937& random) {
    for (;;) {
        // About one draw in three allows groups of up to 40 bytes, the others stay at 8 or below.
        const unsigned n = 1 + pick(random, pick(random, 3) == 0 ? 40 : 8);
        const unsigned m = 2 + pick(random, 222);
        // With at most 223 letters, each one carries less than a byte, so no K below N can work
        // and the search may start at N.
        unsigned k = n;
        while (k <= 79 && !lossless(n, k, m)) ++k;
        // A group must fit on a line of 79 letters, otherwise encodeFiles would work out 0 bytes
        // per line. For example, n = 40 with m = 2 needs 320 letters and is drawn again.
        if (k > 79) continue;
        if (k < 79 && random() % 3 == 0) ++k;
        // Each run needs a letter, so there are at most m runs. The runs - 1 gaps between them
        // must also fit into the 223 - m unused codes, which gives the limit 224 - m.
        const unsigned runs = 1 + pick(random, std::min(40u, std::min(m, 224 - m)));
        std::vector<unsigned> lengths(runs, 1);
        for (unsigned left = m - runs; left > 0; --left) ++lengths[pick(random, runs)];
        std::vector<unsigned> gaps(runs + 1, 0);  // before each run, and after the last
        // At least one unused code separates neighbouring runs, so that two runs never join into
        // one.
        for (unsigned i = 1; i < runs; ++i) gaps[i] = 1;
        // The limit on runs keeps this unsigned difference from wrapping below 0. Lengths and gaps
        // then add up to 223, so the last run ends at code 255 at the latest.
        for (unsigned left = 223 - m - (runs - 1); left > 0; --left) ++gaps[pick(random, runs + 1)];
        std::vector<std::string> pairs;
        unsigned code = 33;
        for (unsigned i = 0; i < runs; ++i) {
            code += gaps[i];
            // A run of 3 from code 33 becomes the pair "!#". A run of one letter gives the same
            // character twice.
            pairs.push_back({static_cast<char>(code), static_cast<char>(code + lengths[i] - 1)});
            code += lengths[i];
        }
        // Whole pairs change places, so the first and last character of a run stay together.
        std::shuffle(pairs.begin(), pairs.end(), random);
        std::string range;
        for (const std::string& p : pairs) range += p;
        return {std::string("random").append(std::to_string(index)), n, k, m, range};
    }
}

// The random modes go after the shipped text, so one definitions file serves both kinds of -c
// name. Each mode takes two lines: its name, then N, K, M and the range.
std::string definitionsWith(const std::vector<ModeDef>& modes) {
    std::string text = shippedDefinitions();
    text.append("\n; random modes of the round-trip test\n");
    for (const ModeDef& mode : modes) {
        text.append(mode.name).append("\n").append(std::to_string(mode.n)).append(" ").append(std::to_string(mode.k));
        text.append(" ").append(std::to_string(mode.m)).append(" ").append(mode.range).append("\n");
    }
    return text;
}

// The original bytes are kept beside the encoded text for the final comparison. sections[i] holds
// section number i + 1.
struct EncodedFile {
    std::string name;
    std::string bytes;
    std::vector<std::string> sections;
};

// One section of one file, as placed into an input.
struct Piece {
    // Index into the vector of encoded files that goes with the inputs.
    std::size_t file;
    std::size_t number;  // from 1
};

// Sizes around the group and line boundaries, and runs of sections that end exactly on a
// section boundary or one byte after it.
std::vector<EncodedFile> encodeFiles(const ModeDef& mode, const std::string& definitions, std::mt19937& random) {
    // Only whole groups go on a line. With 3 bytes in 4 letters, 79 / 4 gives 19 groups, so a line
    // carries 57 bytes.
    const std::size_t lineBytes = (79 / mode.k) * mode.n;
    struct Plan {
        std::size_t size;
        unsigned lines;  // -s, 0 for none
    };
    // With 57 bytes to a line, 6 * 57 bytes at 3 lines per section fill two sections exactly, and
    // one byte more opens a third. The empty file is tried both with and without -s.
    std::vector<Plan> plans = {{0, 0},
                               {1, 0},
                               {mode.n, 0},
                               {mode.n + 1, 0},
                               {lineBytes - 1, 0},
                               {lineBytes, 0},
                               {lineBytes + 1, 0},
                               {0, 1},
                               {lineBytes, 1},
                               {lineBytes + 1, 1},
                               {3 * lineBytes - 1, 1},
                               {6 * lineBytes, 3},
                               {6 * lineBytes + 1, 3},
                               {5000 + random() % 20000, 0}};
    // With one byte per group, this size would be 0, which is already in the list.
    if (mode.n > 1) plans.push_back({mode.n - 1, 0});
    // The random part adds at most lineBytes - 1, so the size stays within the 151st line, and one
    // line per section takes the section numbers to three digits.
    plans.push_back({150 * lineBytes + 1 + random() % lineBytes, 1});  // 151 sections
    const std::size_t some = 5000 + random() % 20000;
    // The file's line count is divided by 2 to 7, and the added 1 keeps -s from being 0. For 5700
    // bytes at 57 per line and a divisor of 4, that is 100 / 4 + 1 = 26 lines, so four sections.
    plans.push_back({some, static_cast<unsigned>((some + lineBytes - 1) / lineBytes / (2 + random() % 6) + 1)});
    std::vector<EncodedFile> files;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        EncodedFile f;
        // Every file needs its own name, since all are decoded into one directory and their report
        // lines are found by name.
        f.name = std::string("T").append(std::to_string(100 + i)).append(".BIN");
        f.bytes = kqtest::randomBytes(plans[i].size, static_cast<unsigned>(random()));
        std::vector<std::string> options = {"-c", mode.name};
        if (plans[i].lines != 0) {
            options.push_back("-s");
            options.push_back(std::to_string(plans[i].lines));
        }
        f.sections = encodeSections(f.name, f.bytes, options, definitions);
        files.push_back(std::move(f));
    }
    return files;
}

// The report line of a file proved at once, or after the read-back with its percentages.
bool reportLineIs(const std::string& out, const std::string& name, bool inOrder) {
    const std::string start = reportStart(name);
    const std::size_t at = out.find(start);
    if (at == std::string::npos) return false;
    const std::size_t end = out.find("\n", at);
    const std::string verdict = out.substr(at + start.size(), end - at - start.size());
    // The verdict must match exactly: the blank in "OK " appears only after a read-back, where it
    // covers the third column of the percentage.
    if (inOrder) return verdict == "OK";
    // " 0%", then any redrawn percentages "\b\b\b" and two columns and "%", then "\b\b\bOK ".
    const std::string first = " 0%";
    const std::string last = "\b\b\bOK ";
    // The length test comes first because the subtractions here and below would wrap on a shorter
    // verdict, and it keeps the two fixed parts from overlapping.
    if (verdict.size() < first.size() + last.size() || verdict.compare(0, first.size(), first) != 0 ||
        verdict.compare(verdict.size() - last.size(), last.size(), last) != 0) {
        return false;
    }
    const std::string middle = verdict.substr(first.size(), verdict.size() - first.size() - last.size());
    // Each redraw takes 6 bytes: three backspaces, two columns and "%". After " 0%", the redraws "
    // 5%" and "42%" make a middle of 12 bytes.
    if (middle.size() % 6 != 0) return false;
    for (std::size_t i = 0; i < middle.size(); i += 6) {
        const char tens = middle[i + 3];
        const char units = middle[i + 4];
        // The tens column is blank or 1 to 9, so "05%" is refused. Whether the percentages rise is
        // not checked.
        if (middle.compare(i, 3, "\b\b\b") != 0 || (tens != ' ' && (tens < '1' || tens > '9')) || units < '0' || units > '9' ||
            middle[i + 5] != '%') {
            return false;
        }
    }
    return true;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Decodes the inputs in a fresh directory and checks every file, its verdict and the console.
void decodeAndCheck(const std::string& title, const std::vector<EncodedFile>& files, const std::vector<std::vector<Piece>>& inputs,
                    std::mt19937& random, bool mail) {
    SCOPED_TRACE(title);
    kqtest::ScratchDir dir;
    // For each file, its section numbers in the order they are placed, counted across all inputs.
    // This later decides which verdict the file must get.
    std::vector<std::vector<std::size_t>> order(files.size());
    std::size_t sections = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::string text;
        for (const Piece& p : inputs[i]) {
            std::string section = files[p.file].sections[p.number - 1];
            if (mail) {
                // The mail text has at least one line and ends with a line end, so the section, or
                // the "> " before it, starts on a fresh line.
                text.append(mailText(1 + random() % 8, static_cast<unsigned>(random())));
                if (random() % 3 == 0) text.append("> ");
                if (random() % 4 == 0) section = withLineEnds(section, "\n");
            }
            text.append(section);
            order[p.file].push_back(p.number);
            ++sections;
        }
        if (mail) text.append(mailText(3, static_cast<unsigned>(random())));
        // Numbering from 10 keeps the names at two digits, so name order agrees with the index
        // order in which the expected order was recorded.
        kqtest::writeFile(dir / std::string("in").append(std::to_string(10 + i)).append(".txt"), text);
    }
    const kqtest::RunResult run = decode(dir.path(), {"in*.txt"});
    ASSERT_FALSE(run.timedOut);
    const std::string out = afterBanner(run.out);
    EXPECT_EQ(count(out, "\rDone!\n"), sections);
    for (const char* bad : {"CRC check failed", "An I/O error occured", "WARNING", "Invalid KQE mode", "Permission denied", "Unable to read",
                            "unknown format", "CRC error", "not found"}) {
        EXPECT_EQ(out.find(bad), std::string::npos) << bad;
    }
    EXPECT_EQ(count(out, "File: "), files.size());
    for (std::size_t f = 0; f < files.size(); ++f) {
        // Only the file's own sequence counts. Sections of other files in between do not matter,
        // and a file of one section is in order even in a shuffled input.
        std::vector<std::size_t> inOrder(files[f].sections.size());
        for (std::size_t n = 0; n < inOrder.size(); ++n) inOrder[n] = n + 1;
        EXPECT_TRUE(reportLineIs(out, files[f].name, order[f] == inOrder)) << files[f].name << "\n" << visible(out.substr(out.find("File: ")));
        // Compared inside EXPECT_TRUE so that a failure prints the name and not the whole
        // contents, as EXPECT_EQ would.
        EXPECT_TRUE(readFile(dir / files[f].name) == files[f].bytes) << files[f].name << " differs";
    }
}

// Encodes the files once and decodes the same sections in several arrangements. The one generator
// runs through all steps, so a failure can be repeated from the seed.
void roundTripsOfMode(const ModeDef& mode, const std::string& definitions, unsigned seed) {
    SCOPED_TRACE(std::string("mode ").append(mode.name).append(" ").append(std::to_string(mode.n)).append("/").append(std::to_string(mode.k))
                     .append("/").append(std::to_string(mode.m)));
    std::mt19937 random(seed);
    const std::vector<EncodedFile> files = encodeFiles(mode, definitions, random);
    std::vector<Piece> inOrder, reversed;
    for (std::size_t f = 0; f < files.size(); ++f) {
        for (std::size_t n = 1; n <= files[f].sections.size(); ++n) inOrder.push_back({f, n});
        // The files keep their places and only the sections within each are turned round. The
        // unsigned counter stops at 0, below the smallest section number.
        for (std::size_t n = files[f].sections.size(); n >= 1; --n) reversed.push_back({f, n});
    }
    decodeAndCheck("in file order", files, {inOrder}, random, false);
    decodeAndCheck("each file's sections reversed", files, {reversed}, random, false);
    std::vector<Piece> shuffled = inOrder;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    decodeAndCheck("shuffled", files, {shuffled}, random, false);
    std::vector<std::vector<Piece>> spread(4);
    // Pieces keep their shuffled order within an input. An input that gets none is still written,
    // holding only mail text.
    for (const Piece& p : shuffled) spread[random() % spread.size()].push_back(p);
    decodeAndCheck("shuffled over four inputs, in mail text", files, spread, random, true);
    decodeAndCheck("in file order, in mail text", files, {inOrder}, random, true);
}

TEST(DecoderRoundTrip, EveryShippedMode) {
    const std::string definitions = shippedDefinitions();
    unsigned seed = 1;
    for (const kq::ShippedMode& mode : kq::shippedModes) {
        roundTripsOfMode({std::string(mode.name), mode.mode.groupBytes, mode.mode.groupLetters, mode.mode.letterCount,
                          std::string(mode.rangeText)},
                         definitions, seed++);
    }
}

TEST(DecoderRoundTrip, RandomLosslessModes) {
    // A fixed seed, so that a failing mode can be drawn again.
    std::mt19937 random(20261222);
    std::vector<ModeDef> modes;
    for (unsigned i = 0; i < 8; ++i) modes.push_back(randomMode(i, random));
    const std::string definitions = definitionsWith(modes);
    unsigned seed = 100;
    for (const ModeDef& mode : modes) roundTripsOfMode(mode, definitions, seed++);
}

// Files of a few MiB, in one section and in many, and a file of 999 sections (the encoder's
// most), in order and out of order.
TEST(DecoderRoundTrip, FilesOfSeveralMiBAndTheMostSections) {
    std::mt19937 random(7);
    // The mode has its own generator, so changes to the file list or the byte draws below do not
    // alter it.
    std::mt19937 modeRandom(99);
    // Index 0 gives it the name "random0", which the table below uses.
    const ModeDef wide = randomMode(0, modeRandom);
    const std::string definitions = definitionsWith({wide});
    struct Big {
        const char* mode;
        std::size_t size;
        const char* lines;
    };
    // Lines of 57 bytes make 55189 lines of the first file, so 12 sections at 5000 lines each. The
    // last file fills 998 lines and puts one byte on another, giving 999 sections of one line.
    const Big bigs[] = {{"default", 3u << 20, "5000"}, {"default", (3u << 20) + 1, nullptr}, {"random0", (2u << 20) + 7, "3000"},
                        {"ascii94", 2u << 20, "2000"},   {"default", 998 * 57 + 1, "1"}};
    std::vector<EncodedFile> files;
    for (const Big& b : bigs) {
        EncodedFile f;
        f.name = std::string("BIG").append(std::to_string(files.size())).append(".DAT");
        f.bytes = kqtest::randomBytes(b.size, static_cast<unsigned>(random()));
        std::vector<std::string> options = {"-c", b.mode};
        if (b.lines != nullptr) {
            options.push_back("-s");
            options.push_back(b.lines);
        }
        f.sections = encodeSections(f.name, f.bytes, options, definitions);
        files.push_back(std::move(f));
    }
    // These checks go by position in the table above, so reordering it means changing the indices.
    // They make sure the files really have the section counts this test is about.
    EXPECT_GT(files[0].sections.size(), 10u);
    EXPECT_EQ(files[1].sections.size(), 1u);
    EXPECT_EQ(files[4].sections.size(), 999u);
    std::vector<Piece> inOrder;
    for (std::size_t f = 0; f < files.size(); ++f) {
        for (std::size_t n = 1; n <= files[f].sections.size(); ++n) inOrder.push_back({f, n});
    }
    decodeAndCheck("in file order", files, {inOrder}, random, false);
    std::vector<Piece> shuffled = inOrder;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    decodeAndCheck("shuffled, in mail text", files, {shuffled}, random, true);
}

}  // namespace
}  // namespace kqdec

// SPDX-License-Identifier: MIT
// Every mode of the shipped config/KQENCODE.CFG loads in kqencode, and the sections it writes
// decode back to the source through the format library's GroupDecoder, read from the
// section's own mode block as a decoder reads it; the library's table of the shipped modes is
// that file's list.
#include <gtest/gtest.h>

#include <sstream>

#include "encoder_e2e.h"
#include "kq/alphabet.h"
#include "kq/mode.h"
#include "kq/detail/group_codec.h"
#include "section_model.h"

namespace {

using enctest::EncoderSetup;

// The mode names of a definitions file: the lines that are neither comments nor empty and
// whose next line begins with a number.
std::vector<std::string> modeNames(const std::string& text) {
    // Lines are split at LF and a CR before it is dropped, so LF and CR LF files give the same
    // names.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::vector<std::string> names;
    // The bound i + 1 < lines.size() keeps the look at the next line in range, and an empty text
    // gives no names.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        const char next = lines[i + 1].empty() ? ' ' : lines[i + 1][0];
        // A number may also start with "$" (hexadecimal) or "+", so a definition such as "$3 +$4
        // $40 ..." still marks the line above it as a name.
        if ((next >= '0' && next <= '9') || next == '$' || next == '+') names.push_back(line);
    }
    return names;
}

struct Decoded {
    kq::Mode mode;
    std::string pairs;
    std::string bytes;
};

// The least significant letter comes first, so the loop runs from the end: "PE" gives 4, then 4 *
// 16 + 15 = 79. Eight letters fill the 32 bits exactly.
std::uint32_t letterValue(std::string_view text) {
    std::uint32_t value = 0;
    for (std::size_t i = text.size(); i-- > 0;) value = (value << 4) | static_cast<std::uint32_t>(text[i] - 'A');
    return value;
}

// Reads one section file as a decoder would: the mode block's pairs up to the first
// descending one, then the data letters group by group, clipped at the section's size.
Decoded decodeSection(const std::string& text) {
    Decoded d;
    const std::size_t headerLine = text.find("\r\n") + 2;
    // The second line starts with 62 header letters, and the mode block follows them directly: two
    // letters for N, two for K, then the pairs.
    const std::string header = text.substr(headerLine, 62);
    const std::size_t modeAt = headerLine + 62;
    d.mode.groupBytes = static_cast<std::uint16_t>(letterValue(text.substr(modeAt, 2)));
    d.mode.groupLetters = static_cast<std::uint16_t>(letterValue(text.substr(modeAt + 2, 2)));
    kq::DigitTable table;
    kq::clearDigitTable(table);
    std::size_t at = modeAt + 4;
    // The pairs carry no count, so the closing descending pair "TN" is what stops this loop; it is
    // not added to d.pairs.
    while (kq::addDigitPair(table, static_cast<std::uint8_t>(text[at]), static_cast<std::uint8_t>(text[at + 1]))) {
        d.pairs.append(text, at, 2);
        at += 2;
    }
    // The section does not store the letter count, so it comes from the pairs: AZaz09++-- gives 26
    // + 26 + 10 + 1 + 1 = 64.
    d.mode.letterCount = table.letterCount;
    const kq::GroupDecoder decoder(d.mode, table);
    const std::size_t dataStart = text.find("\r\n", at) + 2;
    const std::size_t dataEnd = text.rfind("\r\nKQencode END\r\n");
    std::string letters;
    for (std::size_t i = dataStart; i < dataEnd; ++i)
        if (text[i] != '\r' && text[i] != '\n') letters.push_back(text[i]);
    // The section's size in bytes is the eight letters at offset 27 of the header.
    const std::uint32_t size = letterValue(header.substr(27, 8));
    std::vector<std::uint8_t> group(kq::maxGroupBytes);
    for (std::size_t g = 0; g + d.mode.groupLetters <= letters.size(); g += d.mode.groupLetters) {
        decoder.decodeGroup(reinterpret_cast<const std::uint8_t*>(letters.data() + g), group.data());
        d.bytes.append(group.begin(), group.begin() + d.mode.groupBytes);
    }
    // The last group decodes to a full N bytes. The min lets this only shorten the result, so
    // missing data is not hidden behind added zeros.
    d.bytes.resize(std::min<std::size_t>(d.bytes.size(), size));
    return d;
}

// kq::shippedModes holds the file's modes, in its order, with the numbers and pairs of each
// definition (all of the shipped ones stand on the line after the name).
TEST(ShippedModes, TheLibrarysTableIsTheFile) {
    const std::string cfg = kqtest::readFile(kqtest::shippedConfigPath());
    std::vector<std::string> lines;
    std::istringstream in(cfg);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const std::vector<std::string> names = modeNames(cfg);
    ASSERT_EQ(names.size(), kq::shippedModes.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const kq::ShippedMode& m = kq::shippedModes[i];
        EXPECT_EQ(names[i], m.name);
        const auto at = std::find(lines.begin(), lines.end(), names[i]);
        ASSERT_NE(at, lines.end());
        std::istringstream definition(*(at + 1));
        unsigned n = 0, k = 0, letters = 0;
        std::string range;
        definition >> n >> k >> letters >> range;
        EXPECT_EQ(kq::Mode(static_cast<std::uint16_t>(n), static_cast<std::uint16_t>(k), letters), m.mode) << m.name;
        EXPECT_EQ(range, m.rangeText) << m.name;
    }
    EXPECT_EQ(kq::shippedMode("base85"), &kq::shippedModes[2]);
    EXPECT_EQ(kq::shippedMode("none"), nullptr);
    EXPECT_EQ(kq::defaultMode.name, "default");
}

TEST(ShippedModes, EveryModeLoadsAndRoundTrips) {
    const std::string cfg = kqtest::readFile(kqtest::shippedConfigPath());
    const std::vector<std::string> names = modeNames(cfg);

    const std::string data = kqtest::randomBytes(3001, 77);
    for (const std::string& name : names) {
        for (const std::string lines : {"", "3"}) {
            SCOPED_TRACE(testing::Message() << name << " -s " << lines);
            EncoderSetup setup(cfg, enctest::Names::shortOnly);
            kqtest::writeFile(setup.inWork("source.bin"), data);
            std::vector<std::string> args = {"-c", name};
            if (!lines.empty()) args.insert(args.end(), {"-s", lines});
            args.push_back("source.bin");
            kqtest::RunOptions options;
            options.env["KQ_TICK_STEP"] = "65536";
            const auto result = setup.run(args, options);
            ASSERT_EQ(enctest::afterBanner(result.out), "\rDone!\n");

            std::string rebuilt;
            kq::Mode mode;
            std::string pairs;
            for (const std::string& file : kqtest::listDir(setup.work())) {
                if (file == "source.bin") continue;
                const Decoded d = decodeSection(kqtest::readFile(setup.inWork(file)));
                rebuilt += d.bytes;
                mode = d.mode;
                pairs = d.pairs;
            }
            EXPECT_EQ(rebuilt == data, true) << "the sections decode to the source";
            const kq::ShippedMode* shipped = kq::shippedMode(name);
            ASSERT_NE(shipped, nullptr) << name << " is not in the library's table";
            EXPECT_EQ(mode, shipped->mode);
            EXPECT_EQ(pairs, shipped->rangeText);
            const auto expected = model::encodeRun("SOURCE.BIN", "SOURCE", data, {mode.groupBytes, mode.groupLetters, pairs},
                                                   lines.empty() ? 2147483647 : 3);
            for (const auto& f : expected)
                EXPECT_EQ(kqtest::readFile(setup.inWork(f.fileName)) == f.text, true) << f.fileName << " differs from the model";
        }
    }
}

}  // namespace

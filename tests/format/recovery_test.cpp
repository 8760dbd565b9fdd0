// SPDX-License-Identifier: MIT
// The recovery code and its header: every pattern of up to R lost pieces (data or recovery)
// comes back from the rest, over random files, shapes and stripes; more than R cannot; the
// header block reads back what was written, and what no encoder writes is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "kq/detail/gf16.h"
#include "kq/memory_stream.h"
#include "kq/detail/recovery.h"
#include "test_support.h"

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::uint32_t crcOf(const std::string& bytes) {
    return ~kq::updateCrc(kq::crcStart, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

struct Made {
    kq::MemoryStream pieces;
    kq::RecoveryCrcs crcs;
};

Made make(const std::string& file, const kq::RecoveryShape& shape, std::size_t budget) {
    Made made;
    kq::MemoryStream source(bytesOf(file));
    kq::PartRunner oneThread;
    EXPECT_TRUE(kq::makeRecoveryData(source, shape, made.pieces, made.crcs, oneThread, budget));
    return made;
}

// The worked example of docs/recovery.md: two sections of two bytes and one recovery piece.
TEST(RecoveryCode, TheWorkedExample) {
    EXPECT_EQ(kq::recoveryCoefficient(2, 0, 0), 0x8805);  // 1 / (2 + 0): 2 * 0x8805 = 0x1100A = 1 mod 0x1100B
    EXPECT_EQ(kq::gf16::multiply(kq::recoveryCoefficient(2, 0, 1), 3), 1);  // 1 / (2 + 1)
    EXPECT_EQ(kq::recoveryCoefficient(2, 0, 1), 0xF006);
    const std::string file("\x01\x00\x02\x00", 4);  // words 1 and 2
    Made made = make(file, {2, 1, 2, 4}, kq::recoveryStripeBudget);
    // 0x8805 * 1 + 0xF006 * 2 = 0x8805 ^ (0x1E00C ^ 0x1100B) = 0x8805 ^ 0xF007 = 0x7802
    EXPECT_EQ(made.pieces.bytes(), (std::vector<std::uint8_t>{0x02, 0x78}));
}

// Property: for random files, section counts, sizes and R, every way of losing up to R of the
// k + R pieces leaves enough to rebuild the data sections lost, byte for byte, with the file's
// CRC; narrow budgets cut many stripes, odd sizes leave a byte of padding.
TEST(RecoveryCode, AnyRLostPiecesComeBack) {
    std::mt19937 random(2718);
    const auto pick = [&random](std::uint32_t n) { return static_cast<unsigned>(random() % n); };
    for (int round = 0; round < 60; ++round) {
        const unsigned k = 1 + pick(12);
        const unsigned r = 1 + pick(k);
        const std::int64_t full = 1 + pick(300);
        const std::int64_t size = k == 1 ? full : (k - 1) * full + 1 + pick(static_cast<std::uint32_t>(full));
        const kq::RecoveryShape shape{k, r, full, size};
        const std::size_t budget = round % 3 == 0 ? kq::recoveryStripeBudget : 4 + pick(64);
        SCOPED_TRACE("k " + std::to_string(k) + " R " + std::to_string(r) + " full " + std::to_string(full) + " size " +
                     std::to_string(size) + " budget " + std::to_string(budget));
        const std::string file = kqtest::randomBytes(static_cast<std::size_t>(size), static_cast<unsigned>(round));
        Made made = make(file, shape, budget);
        EXPECT_EQ(made.crcs.file, crcOf(file));
        for (unsigned j = 0; j < r; ++j) {
            const auto p = static_cast<std::size_t>(shape.piece());
            const std::string piece(made.pieces.bytes().begin() + static_cast<std::ptrdiff_t>(j * p),
                                    made.pieces.bytes().begin() + static_cast<std::ptrdiff_t>((j + 1) * p));
            EXPECT_EQ(made.crcs.data[j], crcOf(piece));
        }
        for (int pattern = 0; pattern < 8; ++pattern) {
            // Lose up to R of all k + R pieces.
            std::vector<unsigned> all(k + r);
            for (unsigned i = 0; i < k + r; ++i) all[i] = i;
            std::shuffle(all.begin(), all.end(), random);
            all.resize(pick(r + 1));
            std::vector<unsigned> lost;
            std::vector<bool> recoveryLost(r, false);
            for (const unsigned i : all) {
                if (i < k) {
                    lost.push_back(i);
                } else {
                    recoveryLost[i - k] = true;
                }
            }
            std::vector<kq::RecoveryPiece> pieces;
            for (unsigned j = 0; j < r; ++j) {
                if (!recoveryLost[j]) pieces.push_back({j, &made.pieces, std::int64_t{j} * shape.piece()});
            }
            std::shuffle(pieces.begin(), pieces.end(), random);
            // The lost sections are zero bytes in the file, and the rebuilt ones land past it.
            std::string damaged = file;
            for (const unsigned i : lost) {
                std::fill_n(damaged.begin() + shape.offsetOf(i), shape.sizeOf(i), '\0');
            }
            kq::MemoryStream in(bytesOf(damaged));
            kq::MemoryStream out;
            kq::PartRunner oneThread;
            const kq::RebuildOutcome rebuilt = kq::rebuildData(in, shape, lost, pieces, out, 8, oneThread, budget);
            ASSERT_TRUE(rebuilt.read);
            EXPECT_EQ(rebuilt.fileCrc, crcOf(file));
            for (std::size_t b = 0; b < lost.size(); ++b) {
                const auto at = static_cast<std::size_t>(8 + static_cast<std::int64_t>(b) * shape.piece());
                const std::string got(out.bytes().begin() + static_cast<std::ptrdiff_t>(at),
                                      out.bytes().begin() + static_cast<std::ptrdiff_t>(at + static_cast<std::size_t>(shape.sizeOf(lost[b]))));
                EXPECT_EQ(got, file.substr(static_cast<std::size_t>(shape.offsetOf(lost[b])), static_cast<std::size_t>(shape.sizeOf(lost[b]))))
                    << "section " << lost[b];
            }
        }
    }
}

TEST(RecoveryCode, MoreLostThanPiecesOrPiecesOfAnotherFile) {
    const kq::RecoveryShape shape{5, 2, 40, 190};
    const std::string file = kqtest::randomBytes(190, 3);
    Made made = make(file, shape, kq::recoveryStripeBudget);
    kq::MemoryStream in(bytesOf(file));
    kq::MemoryStream out;
    kq::PartRunner oneThread;
    const std::vector<kq::RecoveryPiece> both{{0, &made.pieces, 0}, {1, &made.pieces, shape.piece()}};
    const std::vector<unsigned> three{0, 2, 4};
    EXPECT_FALSE(kq::rebuildData(in, shape, three, both, out, 0, oneThread).read);
    EXPECT_TRUE(out.bytes().empty());
    // Pieces of another file of the same shape rebuild something, but its CRC says it is not this file.
    std::string other = file;
    other[100] ^= 1;
    Made otherMade = make(other, shape, kq::recoveryStripeBudget);
    const std::vector<kq::RecoveryPiece> foreign{{0, &otherMade.pieces, 0}};
    const std::vector<unsigned> one{1};
    const kq::RebuildOutcome rebuilt = kq::rebuildData(in, shape, one, foreign, out, 0, oneThread);
    EXPECT_TRUE(rebuilt.read);
    EXPECT_NE(rebuilt.fileCrc, crcOf(file));
}

TEST(RecoveryHeader, BlockReadsBackAndWhatNoEncoderWritesIsRefused) {
    kq::RecoveryHeader h;
    h.headerCrc = 0xDEADBEEF;
    h.dataCrc = 0x12345678;
    h.sectionCount = 100;
    h.index = 7;
    h.recoveryCount = 10;
    h.fullSize = 2684355;
    h.fileSize = 268435456;
    h.fileCrc = 0xCAFEF00D;
    h.lineLength = 76;
    const kq::RecoveryBlock block = kq::recoveryBlockOf(h);
    kq::RecoveryHeader read;
    ASSERT_TRUE(kq::readRecoveryBlock(block, read));
    EXPECT_EQ(kq::recoveryBlockOf(read), block);
    EXPECT_TRUE(kq::recoveryHeaderPlausible(read));

    struct Case {
        const char* what;
        void (*change)(kq::RecoveryHeader&);
        bool plausible;
    };
    const Case cases[] = {
        {"one section, R 1", [](kq::RecoveryHeader& x) { x.sectionCount = 1, x.recoveryCount = 1, x.index = 1, x.fullSize = x.fileSize = 5; }, true},
        {"an empty file", [](kq::RecoveryHeader& x) { x.sectionCount = 1, x.recoveryCount = 1, x.index = 1, x.fullSize = x.fileSize = 0; }, true},
        {"count 0", [](kq::RecoveryHeader& x) { x.sectionCount = 0; }, false},
        {"count 1000", [](kq::RecoveryHeader& x) { x.sectionCount = 1000, x.fileSize = 999 * x.fullSize + 1; }, false},
        {"R above the count", [](kq::RecoveryHeader& x) { x.recoveryCount = 101; }, false},
        {"R 0", [](kq::RecoveryHeader& x) { x.recoveryCount = 0; }, false},
        {"index 0", [](kq::RecoveryHeader& x) { x.index = 0; }, false},
        {"index above R", [](kq::RecoveryHeader& x) { x.index = 11; }, false},
        {"file too large for the sections", [](kq::RecoveryHeader& x) { x.fileSize = 100 * x.fullSize + 1; }, false},
        {"last section empty", [](kq::RecoveryHeader& x) { x.fileSize = 99 * x.fullSize; }, false},
        {"full size 0", [](kq::RecoveryHeader& x) { x.fullSize = 0; }, false},
        {"file beyond 2^31", [](kq::RecoveryHeader& x) { x.fullSize = 0x7FFFFFFF, x.fileSize = 0x80000000u; }, false},
        {"one section of another size", [](kq::RecoveryHeader& x) { x.sectionCount = 1, x.recoveryCount = 1, x.index = 1, x.fullSize = 4, x.fileSize = 5; }, false},
        {"another code", [](kq::RecoveryHeader& x) { x.code = 'V'; }, false},
        {"another polynomial", [](kq::RecoveryHeader& x) { x.polynomial = 0x1002D; }, false},
    };
    for (const Case& c : cases) {
        kq::RecoveryHeader changed = h;
        c.change(changed);
        EXPECT_EQ(kq::recoveryHeaderPlausible(changed), c.plausible) << c.what;
    }
    // Letters outside "A" to "P" and another kind are no block of this format.
    for (const std::size_t at : {std::size_t{10}, std::size_t{27}, std::size_t{40}, std::size_t{70}}) {
        kq::RecoveryBlock bad = block;
        bad[at] = 'Q';
        EXPECT_FALSE(kq::readRecoveryBlock(bad, read)) << at;
    }
}

TEST(RecoveryHeader, FileNamesSortAfterEveryDataSectionFile) {
    EXPECT_EQ(kq::recoveryFileName("DATA", 1, 10), "DATA.R01");
    EXPECT_EQ(kq::recoveryFileName("DATA", 99, 99), "DATA.R99");
    EXPECT_EQ(kq::recoveryFileName("DATA", 7, 150), "DATA.R007");
    for (const char* data : {"DATA.KQE", "DATA.KQ9", "DATA.K99", "DATA.999"}) {
        EXPECT_LT(std::string(data), kq::recoveryFileName("DATA", 1, 5));
        EXPECT_LT(std::string(data), kq::recoveryFileName("DATA", 1, 500));
    }
}

}  // namespace

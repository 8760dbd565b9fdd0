// SPDX-License-Identifier: MIT
// Recovery data made and rebuilt with the stripe's parts on threads: the same bytes as on one
// thread, whatever the thread count and however narrow the stripes.
#include <gtest/gtest.h>

#include "kq/memory_stream.h"
#include "kq/detail/recovery.h"
#include "kqsys/part_threads.h"
#include "test_support.h"

namespace {

TEST(PartThreads, RecoveryDataAsOnOneThread) {
    const std::string text = kqtest::randomBytes(400000, 77);
    const std::vector<std::uint8_t> file(text.begin(), text.end());
    const kq::RecoveryShape shape{9, 4, 45000, 400000};
    kq::PartRunner oneThread;
    kq::MemoryStream source(file);
    kq::MemoryStream alone;
    kq::RecoveryCrcs crcsAlone;
    ASSERT_TRUE(kq::makeRecoveryData(source, shape, alone, crcsAlone, oneThread));
    for (const unsigned threads : {2u, 7u, 16u}) {
        for (const std::size_t budget : {kq::recoveryStripeBudget, std::size_t{300000}}) {
            sys::PartThreads parts(threads);
            kq::MemoryStream in(file);
            kq::MemoryStream out;
            kq::RecoveryCrcs crcs;
            ASSERT_TRUE(kq::makeRecoveryData(in, shape, out, crcs, parts, budget));
            EXPECT_EQ(out.bytes(), alone.bytes()) << threads << " threads";
            EXPECT_EQ(crcs.data, crcsAlone.data);

            // Three data sections rebuilt from three of the pieces, on the same threads.
            std::vector<std::uint8_t> damaged = file;
            const std::vector<unsigned> lost{0, 4, 8};
            for (const unsigned i : lost) std::fill_n(damaged.begin() + shape.offsetOf(i), shape.sizeOf(i), 0);
            kq::MemoryStream broken(damaged);
            const std::vector<kq::RecoveryPiece> pieces{{3, &out, 3 * shape.piece()}, {1, &out, shape.piece()}, {2, &out, 2 * shape.piece()}};
            kq::MemoryStream rebuilt;
            const kq::RebuildOutcome outcome = kq::rebuildData(broken, shape, lost, pieces, rebuilt, 0, parts, budget);
            ASSERT_TRUE(outcome.read);
            EXPECT_EQ(outcome.fileCrc, crcsAlone.file);
            for (std::size_t b = 0; b < lost.size(); ++b) {
                const auto at = rebuilt.bytes().begin() + static_cast<std::ptrdiff_t>(b) * shape.piece();
                EXPECT_TRUE(std::equal(at, at + shape.sizeOf(lost[b]), file.begin() + shape.offsetOf(lost[b]))) << lost[b];
            }
        }
    }
}

}  // namespace

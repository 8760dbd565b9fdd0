// SPDX-License-Identifier: MIT
// kqencode's memory stays flat in the size of the source: no buffer grows with the file.
#include <gtest/gtest.h>

#include "encoder_e2e.h"

namespace {

// Encodes sparse sources of 1 MiB and 64 MiB and compares the peak resident sizes of the two runs;
// each run must first succeed and leave a full section file, since the peak of a failed run would
// prove nothing.
TEST(EncoderMemory, PeakResidentSizeDoesNotGrowWithTheSource) {
    enctest::EncoderSetup setup("default\n3 4 64 AZaz09++--\n");
    long peak[2] = {0, 0};
    const std::int64_t sizes[2] = {1LL << 20, 64LL << 20};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(kqtest::makeSparseFile(setup.inWork("source.bin"), sizes[i]));
        kqtest::RunOptions options;
        options.output = kqtest::RunOptions::Output::devNull;
        options.env.emplace("KQ_TEST_TERMINAL", "0");
        const kqtest::RunResult run = setup.run({"source.bin"}, options);
        ASSERT_EQ(run.exitCode, 0);
        peak[i] = run.peakRssKiB;
        struct stat st {};
        ASSERT_EQ(::stat(setup.inWork("SOURCE.KQE").c_str(), &st), 0);
        // Four letters for three bytes make 1398101 of 1 MiB, before header and line ends, so a
        // smaller file was cut short.
        EXPECT_GT(st.st_size, sizes[i] * 4 / 3);
        ::unlink(setup.inWork("SOURCE.KQE").c_str());
    }
    RecordProperty("peakKiB1MiB", std::to_string(peak[0]));
    RecordProperty("peakKiB64MiB", std::to_string(peak[1]));
    EXPECT_LT(peak[1] - peak[0], 1024) << "peak resident size " << peak[0] << " KiB for 1 MiB, " << peak[1] << " KiB for 64 MiB";
}

}  // namespace

// SPDX-License-Identifier: MIT
// The parts of a stripe's work (kq::PartRunner) shared out over threads: the caller's and up to
// threads - 1 more, each taking the next part not yet taken. Builds without threads run the
// parts one after another.
#pragma once

#include "kq/detail/recovery.h"

namespace sys {

class PartThreads final : public kq::PartRunner {
public:
    explicit PartThreads(unsigned threads) : threads_(threads < 1 ? 1 : threads) {}
    void run(unsigned parts, const std::function<void(unsigned)>& part) override;

private:
    [[maybe_unused]] unsigned threads_;  // builds without threads have only the caller's
};

}  // namespace sys

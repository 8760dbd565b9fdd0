// SPDX-License-Identifier: MIT
// The page's decoding run (see page_decode.h).
#include "web/page_decode.h"

#include <memory>

#include "decoder/driver.h"
#include "kqsys/console.h"
#include "kqsys/ticks.h"
#include "web/page_input.h"

namespace web {

dec::RunOutcome decodePageInputs(const std::vector<PageInputInfo>& inputs, PageStore& store) {
    // The program's run record, for its console; its directory and streams stay unused. Quoted
    // sections are read into the library's memory (no spool file).
    const auto run = std::make_unique<dec::DecoderRun>();
    run->showProgress = sys::consoleIsTerminal();
    run->progressMark = sys::tickCount();
    // Recovery sections are used without being asked, as by the program; their data wait on
    // disk where the rebuilt files go there.
    PageRecoveryRoom recoveryRoom;
    kq::DecodeOptions options;
    options.kernels = run->kernels;
    if (store.onDisk()) options.recoveryRoom = &recoveryRoom;
    run->decoder = std::make_unique<kq::Decoder>(store, run->events, options);
    sys::consoleWrite("\n" + std::string(dec::versionLine) + "\n\n");
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        run->inputPath = sys::consoleSafe(inputs[i].name);
        PageInput input(static_cast<int>(i), inputs[i].size);
        run->decoder->feed(input);
        dec::noteFailedRead(*run, input);
    }
    run->outcome.noDataFound = !run->decoder->counts().dataFound;
    if (run->outcome.noDataFound) sys::consoleLine("No KQencoded data found");
    dec::printReport(*run);
    return std::move(run->outcome);
}

}  // namespace web

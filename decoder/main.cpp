// SPDX-License-Identifier: MIT
// kqdecode: finds sections in any text files and rebuilds the files they carry.
#include <cstdlib>

#include "decoder/driver.h"
#include "kq/detail/kernels.h"
#include "kqsys/process.h"

int main(int argc, char** argv) {
    sys::ignoreOutputSignals();
    const dec::CommandLine commandLine = dec::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    dec::DecoderRun run;
    run.kernels = kq::kernelsNamed(std::getenv("KQ_KERNELS"));
    return sys::exitCode(dec::runDecoder(run, commandLine).exitStatus());
}

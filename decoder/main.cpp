// SPDX-License-Identifier: MIT
// kqdecode: finds sections in any text files and rebuilds the files they carry.
#include "decoder/driver.h"
#include "kqsys/kernel_choice.h"
#include "kqsys/process.h"

int main(int argc, char** argv) {
    sys::ignoreOutputSignals();
    const dec::CommandLine commandLine = dec::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    dec::DecoderRun run;
    run.kernels = sys::programKernels();
    return sys::exitCode(dec::runDecoder(run, commandLine).exitStatus());
}

// SPDX-License-Identifier: MIT
// kqencode: cuts a file into self-describing text sections, one section file each.
#include "encoder/recovery_files.h"
#include "encoder/section_files.h"
#include "encoder/start_up.h"
#include "kqsys/kernel_choice.h"
#include "kqsys/process.h"

int main(int argc, char** argv) {
    sys::ignoreOutputSignals();
    const enc::CommandLine commandLine = enc::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    enc::EncoderRun run;
    run.kernels = sys::programKernels();
    if (const auto ended = enc::startUp(run, commandLine)) return sys::exitCode(*ended);
    if (!enc::writeSections(run)) return sys::exitCode(sys::ExitStatus::failure);
    enc::writeRecoverySections(run);
    return sys::exitCode(enc::finishRun(run));
}

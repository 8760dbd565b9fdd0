// kqencode: cuts a file into self-describing text sections, one section file each.
#include "encoder/section_writer.h"
#include "encoder/start_up.h"
#include "kq/crc32.h"
#include "sys/process.h"

int main(int argc, char** argv) {
    sys::ignoreOutputSignals();
    kq::buildCrcTable();
    const enc::CommandLine commandLine = enc::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    enc::EncoderRun run;
    if (const auto ended = enc::startUp(run, commandLine)) return sys::exitCode(*ended);
    if (!enc::writeSections(run, commandLine.options)) return sys::exitCode(sys::ExitStatus::failure);
    return sys::exitCode(enc::finishRun(run));
}

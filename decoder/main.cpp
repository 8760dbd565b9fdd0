// kqdecode: finds sections in any text files and rebuilds the files they carry.
#include "decoder/driver.h"
#include "kq/crc32.h"
#include "sys/process.h"

int main(int argc, char** argv) {
    sys::ignoreOutputSignals();
    kq::buildCrcTable();
    const dec::CommandLine commandLine = dec::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    dec::DecoderRun run;
    return sys::exitCode(dec::runDecoder(run, commandLine).exitStatus());
}

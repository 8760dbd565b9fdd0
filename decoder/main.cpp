// kqdecode: finds sections in any text files and rebuilds the files they carry.
#include <string>
#include <vector>

#include "decoder/driver.h"
#include "kq/crc32.h"
#include "sys/process.h"
#include "sys/ticks.h"

int main(int argc, char** argv) {
    sys::ignoreOutputSignals();
    kq::buildCrcTable();
    dec::DecoderRun run;
    run.progressMark = sys::tickCount();
    dec::runDecoder(run, std::vector<std::string>(argv + 1, argv + argc));
    return 0;
}

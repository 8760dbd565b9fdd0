// kqdecode: finds sections in any text files and rebuilds the files they carry.
#include <cstdlib>
#include <string>
#include <vector>

#include "decoder/driver.h"
#include "kq/kernels.h"
#include "sys/process.h"
#include "sys/ticks.h"

int main(int argc, char** argv) {
    sys::ignoreOutputSignals();
    dec::DecoderRun run;
    run.kernels = kq::kernelsNamed(std::getenv("KQ_KERNELS"));
    run.progressMark = sys::tickCount();
    dec::runDecoder(run, std::vector<std::string>(argv + 1, argv + argc));
    return 0;
}

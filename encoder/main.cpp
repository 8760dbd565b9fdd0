// kqencode: cuts a file into self-describing text sections, one section file each.
#include <cstdlib>
#include <string>
#include <vector>

#include "encoder/section_writer.h"
#include "encoder/start_up.h"
#include "kq/kernels.h"
#include "sys/process.h"
#include "sys/ticks.h"

int main(int argc, char** argv) {
    sys::ignoreOutputSignals();
    enc::EncoderRun run;
    run.kernels = kq::kernelsNamed(std::getenv("KQ_KERNELS"));
    run.progressMark = sys::tickCount();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (enc::startUp(run, arguments) && enc::writeSections(run)) enc::finishRun(run);
    return 0;
}

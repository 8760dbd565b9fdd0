// kqencode: cuts a file into self-describing text sections, one section file each.
#include <string>
#include <vector>

#include "encoder/section_writer.h"
#include "encoder/start_up.h"
#include "kq/crc32.h"
#include "sys/process.h"
#include "sys/ticks.h"

int main(int argc, char** argv) {
    sys::ignoreOutputSignals();
    kq::buildCrcTable();
    enc::EncoderRun run;
    run.progressMark = sys::tickCount();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (enc::startUp(run, arguments) && enc::writeSections(run)) enc::finishRun(run);
    return 0;
}

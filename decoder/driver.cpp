// The decoder's driver (see driver.h).
#include "decoder/driver.h"

#include "decoder/file_registry.h"
#include "decoder/section_decoder.h"
#include "decoder/section_finder.h"
#include "sys/console.h"

namespace dec {

namespace {
constexpr std::string_view banner = "\r\nKQdecode  Version 2.0.0  (C) 2026 The KQencode Project\r\n\r\n";
}

void scanInputFile(DecoderRun& run, const sys::DirectoryMatch& match) {
    run.noMatchingFiles = false;
    run.inputPath = match.path;
    run.inputStream.openRead(run.inputPath);
    run.reReadUntil = -1;
    while (findNextSection(run)) decodeSection(run);
    run.inputStream.close();
    const sys::StreamStatus status = run.inputStream.status();
    if (status != sys::StreamStatus::ok && status != sys::StreamStatus::readPastEnd) {
        sys::consoleLine("Unable to read " + run.inputPath);
    }
}

void runDecoder(DecoderRun& run, const std::vector<std::string>& arguments) {
    sys::consoleWrite(banner);
    if (arguments.empty()) {
        sys::consoleLine(usageLine);
        return;
    }
    for (const std::string& pattern : arguments) {
        for (const sys::DirectoryMatch& match : sys::findMatches(pattern)) scanInputFile(run, match);
    }
    if (run.noMatchingFiles) {
        sys::consoleLine("No matching files found");
    } else if (run.noDataFound) {
        sys::consoleLine("No KQencoded data found");
    }
    printReport(run);
}

}  // namespace dec

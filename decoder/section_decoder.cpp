// The section decoder (see section_decoder.h).
#include "decoder/section_decoder.h"

#include "decoder/file_registry.h"
#include "format/group_stream.h"
#include "sys/console.h"
#include "sys/ticks.h"

namespace dec {

namespace {

void showProgress(DecoderRun& run) {
    const std::uint16_t now = sys::tickCount();
    if (static_cast<std::uint16_t>(now - run.progressMark) <= 9) return;
    sys::showPercent("\r", run.inputStream.position(), run.inputStream.size());
    run.progressMark = now;
}

enum class Result { done, crcFailed, ioError };

// Decodes the section's data into its rebuilt file. The file is opened if it exists, else
// created, never through a link and never anything but a regular file.
Result writeRebuiltFile(DecoderRun& run, FileRecord& file, bool headerOk, bool& dataOk) {
    const CurrentSection& s = run.section;
    const std::int64_t end = std::int64_t{s.sectionOffset} + s.sectionSize;
    if (end > sys::FileStream::maxPosition) return Result::ioError;  // would reach past 2147483647

    const fmt::GroupDecoder decoder(s.mode, s.digitTable);
    const bool crcData = fmt::dataCheckMethod(s.flags) == 1;
    fmt::DecodeState state{&decoder, crcData, 0xFFFFFFFFu, &file.runningCrc, end};
    sys::FileStream output(32768);
    output.openWrite(s.name);
    if (!output.ok()) output.create(s.name);
    output.seek(s.sectionOffset);
    sys::FileStream& input = run.inputStream;
    while (input.ok() && output.ok() && output.position() < end) {
        showProgress(run);
        fmt::decodeChunk(state, input, output);
    }
    // Only an intact header can say that this section ends the file.
    if (headerOk && s.sectionNumber == s.sectionCount) output.truncate();
    output.close();
    if (!input.ok() || !output.ok()) return Result::ioError;
    dataOk = ~state.sectionCrc == s.sectionCrc || !crcData;
    return dataOk ? Result::done : Result::crcFailed;
}

}  // namespace

bool isModeValid(const fmt::Mode& mode) {
    return mode.groupLetters >= mode.groupBytes && mode.groupBytes != 0 && mode.groupLetters <= 80 &&
           mode.groupBytes <= 80 && mode.letterCount >= 2 && mode.letterCount <= 223;
}

void decodeSection(DecoderRun& run) {
    const CurrentSection& s = run.section;
    if (s.nameHasPath || s.nameIsCharDevice || s.nameHasControl || s.nameIsInput) {
        sys::consoleWrite("Permission denied, section skipped\r\n\r\n");
        return;
    }
    const bool headerOk = !s.headerCheckFailed();
    const Registration registration = registerSection(run.registry, s, headerOk);
    if (!headerOk) sys::consoleLine("WARNING: Header CRC check failed");
    if (!isModeValid(s.mode)) {
        sys::consoleWrite("Invalid KQE mode, section skipped\r\n\r\n");
        return;
    }

    bool dataOk = false;
    const Result result = writeRebuiltFile(run, *registration.file, headerOk, dataOk);
    registration.file->sections[registration.section].crcOk = result == Result::done && headerOk;
    switch (result) {
        case Result::done:
            sys::consoleWrite("\rDone!\r\n\r\n");
            break;
        case Result::crcFailed:
            sys::consoleWrite("\rCRC check failed\r\n\r\n");
            break;
        case Result::ioError:
            sys::consoleWrite("\rAn I/O error occured\r\n\r\n");
            break;
    }
    run.inputStream.resetStatus();
    // Only data that passed both checks proves that the section ended where its size said; a
    // damaged or uncheckable size may have reached over the sections after it. Data lines hold
    // no marker, so searching them again costs a rescan and finds nothing of their own.
    const bool verified = result == Result::done && headerOk && fmt::headerCheckMethod(s.flags) == 1 &&
                          fmt::dataCheckMethod(s.flags) == 1;
    if (!verified) run.inputStream.seek(s.putBackPoint);
}

}  // namespace dec

// The section decoder (see section_decoder.h).
#include "decoder/section_decoder.h"

#include <algorithm>

#include "decoder/file_registry.h"
#include "decoder/marker_search.h"
#include "kq/group_stream.h"
#include "sys/console.h"
#include "sys/ticks.h"

namespace dec {

namespace {

void showProgress(DecoderRun& run) {
    if (sys::percentDue(run.progressMark)) sys::showPercent("\r", run.inputStream.position(), run.inputStream.size());
}

enum class Result { done, crcFailed, ioError };

// Start of the next marker at or after from, or the input's size when there is none; the input
// is left at from. The windows grow from 2 KiB, since the next marker is mostly near.
std::int64_t nextMarkerAfter(DecoderRun& run, std::int64_t from) {
    sys::FileStream& in = run.inputStream;
    const std::string& marker = kq::beginMarker();
    const std::int64_t size = in.size();
    std::int64_t found = size;
    std::int64_t window = 2048;
    for (std::int64_t at = from; at < size; window = std::min<std::int64_t>(2 * window, std::int64_t(run.searchWindow.size()))) {
        const auto length = static_cast<std::size_t>(std::min(size - at, window));
        in.seek(at);
        in.read(std::span(run.searchWindow.data(), length));
        if (!in.ok()) break;
        const std::size_t p = findMarker(std::span<const std::uint8_t>(run.searchWindow.data(), length), 0, marker);
        if (p != noMarker) {
            found = at + static_cast<std::int64_t>(p);
            break;
        }
        if (at + static_cast<std::int64_t>(length) >= size) break;
        at += static_cast<std::int64_t>(length) - static_cast<std::int64_t>(marker.size() - 1);  // windows overlap
    }
    in.resetStatus();
    in.seek(from);
    return found;
}

// Decodes the section's data into its rebuilt file. The file is opened if it exists, else
// created, never through a link and never anything but a regular file.
Result writeRebuiltFile(DecoderRun& run, FileRecord& file, bool headerOk) {
    const CurrentSection& s = run.section;
    const std::int64_t end = std::int64_t{s.sectionOffset} + s.sectionSize;
    if (end > sys::FileStream::maxPosition) return Result::ioError;  // would reach past 2147483647

    const kq::GroupDecoder decoder(s.mode, s.digitTable, run.kernels);
    const bool crcData = kq::dataCheckMethod(s.flags) == 1;
    kq::DecodeState state{&decoder, crcData, 0xFFFFFFFFu, &file.runningCrc, end};
    sys::FileStream& output = run.outputStream;
    output.openWrite(s.name);
    if (!output.ok()) output.create(s.name);
    output.seek(s.sectionOffset);
    sys::FileStream& input = run.inputStream;
    // Text that a section whose data were not verified has read as its data may hold false or
    // cut sections, each of which could claim the rest of the input again: there a section stops
    // at the next marker, so that no text is decoded over and over.
    const std::int64_t dataStart = input.position();
    const std::int64_t limit = dataStart < run.reReadUntil ? nextMarkerAfter(run, dataStart) : -1;
    if (limit >= 0) state.inputEnd = limit;
    bool ranIntoMarker = false;
    while (input.ok() && output.ok() && output.position() < end) {
        if (limit >= 0 && input.position() >= limit) {
            ranIntoMarker = true;  // the data went on into the next section: cut short
            break;
        }
        showProgress(run);
        kq::decodeChunk(state, run.decodeScratch, input, output);
    }
    // Only an intact header can say that this section ends the file.
    if (headerOk && s.sectionNumber == s.sectionCount) output.truncate();
    output.close();
    if (!input.ok() || !output.ok() || ranIntoMarker) return Result::ioError;
    return !crcData || ~state.sectionCrc == s.sectionCrc ? Result::done : Result::crcFailed;
}

}  // namespace

bool isModeValid(const kq::Mode& mode) {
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

    const Result result = writeRebuiltFile(run, *registration.file, headerOk);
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
    const bool verified = result == Result::done && headerOk && kq::headerCheckMethod(s.flags) == 1 &&
                          kq::dataCheckMethod(s.flags) == 1;
    if (!verified) {
        run.reReadUntil = std::max<std::int64_t>(run.reReadUntil, run.inputStream.position());
        run.inputStream.seek(s.putBackPoint);
    }
}

}  // namespace dec

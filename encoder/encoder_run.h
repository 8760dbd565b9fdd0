// The encoder's run-wide state: the loaded mode, the source and the section bookkeeping.
#pragma once

#include <cstdint>
#include <string>

#include "kq/alphabet.h"
#include "kq/group_codec.h"
#include "sys/directory.h"
#include "sys/file_stream.h"

namespace enc {

// A mode as loaded from the definitions file.
struct LoadedMode {
    kq::Mode mode;                // letterCount 0: no mode loaded yet
    std::string rangeText;         // the pairs as read (at most 80 characters)
    std::size_t pairCount = 0;     // rangeText.size() / 2
    kq::LetterTable letterTable;  // digit to letter
    std::string modeBlock;         // groupBytes, groupLetters and the pairs, without "TN"
};

struct EncoderRun {
    LoadedMode mode;
    std::string definitionsPath;
    std::string sourcePath;
    sys::FileStream sourceStream;
    std::string shortName;  // the 8.3 name every section carries
    std::string baseName;   // shortName without its extension: the section files' name
    sys::Directory directory;  // where the section files go: the current directory
    std::uint16_t sectionNumber = 1;
    std::uint16_t sectionCount = 1;
    // The section file being written; its status outlives the close.
    sys::FileStream sectionStream{sys::FileStream::bulkWriteBufferSize};
    std::uint16_t progressMark = 0;        // tick count at the last percentage update
    bool showProgress = false;             // the console is a terminal: percentages are shown
    // A failed section file: its name (removed again by finishRun, since it is incomplete).
    std::string failedSectionName;
    sys::FileIdentity failedSectionIdentity;
    kq::Kernels kernels = kq::bestKernels();  // the road of the group codec and CRC-32
};

}  // namespace enc

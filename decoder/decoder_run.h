// The decoder's run-wide state: the input, the search window, the section found last and
// the registry of rebuilt files.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kq/alphabet.h"
#include "kq/group_codec.h"
#include "kq/group_stream.h"
#include "kq/section_text.h"
#include "sys/file_stream.h"

namespace dec {

// The section that the finder found last, as its header gave it.
struct CurrentSection {
    std::string nameAsRead;  // as it stands in the BEGIN line (the header check covers this)
    std::string name;        // a-z upper-cased: the rebuilt file's name
    bool nameHasPath = false;       // holds "\", "/" or ":"
    bool nameIsCharDevice = false;  // exists here as anything but a regular file
    bool nameHasControl = false;    // holds a character of code 0-31 or 127
    bool nameIsInput = false;       // is the input file being scanned
    std::array<char, kq::headerLength> header{};  // characters as read (kind-specific part for "S" only)
    std::uint16_t flags = 0;
    std::uint16_t headerCheck = 0;
    std::uint16_t computedHeaderCheck = 0;
    std::uint32_t sectionCrc = 0;
    std::uint32_t sectionSize = 0;
    std::uint16_t sectionNumber = 1;
    std::uint16_t sectionCount = 1;
    std::uint32_t sectionOffset = 0;
    std::uint32_t fileCrc = 0;
    kq::Mode mode;
    kq::DigitTable digitTable;
    // Just after the line end of the header line (the end of the input when the header line
    // ran into it): where the search goes on after a section that failed.
    std::int64_t putBackPoint = 0;

    [[nodiscard]] bool headerCheckFailed() const {
        return kq::headerCheckMethod(flags) == 1 && headerCheck != computedHeaderCheck;
    }
};

// One received section of a rebuilt file.
struct SectionRecord {
    std::uint16_t number = 0;
    bool crcOk = false;
    bool headerOk = true;  // its header check passed (or it named none)
    bool dataChecked = false;  // it names CRC-32: its bytes were checked and fed to the running CRC
};

// One rebuilt file.
struct FileRecord {
    std::string name;
    std::uint32_t runningCrc = 0xFFFFFFFFu;   // over the bytes in the order they were decoded
    std::uint32_t expectedCrc = 0xFFFFFFFFu;  // fileCrc of the last section received
    std::uint16_t sectionCount = 0;           // of the first section registered with an intact header
    bool sectionCountFromIntactHeader = false;  // else of the first section registered, until one arrives
    bool lastSectionSeen = false;
    std::vector<SectionRecord> sections;  // in order of arrival
};

// Rebuilt files in order of their first section; the report lists them newest first.
struct FileRegistry {
    std::vector<std::unique_ptr<FileRecord>> files;
};

struct DecoderRun {
    sys::FileStream inputStream{4096};
    // The rebuilt file of the section being decoded, opened anew for each section.
    sys::FileStream outputStream{sys::FileStream::bulkWriteBufferSize};
    std::string inputPath;
    std::vector<std::uint8_t> searchWindow = std::vector<std::uint8_t>(32768);
    bool noMatchingFiles = true;
    bool noDataFound = true;
    CurrentSection section;
    FileRegistry registry;
    std::uint16_t progressMark = 0;
    // The furthest position of the current input that a section whose data were not verified
    // read as its data before the search went back over it; -1 when there is none.
    std::int64_t reReadUntil = -1;
    kq::Kernels kernels = kq::bestKernels();  // the road of the group codec and CRC-32
    kq::DecodeScratch decodeScratch;          // the section decoder's read-ahead and bytes
};

}  // namespace dec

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
#include "kq/section_header.h"
#include "kq/section_text.h"
#include "sys/file_stream.h"
#include "sys/process.h"

namespace dec {

// The section that the finder found last, as its header gave it, with what the decoder
// worked out about its name.
struct CurrentSection : kq::ParsedSection {
    std::string name;               // a-z upper-cased: the rebuilt file's name
    bool nameHasPath = false;       // holds "\\", "/" or ":"
    bool nameIsCharDevice = false;  // exists here as anything but a regular file
    bool nameHasControl = false;    // holds a character of code 0-31 or 127
    bool nameIsInput = false;       // is the input file being scanned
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

// The verdict the report gives a rebuilt file.
enum class Verdict {
    ok,                  // its CRC-32 matches the one its last section carries
    crcError,            // it does not
    lastSectionMissing,  // its last section never arrived, so it cannot be checked
};

// One rebuilt file's line (and lists) in the report, as values.
struct FileVerdict {
    std::string name;
    Verdict verdict = Verdict::ok;
    bool readBack = false;    // the verdict needed the file read back from disk
    bool withLists = false;   // the report lists its missing and corrupted sections
    std::vector<unsigned> missing;    // section numbers never received, ascending
    std::vector<unsigned> corrupted;  // once for each failed copy, ascending
};

// What a run of the decoder did, worked out as data before (or while) it is printed.
struct RunOutcome {
    enum class Kind {
        report,       // inputs were read and the report given
        usage,        // the run ended on the usage line
        information,  // --help or --version
    };
    Kind kind = Kind::report;
    std::vector<FileVerdict> files;               // in the report's order
    std::vector<std::string> unreadInputs;        // full paths of inputs that could not be read
    std::vector<std::string> unmatchedArguments;  // arguments that matched nothing
    bool noMatchingFiles = true;  // no argument matched a file
    bool noDataFound = true;      // no input held a BEGIN marker
    unsigned refusedSections = 0;  // "Permission denied, section skipped"
    unsigned skippedSections = 0;  // "Invalid KQE mode, section skipped"
    unsigned failedSections = 0;   // a CRC check that failed, an I/O error

    // 0 when at least one file was reported, every file is OK, every input was read and no
    // section was refused; 2 for the usage line; 1 otherwise. Sections that failed do not count
    // when their files still came out OK.
    [[nodiscard]] sys::ExitStatus exitStatus() const;
};

struct DecoderRun {
    sys::FileStream inputStream{4096};
    // The rebuilt file of the section being decoded, opened anew for each section.
    sys::FileStream outputStream{sys::FileStream::bulkWriteBufferSize};
    std::string inputPath;
    // The finder reads pieces of up to 256 KiB into it, with room before them for the 15
    // characters kept from the last piece and for aligning the reads.
    std::vector<std::uint8_t> searchWindow = std::vector<std::uint8_t>((1 << 18) + 128);
    bool quiet = false;         // -q: no banner, header display or "Done!"
    bool showProgress = false;  // the console is a terminal, and not quiet: percentages are shown
    RunOutcome outcome;
    CurrentSection section;
    FileRegistry registry;
    std::uint16_t progressMark = 0;
    // The furthest position of the current input that a section whose data were not verified
    // read as its data before the search went back over it; -1 when there is none.
    std::int64_t reReadUntil = -1;
};

}  // namespace dec

// SPDX-License-Identifier: MIT
// Test kit for kqdecode: sections made by the real encoder or by hand, edits of their header
// fields with the header check worked out again, the console text the decoder writes for them,
// and proof of what a run changed on disk.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kq/detail/section_text.h"
#include "test_support.h"

namespace kqdec {

// ---- Sections -------------------------------------------------------------------------------

// One section's text split at the places the tests edit. text() joins the pieces again.
struct Section {
    std::string lead;       // text before the marker (a quoting prefix, mail text)
    std::string name;       // as it stands in the BEGIN line
    std::string beginRest;  // "] [n/count] KQE 2.0.0 by Kestrelwinding" and its line end
    std::string header;     // the header block (62 characters as the encoder writes it)
    std::string gap;        // what stands between the header block and the mode block
    std::string mode;       // the mode block with its terminating pair
    std::string rest;       // the header line's end, the data lines and the END text

    [[nodiscard]] std::string text() const;
    // Puts the header check of name, header and mode into header chars 15-18.
    void recheck();
    [[nodiscard]] std::uint32_t field(kq::Field f) const;
    // Writes a letter-number field; the header check is worked out again unless told otherwise.
    void setField(kq::Field f, std::uint32_t value, bool recheckAfter = true);
    // The data lines (without the line end after the header line and without the END text).
    [[nodiscard]] std::vector<std::string> dataLines() const;
    void setDataLines(const std::vector<std::string>& lines);
};

// Splits a section as the encoder writes it: the marker at the start, the header line right
// after the BEGIN line.
[[nodiscard]] Section parseSection(const std::string& text);

// The header check over name, header block (chars 15-18 taken as "AAAA") and mode block.
[[nodiscard]] std::uint16_t headerCheckOf(const std::string& name, const std::string& header, const std::string& mode);

// The shipped definitions file.
[[nodiscard]] std::string shippedDefinitions();

// Encodes bytes under sourceName with the built encoder (options such as "-s", "5", "-c",
// "hex") in a scratch directory and returns the section files' texts in section order.
[[nodiscard]] std::vector<std::string> encodeSections(const std::string& sourceName, const std::string& bytes,
                                                      const std::vector<std::string>& options,
                                                      const std::string& definitions = shippedDefinitions());

// A section written by the test itself, for modes and fields the encoder never writes. The data
// is encoded with the format library's group encoder; a mode it cannot take needs no bytes.
struct HandSection {
    std::string name;
    char kind = 'S';
    unsigned number = 1;
    unsigned count = 1;
    std::uint32_t offset = 0;
    std::string bytes;
    std::uint32_t fileCrc = 0;  // the caller's value (CRC of the file through this section)
    unsigned groupBytes = 3;
    unsigned groupLetters = 4;
    std::string rangeText = "AZaz09++--";
    std::uint32_t flags = kq::encoderFlags;
};
[[nodiscard]] std::string handSection(const HandSection& h);

// The section with its first data letter changed to another letter of the default alphabet:
// its CRC check fails, its header stays intact.
[[nodiscard]] std::string withDataDamaged(const std::string& text);

// CRC-32 of bytes, complemented as the header carries it.
[[nodiscard]] std::uint32_t crcOf(const std::string& bytes);

// Replaces every CR LF by LF (a section saved on a POSIX system), or by CR alone.
[[nodiscard]] std::string withLineEnds(const std::string& text, const std::string& lineEnd);

// Mail text without a section: CR LF and LF lines, "K"s, END lines and near misses.
[[nodiscard]] std::string mailText(unsigned lines, unsigned seed);

// ---- Console ---------------------------------------------------------------------------------

// What the finder shows for a header (format and version as "d.d.d", version with " by XX").
struct Shown {
    std::string name;
    unsigned number = 1;
    unsigned count = 1;
    std::uint32_t size = 0;
    std::string format = "1.0.0";
    std::string version = "2.0.0 by TN";
    unsigned groupLetters = 4;
    unsigned groupBytes = 3;
    std::uint64_t letterCount = 64;
    std::string method = "CRC-32";
};
[[nodiscard]] std::string shown(const Shown& s);

inline constexpr const char* done = "\rDone!\n\n";
inline constexpr const char* crcFailed = "\rCRC check failed\n\n";
inline constexpr const char* ioError = "\rAn I/O error occured\n\n";
// A copy of a section whose intact bytes the file holds already: not decoded.
inline constexpr const char* intactAlready = "\rIntact in the file already, not decoded again\n\n";
// An I/O error whose reason is known: the file's name and the system's reason follow the text.
[[nodiscard]] inline std::string ioErrorOf(const std::string& name, const std::string& reason) {
    return "\rAn I/O error occured: " + name + ": " + reason + "\n\n";
}
inline constexpr const char* headerWarning = "WARNING: Header CRC check failed\n";
inline constexpr const char* denied = "Permission denied, section skipped\n\n";
inline constexpr const char* invalidMode = "Invalid KQE mode, section skipped\n\n";

// "File: NAME" padded to 15 characters, then "- ".
[[nodiscard]] std::string reportStart(const std::string& name);
// The report line of a file proved by its running CRC, and of one proved by the read-back.
[[nodiscard]] std::string reportOk(const std::string& name);
[[nodiscard]] std::string reportReadBackOk(const std::string& name);
// A failed read-back (multi-section) with its lists; lists are "None" or "#2,2" style.
[[nodiscard]] std::string reportReadBackFailed(const std::string& name, const std::string& missing, const std::string& corrupted);
[[nodiscard]] std::string reportNoLast(const std::string& name, const std::string& missing, const std::string& corrupted);
[[nodiscard]] std::string reportCrcError(const std::string& name);

// Checks that out starts with the banner (an empty line, "KQdecode  Version 2.0.0  " and a
// credit on one line, an empty line) and returns what follows; returns "<no banner>..." if not.
[[nodiscard]] std::string afterBanner(const std::string& out);

// ---- Runs and proof --------------------------------------------------------------------------

// A scratch tree for runs whose proof covers what lies around them: the run's working
// directory work/ inside root, both as real paths (the scratch directory may lie behind a link).
struct WorkTree {
    kqtest::ScratchDir scratch;
    std::string root;
    std::string work;
    WorkTree();
};

// Runs the built decoder in workDir.
[[nodiscard]] kqtest::RunResult decode(const std::string& workDir, const std::vector<std::string>& arguments,
                                       const std::map<std::string, std::string>& env = {}, long fileSizeLimit = -1);

// Every entry under root (links not followed) with its kind, size, modification time and
// contents (or link target): two equal snapshots mean nothing was created, removed or changed.
[[nodiscard]] std::map<std::string, std::string> snapshotTree(const std::string& root);


// Captures what the process writes to standard output between construction and take().
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    [[nodiscard]] std::string take();

private:
    int saved_ = -1;
    int file_ = -1;
};

}  // namespace kqdec

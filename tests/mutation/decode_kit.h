// SPDX-License-Identifier: MIT
// What the mutation harness and the fault cases share: real encodings of a few files made with
// the built kqencode, a decode in a guarded scratch directory, and the decoder's final report
// read back from its console.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace kqmut {

// One section as it stands in an encoded text: offsets of its parts (CR LF line ends).
struct SectionSpan {
    std::string file;         // the name it carries
    unsigned number = 0;      // its sectionNumber
    std::size_t begin = 0;    // start of the BEGIN line
    std::size_t header = 0;   // start of the header line (header block, mode block, "TN")
    std::size_t data = 0;     // start of the first data line
    std::size_t endText = 0;  // start of the END text (its CR LF)
    std::size_t end = 0;      // just after the END text
};

struct Original {
    std::string name;   // the 8.3 name the sections carry
    std::string bytes;  // the file's contents
    std::vector<std::string> sections;  // section texts in section order
};

// Encodes each file with the shipped definitions (mode and -s lines per file) in a scratch
// directory; the encoder must say "Done!".
struct EncodeJob {
    std::string name;
    std::string bytes;
    std::string mode;
    int linesPerSection = 0;  // 0: no -s
};
[[nodiscard]] std::vector<Original> encodeAll(const std::vector<EncodeJob>& jobs);

// The sections of texts laid out one after another, with mail text around and between them;
// spans says where each one stands.
[[nodiscard]] std::string layOut(const std::vector<std::string>& sections, const std::vector<std::string>& labels,
                                 std::vector<SectionSpan>* spans);

// One verdict of the final report.
struct Verdict {
    std::string name;
    std::string text;  // after "- ", with a read-back percentage resolved (the part after the last backspace)
    bool ok = false;   // "OK", or "OK " after the read-back
    bool hasLists = false;
    std::vector<unsigned> missing;
    std::vector<unsigned> corrupted;
};

// The report lines of a decoder console ("File: " lines and the two list lines after them).
[[nodiscard]] std::vector<Verdict> parseReport(const std::string& console);

// A guarded decode: <scratch>/work is the decoder's current directory, <scratch>/sentinel holds
// a file that must not change; afterwards nothing but work/ and sentinel/ may stand in the
// scratch directory.
class GuardedDecode {
public:
    GuardedDecode();
    [[nodiscard]] std::string work() const { return scratch_ / "work"; }
    [[nodiscard]] std::string sentinelFile() const { return scratch_ / "sentinel" + "/KEEP.TXT"; }
    // Runs kqdecode with the arguments in work(); the program must end normally with code 0.
    kqtest::RunResult run(const std::vector<std::string>& arguments, const kqtest::RunOptions& extra = {});
    // GoogleTest failures for anything written outside work() or for a changed sentinel.
    void expectNothingOutside() const;

private:
    kqtest::ScratchDir scratch_;
    std::string sentinelText_;
    long long sentinelMtime_ = 0;
};

// Bytes shown readably (CR, LF, BS and other control bytes escaped), for failure messages.
[[nodiscard]] std::string visible(const std::string& bytes);

}  // namespace kqmut

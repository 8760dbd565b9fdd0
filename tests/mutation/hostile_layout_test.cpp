// Hostile layouts of BEGIN markers: the finder's work stays a few passes over the input, and
// every marker still gets its line. Work is measured as the bytes the process read through read
// and pread ("rchar" of /proc/self/io), not as time. The finder runs in-process; its console
// goes to a file for the run.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/driver.h"
#include "format/crc32.h"
#include "format/section_text.h"
#include "test_support.h"

namespace {

std::uint64_t bytesReadByThisProcess() {
    std::istringstream io(kqtest::readFile("/proc/self/io"));
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return 0;
}

struct Scan {
    std::uint64_t bytesRead = 0;
    std::string console;
};

Scan scanInProcess(const kqtest::ScratchDir& dir, const std::string& text) {
    const std::string input = dir / "IN.TXT";
    const std::string consolePath = dir / "console";
    kqtest::writeFile(input, text);
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int console = ::open(consolePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(console, STDOUT_FILENO);
    fmt::buildCrcTable();
    Scan scan;
    const std::uint64_t before = bytesReadByThisProcess();
    {
        dec::DecoderRun run;
        dec::scanInputFile(run, sys::DirectoryMatch{input, "IN.TXT"});
    }
    scan.bytesRead = bytesReadByThisProcess() - before;
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(console);
    scan.console = kqtest::readFile(consolePath);
    return scan;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Many markers on one line share the header after it; a header of a foreign format found for
// the first stands for all of them. Read once per marker, such a line cost its length squared
// (a 512 KiB line took 21 seconds).
TEST(HostileLayouts, ManyMarkersOnOneLineAreReadAboutOnce) {
    const std::string& marker = fmt::beginMarker();
    std::string markers;
    for (int i = 0; i < 8192; ++i) markers += marker;
    struct Case {
        const char* title;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"then text", markers + "\n" + std::string(100, 'x')},
        {"then a header that skips backwards", markers + "\r\nTN200TN200SFBAA" + std::string(45, 'A') + "@A\r\n"},
        {"then blanks and text", markers + "\r\n" + std::string(20000, ' ') + std::string(40, 'x')},
        {"in CR LF lines of 100", [&] {
             std::string t;
             for (int i = 0; i < 80; ++i) t += markers.substr(0, 100 * marker.size()) + "\r\n";
             return t + std::string(100, 'x');
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        kqtest::ScratchDir dir;
        const Scan scan = scanInProcess(dir, c.text);
        EXPECT_LT(scan.bytesRead, 8 * c.text.size());
        EXPECT_EQ(count(scan.console, "KQencoded data detected in an unknown format: "), count(c.text, marker));
        EXPECT_EQ(count(scan.console, "KQencoded data detected:"), 0u);
    }
}

}  // namespace

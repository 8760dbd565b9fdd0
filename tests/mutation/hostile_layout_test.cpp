// SPDX-License-Identifier: MIT
// Hostile layouts of BEGIN markers: the finder's work stays a few passes over the input, and
// every marker still gets its line. Work is measured as the bytes the process read through read
// and pread ("rchar" of /proc/self/io), not as time. The finder runs in-process; its console
// goes to a file for the run.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/driver.h"
#include "kq/crc32.h"
#include "kq/detail/section_text.h"
#include "section_forge.h"
#include "test_support.h"

namespace {

// "rchar" or "wchar" of /proc/self/io: bytes passed to read and pread, or to write and pwrite.
std::uint64_t ioCount(const std::string& which) {
    std::istringstream io(kqtest::readFile("/proc/self/io"));
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == which + ":") return value;
    }
    return 0;
}

struct Scan {
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;  // console included
    std::string console;
};

// Scans text as the input IN.TXT with the scratch directory as the current directory, where
// rebuilt files go; the console goes to a file outside it.
Scan scanInProcess(const kqtest::ScratchDir& dir, const std::string& text) {
    const std::string work = dir / "work";
    const std::string input = work + "/IN.TXT";
    const std::string consolePath = dir / "console";
    std::filesystem::create_directory(work);
    kqtest::writeFile(input, text);
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int console = ::open(consolePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(console, STDOUT_FILENO);
    const std::filesystem::path oldDir = std::filesystem::current_path();
    std::filesystem::current_path(work);
    Scan scan;
    const std::uint64_t readBefore = ioCount("rchar");
    const std::uint64_t writtenBefore = ioCount("wchar");
    {
        dec::DecoderRun run;
        dec::scanInputFile(run, sys::DirectoryMatch{input, "IN.TXT"});
    }
    scan.bytesRead = ioCount("rchar") - readBefore;
    scan.bytesWritten = ioCount("wchar") - writtenBefore;
    std::filesystem::current_path(oldDir);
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
    const std::string& marker = kq::beginMarker();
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

// Sections that each claim the rest of the input (their size far beyond it) and fail there: the
// search goes back after each, so each next one lies in text already read as data. Decoded to
// the end of the input every time, such a mail cost its length squared in reading and writing
// (with a name each, the rebuilt files would fill the disk). Twice the sections must now cost
// about twice the work (the finder reads a piece of 4 KiB or more for every section it finds,
// whatever the section's length, so the work is compared between two mails, not with the
// input's size).
TEST(HostileLayouts, SectionsClaimingTheRestOfTheInputStopAtTheNextMarker) {
    for (const bool namesDiffer : {false, true}) {
        SCOPED_TRACE(namesDiffer ? "a name each" : "one name");
        std::vector<Scan> scans;
        for (const unsigned sections : {500u, 1000u}) {
            std::string text;
            for (unsigned i = 0; i < sections; ++i) {
                std::string name = "R.BIN";
                if (namesDiffer) {
                    name = "N";  // built by appends: "lit" + std::string trips GCC 12's -Wrestrict
                    name.append(std::to_string(1000 + i)).append(".BIN");
                }
                text += kqmut::forgeSection({.name = name, .number = 1, .count = 2, .bytes = std::string(30, 'x'), .size = 1u << 30});
            }
            kqtest::ScratchDir dir;
            scans.push_back(scanInProcess(dir, text));
            EXPECT_EQ(count(scans.back().console, "KQencoded data detected:"), sections);
            EXPECT_EQ(count(scans.back().console, "An I/O error occured\n"), sections);
        }
        EXPECT_LT(scans[1].bytesRead, 5 * scans[0].bytesRead / 2);
        EXPECT_LT(scans[1].bytesWritten, 5 * scans[0].bytesWritten / 2);
    }
}

}  // namespace

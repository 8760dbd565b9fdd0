// Fuzz target: the whole decoder (finder, section decoder, registry, report) over one arbitrary
// input file, as kqdecode runs it.
//
// Layout, made once per process under TMPDIR:
//   kqfuzz-decoder.XXXXXX/
//     sentinel/KEEP.TXT   a file outside the work directory, which nothing may touch
//     work/               the current directory, emptied before every run, then given:
//       KQINPUT.TXT       the input
//       LINK.TXT          a symbolic link to ../sentinel/KEEP.TXT
//       FIFO.TXT          a FIFO (opening it for reading or writing must not block)
//       DIR.TXT           an empty directory
// Sections naming LINK.TXT, FIFO.TXT, DIR.TXT, KEEP.TXT or the input itself must leave them as
// they are. After every run: nothing but sentinel/ and work/ in the base, the sentinel file
// unchanged (contents, size, mtime), the fixtures unchanged, only regular files created, a
// console free of control characters other than CR, LF and backspace, and every file the report
// calls OK holding what its CRC says.
//
// Rebuilt files are kept small with a file-size limit (writes past it fail as I/O errors), so
// that a section claiming an offset near 2 GiB costs no more than a short one. The layout is
// removed when the process exits normally (libFuzzer's fork mode starts many processes).
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "decoder/driver.h"
#include "decoder/file_registry.h"
#include "kq/crc32.h"
#include "fuzz_support.h"
#include "sys/process.h"

namespace {

constexpr const char* inputName = "KQINPUT.TXT";
constexpr const char* sentinelText = "the sentinel: outside the decoder's current directory\r\n";
constexpr rlim_t fileSizeLimit = 1 << 20;

struct Fixture {
    std::string base, work, sentinelDir, sentinelFile;
    kqfuzz::EntryState sentinel, link, dir;
    std::string linkTarget;
};

Fixture& fixture() {
    static Fixture f = [] {
        Fixture x;
        ::setenv("KQ_TICK_STEP", "1", 1);  // deterministic percentages
        sys::ignoreOutputSignals();
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        kqfuzz::check(::setrlimit(RLIMIT_FSIZE, &limit) == 0, "setrlimit failed");
        x.base = kqfuzz::makeTempDir("decoder");
        x.work = x.base + "/work";
        x.sentinelDir = x.base + "/sentinel";
        x.sentinelFile = x.sentinelDir + "/KEEP.TXT";
        kqfuzz::check(::mkdir(x.work.c_str(), 0755) == 0 && ::mkdir(x.sentinelDir.c_str(), 0755) == 0, "mkdir failed");
        kqfuzz::writeFile(x.sentinelFile, reinterpret_cast<const std::uint8_t*>(sentinelText), std::string(sentinelText).size());
        x.sentinel = kqfuzz::entryState(x.sentinelFile);
        kqfuzz::check(::chdir(x.work.c_str()) == 0, "chdir failed");
        kqfuzz::captureConsole();
        return x;
    }();
    return f;
}

void makeWorkDir(Fixture& f, const std::uint8_t* data, std::size_t size) {
    kqfuzz::emptyDir(f.work);
    kqfuzz::writeFile(inputName, data, size);
    kqfuzz::check(::symlink("../sentinel/KEEP.TXT", "LINK.TXT") == 0, "symlink failed");
    kqfuzz::check(::mkfifo("FIFO.TXT", 0644) == 0, "mkfifo failed");
    kqfuzz::check(::mkdir("DIR.TXT", 0755) == 0, "mkdir failed");
    f.link = kqfuzz::entryState("LINK.TXT");
    f.dir = kqfuzz::entryState("DIR.TXT");
}

void checkNothingOutside(const Fixture& f, const std::string& input) {
    using kqfuzz::check;
    check(kqfuzz::listDir(f.base) == std::vector<std::string>{"sentinel", "work"}, "an entry appeared beside work/");
    check(kqfuzz::listDir(f.sentinelDir) == std::vector<std::string>{"KEEP.TXT"}, "an entry appeared in sentinel/");
    check(kqfuzz::entryState(f.sentinelFile) == f.sentinel && kqfuzz::readFile(f.sentinelFile) == sentinelText,
          "the sentinel file changed");
    check(kqfuzz::entryState("LINK.TXT") == f.link, "LINK.TXT changed");
    check(S_ISFIFO(kqfuzz::entryState("FIFO.TXT").mode), "FIFO.TXT changed");
    check(kqfuzz::entryState("DIR.TXT") == f.dir && kqfuzz::listDir("DIR.TXT").empty(), "DIR.TXT changed");
    check(kqfuzz::readFile(inputName) == input, "the input changed");
    for (const std::string& name : kqfuzz::listDir(".")) {
        if (name == "LINK.TXT" || name == "FIFO.TXT" || name == "DIR.TXT") continue;
        check(S_ISREG(kqfuzz::entryState(name).mode), "created something other than a regular file: " + name);
    }
}

// Every file the report calls OK holds on disk exactly what the CRC it was compared with says.
void checkVerdicts(const dec::DecoderRun& run, const std::string& console) {
    std::vector<std::string> lines;  // the report's "File: " lines, in the report's order
    for (std::size_t at = console.find("File: "); at != std::string::npos; at = console.find("File: ", at + 1)) {
        if (at != 0 && console[at - 1] != '\n') continue;
        lines.push_back(console.substr(at, console.find("\r\n", at) - at));
    }
    const auto& files = run.registry.files;
    kqfuzz::check(lines.size() == files.size(), "not one verdict line per rebuilt file");
    for (std::size_t i = 0; i < files.size(); ++i) {
        const dec::FileRecord& file = *files[files.size() - 1 - i];
        const std::string& line = lines[i];
        const std::string verdict = line.substr(line.rfind('\b') == std::string::npos ? line.rfind("- ") + 2 : line.rfind('\b') + 1);
        if (verdict != "OK" && verdict != "OK ") continue;
        const std::string bytes = kqfuzz::readFile(file.name);
        const std::uint32_t crc = ~kq::updateCrc(0xFFFFFFFFu, std::span(bytes.data(), bytes.size()));
        kqfuzz::check(crc == file.expectedCrc, "reported OK, but the file on disk does not have the CRC: " + file.name);
    }
}

void checkConsole(const std::string& text) {
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        const bool control = (code < 32 && c != '\r' && c != '\n' && c != '\b') || (code >= 127 && code < 160);
        if (control) kqfuzz::fail("the console received control character " + std::to_string(code));
    }
}

}  // namespace

// The target works in its own current directory, so libFuzzer's paths given relative to the
// starting one (corpus directories, inputs, the artifact prefix) are made absolute first, and
// reproducers go to the starting directory unless told otherwise.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    const std::string here = std::filesystem::current_path().string() + "/";
    bool artifactPrefix = false;
    for (int i = 0; i < *argc; ++i) {
        std::string a = (*argv)[i];
        if (a.starts_with("-artifact_prefix=") || a.starts_with("-exact_artifact_path=")) artifactPrefix = true;
        if (i > 0 && !a.empty() && a.front() != '-' && a.front() != '/') a.insert(0, here);
        for (const std::string flag : {"-artifact_prefix=", "-exact_artifact_path="}) {
            if (a.starts_with(flag) && a.size() > flag.size() && a[flag.size()] != '/') a.insert(flag.size(), here);
        }
        arguments.push_back(a);
    }
    if (!artifactPrefix) arguments.push_back("-artifact_prefix=" + here);  // not "./", the scratch directory
    for (std::string& a : arguments) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    *argv = pointers.data();
    return 0;
}

KQ_FUZZ_EXPORT {
    Fixture& f = fixture();
    static const bool removedAtExit = std::atexit([] { kqfuzz::removeTree(fixture().base); }) == 0;
    (void)removedAtExit;
    makeWorkDir(f, data, size);
    {
        dec::DecoderRun run;
        dec::scanInputFile(run, sys::DirectoryMatch{f.work + "/" + inputName, inputName});
        dec::printReport(run);
        const std::string console = kqfuzz::takeConsole();
        checkConsole(console);
        // The console is a file under the same size limit: a longer one (lists of thousands of
        // sections) was cut.
        if (console.size() + 65536 < fileSizeLimit) checkVerdicts(run, console);
    }
    checkNothingOutside(f, std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}

// SPDX-License-Identifier: MIT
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
//       HARD.TXT          a hard link to ../sentinel/KEEP.TXT
//       OLD.TXT           an older regular file, which sections may add to
//       SECOND.TXT        a second input of the run, read after the first
// Sections naming LINK.TXT, FIFO.TXT, DIR.TXT, HARD.TXT, KEEP.TXT or an input must leave them as
// they are. After every run: nothing but sentinel/ and work/ in the base, the sentinel file
// unchanged (contents, size, mtime), the fixtures unchanged, only regular files created, a
// console free of control characters other than CR, LF and backspace (UTF-8 but for the C1
// controls), every file the report calls OK holding what its CRC says and the length its last
// section says, and no cut of a rebuilt file that would make it longer.
//
// Rebuilt files are kept small with a file-size limit (writes past it fail as I/O errors), so
// that a section claiming an offset near 2 GiB costs no more than a short one; the cut, which a
// file-size limit would also stop, is checked on its own. The layout is removed when the
// process exits normally or a check fails (libFuzzer's fork mode starts many processes).
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "decoder/driver.h"
#include "kq/crc32.h"
#include "kq/detail/decode_run.h"
#include "kqsys/console.h"
#include "fuzz_support.h"
#include "forwarding_store.h"
#include "kqsys/process.h"

namespace {

constexpr const char* inputName = "KQINPUT.TXT";
constexpr const char* secondInputName = "SECOND.TXT";
constexpr const char* secondInputText = "a second input of the run, without a section\n";
constexpr const char* oldText = "an older file at a name a section may carry\n";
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
    kqfuzz::check(::link("../sentinel/KEEP.TXT", "HARD.TXT") == 0, "link failed");
    kqfuzz::writeFile("OLD.TXT", reinterpret_cast<const std::uint8_t*>(oldText), std::string(oldText).size());
    kqfuzz::writeFile(secondInputName, reinterpret_cast<const std::uint8_t*>(secondInputText), std::string(secondInputText).size());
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
    check(kqfuzz::readFile(secondInputName) == secondInputText, "the second input changed");
    check(kqfuzz::readFile("HARD.TXT") == sentinelText, "HARD.TXT changed");
    for (const std::string& name : kqfuzz::listDir(".")) {
        if (name == "LINK.TXT" || name == "FIFO.TXT" || name == "DIR.TXT") continue;
        check(S_ISREG(kqfuzz::entryState(name).mode), "created something other than a regular file: " + name);
    }
}

// Every file the report calls OK holds on disk exactly what the CRC it was compared with says.
void checkVerdicts(const kq::FileRegistry& registry, const std::string& console) {
    std::vector<std::string> lines;  // the report's "File: " lines, in the report's order
    for (std::size_t at = console.find("File: "); at != std::string::npos; at = console.find("File: ", at + 1)) {
        if (at != 0 && console[at - 1] != '\n') continue;
        lines.push_back(console.substr(at, console.find('\n', at) - at));
    }
    const auto& files = registry.files;
    kqfuzz::check(lines.size() == files.size(), "not one verdict line per rebuilt file");
    for (std::size_t i = 0; i < files.size(); ++i) {
        const kq::FileRecord& file = *files[files.size() - 1 - i];
        const std::string& line = lines[i];
        const std::string verdict = line.substr(line.rfind('\b') == std::string::npos ? line.rfind("- ") + 2 : line.rfind('\b') + 1);
        if (verdict != "OK" && verdict != "OK ") continue;
        const std::string bytes = kqfuzz::readFile(file.name);
        const std::uint32_t crc = ~kq::updateCrc(kq::crcStart, std::span(bytes.data(), bytes.size()));
        kqfuzz::check(crc == file.expectedCrc, "reported OK, but the file on disk does not have the CRC: " + file.name);
        kqfuzz::check(static_cast<std::int64_t>(bytes.size()) == file.expectedSize,
                      "reported OK, but the file on disk does not have the length: " + file.name);
    }
}

// No control character but CR, LF and backspace: no byte 0-31 or 127, and no C1 control,
// neither as a byte of its own nor as the UTF-8 of U+0080 to U+009F.
void checkConsole(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto code = static_cast<unsigned char>(text[i]);
        if ((code < 32 && code != '\r' && code != '\n' && code != '\b') || code == 127) {
            kqfuzz::fail("the console received control character " + std::to_string(code));
        }
        if (code == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) kqfuzz::fail("the console received a C1 control in UTF-8");
            ++i;  // the second byte of a two-byte sequence, not a byte of its own
            continue;
        }
        const bool continuation = i > 0 && (static_cast<unsigned char>(text[i - 1]) & 0x80u) != 0 && (code & 0xC0u) == 0x80u;
        if (code >= 0x80 && code <= 0x9F && !continuation) kqfuzz::fail("the console received a C1 control byte");
    }
}

// The file store of the run, with its cuts checked: a cut only ever shortens a rebuilt file.
class CheckedSink final : public kq::ByteSink {
public:
    explicit CheckedSink(kq::ByteSink& inner) : inner_(inner) {}
    void write(std::span<const std::uint8_t> in) override { inner_.write(in); }
    void seek(std::int64_t position) override { inner_.seek(position); }
    std::int64_t position() const override { return inner_.position(); }
    std::int64_t size() const override { return inner_.size(); }
    void truncate() override {
        kqfuzz::check(!inner_.ok() || inner_.position() <= inner_.size(), "a cut that makes a rebuilt file longer");
        inner_.truncate();
    }
    kq::StreamStatus status() const override { return inner_.status(); }
    std::string failureReason() const override { return inner_.failureReason(); }

private:
    kq::ByteSink& inner_;
};

class CheckedStore final : public kqtest::ForwardingStore {
public:
    explicit CheckedStore(kq::FileStore& inner) : ForwardingStore(inner) {}
    kq::ByteSink& openRebuilt(std::string_view name) override {
        sink_.emplace(ForwardingStore::openRebuilt(name));
        return *sink_;
    }

private:
    std::optional<CheckedSink> sink_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kqfuzz::makeArgumentsAbsolute(argc, argv);
    return 0;
}

KQ_FUZZ_EXPORT {
    Fixture& f = fixture();
    makeWorkDir(f, data, size);
    {
        dec::DecoderRun run;
        kq::DecodeOptions options;
        options.kernels = run.kernels;
        kq::DecodeRun engine(options);  // the engine's steps, without the report's repairs
        CheckedStore store(run.store);
        // Both inputs are the run's before the first section is decoded, as the driver has them.
        for (const char* input : {inputName, secondInputName}) {
            run.inputStream.openRead(input);
            run.store.addInput(run.inputStream.identity());
        }
        for (const char* input : {inputName, secondInputName}) {
            run.inputStream.openRead(input);
            run.inputPath = f.work + "/" + input;
            kq::scanInput(engine, run.inputStream, store, run.events);
            run.inputStream.close();
        }
        for (auto it = engine.registry.files.rbegin(); it != engine.registry.files.rend(); ++it) {
            const kq::FileVerdict verdict = kq::judgeFile(**it, store, run.events);
            sys::consoleWrite(dec::reportLineStart(verdict.name) + dec::verdictText(verdict, run.showProgress));
        }
        const std::string console = kqfuzz::takeConsole();
        checkConsole(console);
        // The console is a file under the same size limit: a longer one (lists of thousands of
        // sections) was cut.
        if (console.size() + 65536 < fileSizeLimit) checkVerdicts(engine.registry, console);
    }
    checkNothingOutside(f, std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}

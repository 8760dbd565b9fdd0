// SPDX-License-Identifier: MIT
// Fuzz target: the encoder's reader of KQENCODE.CFG (enc::loadMode) over arbitrary contents and
// mode names. The file is written next to this program before every call, where loadMode looks
// for it. So that processes run side by side (libFuzzer's -fork and -jobs, or two runs of one
// build) do not share that file, each libFuzzer process first runs itself again from a link
// (or copy) of its program file in a directory of its own.
//
// Input: byte 0 & 127 is the length of the name, which follows; the rest is the file. Checks:
//   - a failure writes exactly one line, and one of the three kinds; a success writes nothing;
//   - a loaded mode has at most 80 range characters, an even count of them, and
//     the mode block N, K (2-letter numbers) and those characters;
//   - a mode with letters (every mode "default" loads has them) is one the decoder accepts, and
//     decoding through the digit table that the mode block gives the decoder returns the bytes
//     the encoder's letter table wrote.
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kq/detail/decode_run.h"
#include "encoder/mode_file.h"
#include "kq/alphabet.h"
#include "kq/detail/group_codec.h"
#include "kq/detail/letter_number.h"
#include "kq/detail/section_text.h"
#include "fuzz_support.h"
#include "kqsys/path.h"

#include <sys/stat.h>

namespace {

using kqfuzz::check;

void checkFailureLine(const std::string& console, const std::string& name) {
    // The name comes from the command line and is shown as typed, line ends included.
    const bool plainName = name.find_first_of("\r\n") == std::string::npos;
    check(!console.empty() && console.ends_with("\n"), "a failure must write one line");
    check(!plainName || console.find('\n') == console.size() - 1, "a failure must write exactly one line");
    const bool known = console.starts_with("Unable to read ") || console.starts_with("No definition for \"") ||
                       console.starts_with("Error in ");
    check(known, "unknown failure line: " + console);
}

void checkLoadedMode(const kq::EncodeMode& loaded, const std::string& name, const std::uint8_t* sample, std::size_t sampleSize) {
    const kq::Mode& mode = loaded.mode;
    check(loaded.rangeText.size() <= kq::maxRangeText && loaded.rangeText.size() % 2 == 0, "range text of a wrong length");
    std::array<char, 4> prefix{};
    kq::writeLetterNumber(std::span(prefix.data(), 2), mode.groupBytes);
    kq::writeLetterNumber(std::span(prefix.data() + 2, 2), mode.groupLetters);
    check(loaded.modeBlock == std::string(prefix.data(), 4) + loaded.rangeText, "mode block is not N, K and the range text");
    if (name == "default") check(mode.letterCount != 0, "\"default\" loaded without letters");
    if (mode.letterCount == 0) return;

    check(kq::isModeValid(mode), "the decoder refuses a mode the encoder loads");
    // The decoder's view: the pairs after N and K, up to the first descending pair ("TN" at the latest).
    const std::string pairs = loaded.modeBlock.substr(kq::modeBlockPrefixLength) + std::string(kq::rangeTerminator);
    kq::DigitTable digits;
    kq::clearDigitTable(digits);
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
        if (!kq::addDigitPair(digits, static_cast<std::uint8_t>(pairs[i]), static_cast<std::uint8_t>(pairs[i + 1]))) break;
    }
    check(digits.letterCount == mode.letterCount, "the mode block names another number of letters");

    const kq::GroupEncoder encoder(mode, loaded.letterTable, kqfuzz::kernels());
    const kq::GroupDecoder decoder(mode, digits, kqfuzz::kernels());
    const std::size_t groups = (sampleSize + mode.groupBytes - 1) / mode.groupBytes;
    std::string letters(groups * mode.groupLetters, '\0');
    const std::size_t written = encoder.encode(std::span(sample, sampleSize), letters);
    check(written == letters.size(), "encode: wrong letter count");
    for (const char c : letters) check(!kq::isBlank(static_cast<std::uint8_t>(c)), "the encoder wrote a blank as a letter");
    std::string bytes(groups * mode.groupBytes, '\0');
    decoder.decodeRun(reinterpret_cast<const std::uint8_t*>(letters.data()), groups, reinterpret_cast<std::uint8_t*>(bytes.data()));
    check(bytes.compare(0, sampleSize, reinterpret_cast<const char*>(sample), sampleSize) == 0,
          "bytes written with the loaded mode did not decode back");
}

constexpr const char* privateCopyVariable = "KQ_FUZZ_PRIVATE_COPY";  // "<pid> <directory>"

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    (void)argc;
    if (const char* copy = std::getenv(privateCopyVariable); copy != nullptr) {
        const std::string text = copy;
        const std::size_t space = text.find(' ');
        if (text.substr(0, space) == std::to_string(::getpid())) {  // this process, run again
            kqfuzz::adoptScratchDir(text.substr(space + 1));
            return 0;
        }
    }
    const std::string dir = kqfuzz::makeTempDir("mode_file");
    const std::string program = dir + "/fuzz_mode_file";
    char target[4096];
    const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target - 1);
    check(length > 0, "cannot find the program file");
    const std::string self(target, static_cast<std::size_t>(length));
    if (::link(self.c_str(), program.c_str()) != 0) {
        const std::string bytes = kqfuzz::readFile(self);
        kqfuzz::writeFile(program, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        check(::chmod(program.c_str(), 0755) == 0, "chmod failed");
    }
    ::setenv(privateCopyVariable, (std::to_string(::getpid()) + " " + dir).c_str(), 1);
    ::execv(program.c_str(), *argv);
    kqfuzz::fail("cannot run " + program + " (from " + self + ")");
}

KQ_FUZZ_EXPORT {
    static const std::string path = [] {
        kqfuzz::captureConsole();
        return sys::programDirectory() + "KQENCODE.CFG";
    }();
    if (size == 0) return 0;
    const std::size_t nameLength = std::min<std::size_t>(data[0] & 127u, size - 1);
    const std::string name(reinterpret_cast<const char*>(data) + 1, nameLength);
    const std::uint8_t* file = data + 1 + nameLength;
    const std::size_t fileSize = size - 1 - nameLength;
    kqfuzz::writeFile(path, file, fileSize);

    enc::EncoderRun run;
    run.definitionsPath = path;  // this file, whatever the user's and the system's places hold
    const bool loaded = enc::loadMode(run, name);
    const std::string console = kqfuzz::takeConsole();
    if (!loaded) {
        checkFailureLine(console, name);
        return 0;
    }
    check(console.empty(), "a successful load wrote to the console");
    checkLoadedMode(run.plan.mode, name, data, size);
    return 0;
}

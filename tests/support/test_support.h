// SPDX-License-Identifier: MIT
// Test support: scratch directories, whole files, and running the built programs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kqtest {

// A fresh directory under the system's temporary directory, removed with its contents.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

[[nodiscard]] std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
[[nodiscard]] bool fileExists(const std::string& path);
// Names in a directory, sorted, without "." and "..".
[[nodiscard]] std::vector<std::string> listDir(const std::string& path);
// A file of the given length that holds no data blocks (reads as zeros).
[[nodiscard]] bool makeSparseFile(const std::string& path, std::int64_t length);

struct RunOptions {
    std::string workDir;                       // current directory of the program
    std::map<std::string, std::string> env;    // added to (or replacing) the test's environment
    long fileSizeLimit = -1;                   // RLIMIT_FSIZE in bytes, when not negative
    int timeoutSeconds = 60;                   // the program is killed after this
    // Standard input: /dev/null, or the file stdinFile names (opened for reading), or a pipe
    // that carries stdinText when stdinPiped (closed once all of it went in).
    std::string stdinFile;
    bool stdinPiped = false;
    std::string stdinText;
    bool captureStderr = false;                // standard error into RunResult::err (else the test's own)
    // Standard output: a pipe read into RunResult::out; /dev/null; or a pipe whose read end is
    // closed before the program starts (a console nobody reads).
    enum class Output { captured, devNull, closedPipe };
    Output output = Output::captured;
};

struct RunResult {
    std::string out;      // standard output, bytes as written
    std::string err;      // standard error, when captured
    int exitCode = -1;    // -1 when killed by a signal or the timeout
    int signal = 0;       // the signal that ended it, if one did
    bool timedOut = false;
    long peakRssKiB = -1;  // the program's peak resident set (wait4)
};

// Runs program with arguments and returns its standard output. KQ_TICK_STEP is set to "1"
// unless options.env names it, so percentages do not depend on the machine's speed, and
// KQ_TEST_TERMINAL to "1", so that the console takes its terminal form (percentages and their
// redraws) although standard output is a pipe, and XDG_CONFIG_HOME to a directory that does
// not exist, so that no definitions file of the user's is read.
[[nodiscard]] RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                                   const RunOptions& options);

// Paths of the programs the tests run (built with the test hooks and bench switches: see
// tests/CMakeLists.txt), of the shipped programs (without them), and of the shipped
// definitions file.
[[nodiscard]] std::string encoderPath();
[[nodiscard]] std::string decoderPath();
[[nodiscard]] std::string shippedEncoderPath();
[[nodiscard]] std::string shippedDecoderPath();
[[nodiscard]] std::string shippedConfigPath();

// A copy of the built encoder in dir, with the given definitions file next to it (the
// encoder reads KQENCODE.CFG from its own directory). Returns the copy's path.
std::string installEncoder(const std::string& dir, const std::string& definitions);

// Random bytes from a seeded generator.
[[nodiscard]] std::string randomBytes(std::size_t count, unsigned seed);

}  // namespace kqtest

// SPDX-License-Identifier: MIT
// Test support (see test_support.h).
#include "test_support.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <poll.h>
#include <ctime>

// Gives the tests scratch directories, whole-file reads and writes, repeatable random bytes, and a
// way to run a program and collect what it did. A ScratchDir makes its directory on construction
// and removes the tree on destruction, so files put there last no longer than the object.
// runProgram prepares pipes and environment, forks, feeds input and reads output in one poll loop,
// then waits for the child and fills a RunResult. The working directory and the file size limit
// are set in the child alone, so the test process keeps its own.
extern char** environ;

namespace kqtest {

namespace {

void removeTree(const std::string& path) {
    struct stat st {};
    // lstat does not follow links: a symbolic link in the tree is itself unlinked, and what it
    // points to stays.
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        ::chmod(path.c_str(), 0700);
        // The entries go first because rmdir takes only an empty directory. The mode 0700 set
        // above lets a directory that a test made unreadable or read-only be listed and emptied.
        for (const std::string& name : listDir(path)) removeTree(path + "/" + name);
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

}  // namespace

ScratchDir::ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kqtest.XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

ScratchDir::~ScratchDir() { removeTree(path_); }

// A file that cannot be opened gives an empty string, the same as an empty file; fileExists tells
// a missing file from an empty one.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool makeSparseFile(const std::string& path, std::int64_t length) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    // Growing a new file with ftruncate writes no data, so even a length of several GiB takes
    // hardly any disk space where the file system supports holes.
    const bool ok = ::ftruncate(fd, static_cast<off_t>(length)) == 0;
    ::close(fd);
    return ok;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    // A symbolic link counts as existing even when its target does not.
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> listDir(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments, const RunOptions& options) {
    int outPipe[2];
    int errPipe[2] = {-1, -1};
    int inPipe[2] = {-1, -1};
    if (::pipe(outPipe) != 0) throw std::runtime_error("pipe failed");
    using Output = RunOptions::Output;
    // A console nobody reads: a write to it fails (EPIPE) rather than blocks.
    if (options.output == Output::closedPipe) ::signal(SIGPIPE, SIG_IGN);
    if (options.captureStderr && ::pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    if (options.stdinPiped && ::pipe(inPipe) != 0) throw std::runtime_error("pipe failed");
    // A program that stops reading its input must not end the test: the write fails instead.
    if (options.stdinPiped) ::signal(SIGPIPE, SIG_IGN);

    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::size_t eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    env["KQ_TICK_STEP"] = "1";
    env["KQ_TEST_TERMINAL"] = "1";
    // The user's own definitions file is never read: the encoder reads the one of the test.
    env["XDG_CONFIG_HOME"] = "/nonexistent-kq-test-config";
    // Set last, so a test can replace an inherited variable or one of the settings above: the map
    // holds one value for a name.
    for (const auto& [key, value] : options.env) env[key] = value;
    std::vector<std::string> envText;
    for (const auto& [key, value] : env) envText.push_back(key + "=" + value);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (options.output == Output::devNull) {
            const int devNull = ::open("/dev/null", O_WRONLY);
            // Exit codes of the child before the program starts: 125 when an input or output file
            // cannot be opened, 126 when the working directory cannot be entered, 127 when execve
            // fails.
            if (devNull < 0) ::_exit(125);
            ::dup2(devNull, STDOUT_FILENO);
        } else {
            ::dup2(outPipe[1], STDOUT_FILENO);
        }
        if (options.captureStderr) ::dup2(errPipe[1], STDERR_FILENO);
        if (options.stdinPiped) {
            ::dup2(inPipe[0], STDIN_FILENO);
        } else {
            const int in = ::open(options.stdinFile.empty() ? "/dev/null" : options.stdinFile.c_str(), O_RDONLY);
            if (in < 0) ::_exit(125);
            ::dup2(in, STDIN_FILENO);
        }
        // The child must not keep the write end of its own input pipe, or it would never see end
        // of file there. Descriptors up to 2 are the standard streams and stay open; -1 stands for
        // a pipe that was not made.
        for (const int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1]}) {
            if (fd > STDERR_FILENO) ::close(fd);
        }
        ::signal(SIGPIPE, SIG_DFL);
        if (!options.workDir.empty() && ::chdir(options.workDir.c_str()) != 0) ::_exit(126);
        if (options.fileSizeLimit >= 0) {
            rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    if (options.output != Output::captured) ::close(outPipe[0]);
    if (options.captureStderr) ::close(errPipe[1]);
    int inFd = -1;
    if (options.stdinPiped) {
        ::close(inPipe[0]);
        // Made non-blocking, so that a write larger than the room in the pipe takes what fits and
        // returns to the loop, which can then read output.
        inFd = inPipe[1];
        ::fcntl(inFd, F_SETFL, O_NONBLOCK);
        if (options.stdinText.empty()) {
            ::close(inFd);
            inFd = -1;
        }
    }

    RunResult result;
    const time_t deadline = ::time(nullptr) + options.timeoutSeconds;
    int outFd = options.output == Output::captured ? outPipe[0] : -1;
    int errFd = options.captureStderr ? errPipe[0] : -1;
    std::size_t fed = 0;
    char buffer[65536];
    // Output is read and input written side by side, so that neither pipe fills up and stalls both sides.
    const auto drain = [&](int& fd, std::string& into) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            ::close(fd);
            fd = -1;
        }
    };
    // Without output to read, the loop waits for the program by its input alone, then below.
    while (outFd >= 0 || errFd >= 0 || (inFd >= 0 && options.output != Output::captured)) {
        // poll ignores an entry with a negative descriptor and gives it revents 0, so finished
        // pipes can stay in the array.
        pollfd p[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
        const int ready = ::poll(p, 3, 1000);
        if (ready > 0) {
            if (outFd >= 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) drain(outFd, result.out);
            if (errFd >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) drain(errFd, result.err);
            if (inFd >= 0 && (p[2].revents & (POLLOUT | POLLHUP | POLLERR)) != 0) {
                const ssize_t n = ::write(inFd, options.stdinText.data() + fed, options.stdinText.size() - fed);
                if (n > 0) fed += static_cast<std::size_t>(n);
                // fed counts the bytes taken so far: of 100000 bytes, a first write of 65536
                // leaves 34464 for the next round. Once all are taken the pipe is closed, which
                // the program sees as end of file; an error such as EPIPE closes it too.
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || fed == options.stdinText.size()) {
                    ::close(inFd);
                    inFd = -1;
                }
            }
            continue;
        }
        if (::time(nullptr) > deadline) {
            ::kill(pid, SIGKILL);
            result.timedOut = true;
            break;
        }
    }
    // Input still open here is closed before the wait, as a program that reads to the end of it
    // would otherwise not finish.
    for (const int fd : {outFd, errFd, inFd}) {
        if (fd >= 0) ::close(fd);
    }
    int status = 0;
    rusage usage{};
    // The program may still run (output not read, or closed early): its end is awaited with
    // the same deadline.
    for (;;) {
        // After a kill the wait may block, since SIGKILL cannot be caught; before that, WNOHANG
        // returns 0 while the program runs, and the loop looks again after 2 ms.
        const pid_t done = ::wait4(pid, &status, result.timedOut ? 0 : WNOHANG, &usage);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) break;
        if (!result.timedOut && ::time(nullptr) > deadline) {
            ::kill(pid, SIGKILL);
            result.timedOut = true;
        }
        if (done == 0) ::usleep(2000);
    }
    // A program that exits has signal 0; one ended by a signal has exit code -1 and the signal's
    // number, so a run killed at the deadline shows -1 and SIGKILL.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.peakRssKiB = usage.ru_maxrss;
    return result;
}

std::string encoderPath() { return KQ_ENCODER_PATH; }
std::string decoderPath() { return KQ_DECODER_PATH; }
std::string shippedEncoderPath() { return KQ_SHIPPED_ENCODER_PATH; }
std::string shippedDecoderPath() { return KQ_SHIPPED_DECODER_PATH; }
std::string shippedConfigPath() { return KQ_CONFIG_PATH; }

std::string installEncoder(const std::string& dir, const std::string& definitions) {
    const std::string copy = dir + "/kqencode";
    writeFile(copy, readFile(encoderPath()));
    ::chmod(copy.c_str(), 0755);
    writeFile(dir + "/KQENCODE.CFG", definitions);
    return copy;
}

std::string randomBytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    // Each byte is the low 8 bits of one mt19937 output, a sequence the C++ standard fixes, so a
    // seed gives the same bytes on every platform.
    for (char& c : bytes) c = static_cast<char>(generator() & 0xFFu);
    return bytes;
}

}  // namespace kqtest

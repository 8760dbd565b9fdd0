// SPDX-License-Identifier: MIT
// Helpers of the fuzz targets: the console captured into memory, scratch directories, and the
// check that stops a run with a message (libFuzzer then keeps the input as a crash).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kq/detail/kernels.h"

#define KQ_FUZZ_EXPORT extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)

namespace kqfuzz {

// The road of the library's kernels: KQ_KERNELS as the programs read it.
[[nodiscard]] inline kq::Kernels kernels() { return kq::kernelsNamed(std::getenv("KQ_KERNELS")); }

// Writes what to standard error, removes the scratch directories of the process and aborts
// (libFuzzer keeps the input; a sanitizer report or a signal ends the process without cleanup).
[[noreturn]] void fail(const std::string& what);
inline void check(bool condition, const std::string& what) {
    if (!condition) fail(what);
}

// Points file descriptor 1 (the programs' console) at an in-memory file for the rest of the
// process; takeConsole() returns what was written since the last call and empties it.
void captureConsole();
[[nodiscard]] std::string takeConsole();

// A fresh directory under TMPDIR (or /tmp), named after tag, for the runs of one process. It is
// a scratch directory of the process: removed when the process exits and after a failed check.
[[nodiscard]] std::string makeTempDir(const std::string& tag);
// Makes dir (made by another process image, as before an exec) a scratch directory of this one.
void adoptScratchDir(const std::string& dir);

// The target runs in a current directory of its own: libFuzzer's paths given relative to the
// starting one (corpus directories, inputs, the artifact prefix) are made absolute, and
// reproducers go to the starting directory unless told otherwise. For LLVMFuzzerInitialize.
void makeArgumentsAbsolute(int* argc, char*** argv);

// Removes everything inside dir (without following symbolic links), keeping dir itself.
void emptyDir(const std::string& dir);
// Removes dir and everything inside it; quietly does nothing when it is not there.
void removeTree(const std::string& dir);

// Names in dir, sorted, without "." and "..".
[[nodiscard]] std::vector<std::string> listDir(const std::string& dir);

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size);
[[nodiscard]] std::string readFile(const std::string& path);

// What a check needs to know about a directory entry: kind, size, mtime, link target.
struct EntryState {
    bool exists = false;
    unsigned mode = 0;
    long long size = 0;
    long long mtimeNs = 0;
    std::string linkTarget;
    friend bool operator==(const EntryState&, const EntryState&) = default;
};
[[nodiscard]] EntryState entryState(const std::string& path);

}  // namespace kqfuzz

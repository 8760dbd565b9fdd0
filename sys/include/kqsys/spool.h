// SPDX-License-Identifier: MIT
// The spool: an unnamed temporary file that holds text the decoder must read more than once
// (standard input from a pipe or a terminal, a mail part with its transfer encoding undone),
// so that memory stays flat whatever the text's size. It is never visible in any directory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kq/file_identity.h"

namespace sys {

// Move-only; the destructor closes the file, and with it the last reference to its bytes.
class Spool {
public:
    Spool() = default;
    ~Spool();
    Spool(Spool&& other) noexcept;
    Spool& operator=(Spool&& other) noexcept;
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // Opens a new, empty spool (closing one open before) in $TMPDIR, or /tmp when TMPDIR is
    // unset or empty: an O_TMPFILE file, or where the kernel or the file system has none, a
    // mkstemp name there that is unlinked at once. False with the reason kept.
    [[nodiscard]] bool open();
    // The mkstemp and unlink road alone, as open() takes it where O_TMPFILE fails (for tests).
    [[nodiscard]] bool openNamedThenUnlinked();

    // Appends bytes at the end; each call writes them at once (no buffer here), so callers
    // hand over large pieces. The first failure is kept with its reason, and a failed spool
    // appends nothing more until reset() or open(). False when the spool is failed or closed.
    [[nodiscard]] bool append(std::span<const std::uint8_t> bytes);
    [[nodiscard]] bool append(std::string_view text) {
        return append(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    // Cuts the spool back to length 0 for the next text and clears a write failure.
    [[nodiscard]] bool reset();
    void close();

    [[nodiscard]] std::int64_t size() const { return size_; }
    [[nodiscard]] bool isOpen() const { return fd_ >= 0; }
    [[nodiscard]] bool failed() const { return !reason_.empty(); }
    // The system's text for the failure (as strerror gives it: "No space left on device").
    [[nodiscard]] const std::string& failureReason() const { return reason_; }
    // For reading the spool as an input: FileStream::openReadDescriptor(descriptor()).
    [[nodiscard]] int descriptor() const { return fd_; }

private:
    bool failWithErrno();
    bool openIn(const std::string& dir, bool allowUnnamed);

    int fd_ = -1;
    std::int64_t size_ = 0;
    std::string reason_;
};

enum class CopyStatus {
    ok,
    readFailure,   // reading the descriptor failed (the reason is in CopyOutcome)
    spoolFailure,  // the spool could not be written (the reason is the spool's)
};

struct CopyOutcome {
    CopyStatus status = CopyStatus::ok;
    std::string readFailureReason;
};

// Copies everything that can be read from fd (a pipe, a terminal, any file) to the end of the
// spool, until the end of its input, through one buffer of 64 KiB.
[[nodiscard]] CopyOutcome copyToSpool(int fd, Spool& spool);

// Copies the bytes 0 to size of the file open at from (a spool) to the descriptor to (standard
// output: a pipe, a terminal, a file), through one buffer of 256 KiB. Returns the system's
// reason when writing failed ("Broken pipe"), or when reading did, "read: " and the reason;
// empty when every byte went out.
[[nodiscard]] std::string copyOut(int from, std::int64_t size, int to);

// True when fd is open on a regular file: such an input is read in place, with no copy.
[[nodiscard]] bool isRegularFile(int fd);

// A new open file description for reading the file fd is open on (close-on-exec), with a
// position of its own (through /proc/self/fd), or -1. The caller owns it.
[[nodiscard]] int reopenForReading(int fd);

// Where fd stands in its file (lseek), or 0 when it cannot tell.
[[nodiscard]] std::int64_t currentOffset(int fd);

// The identity of the file fd is open on.
[[nodiscard]] kq::FileIdentity descriptorIdentity(int fd);

}  // namespace sys

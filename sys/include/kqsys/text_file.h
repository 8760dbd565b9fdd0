// SPDX-License-Identifier: MIT
// Reading a text file line by line and token by token (the encoder's mode definitions file).
// A line ends at LF, CR LF or CR; a Ctrl-Z (code 26) or the physical end ends the file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "kqsys/file_stream.h"

namespace sys {

class TextFile {
public:
    static constexpr std::size_t maxLine = 255;

    void open(const std::string& path);  // anything but a regular file fails the open
    // True at the end of the file, at a Ctrl-Z, and after a failed open or read.
    [[nodiscard]] bool atEnd();
    // Skips characters of code 0-32 (line ends included), then returns the characters above 32
    // up to the next one at or below 32. Empty when the file ended first.
    [[nodiscard]] std::string readToken();
    // The rest of the current line, or at a line's start the whole line (at most 255 characters;
    // the rest is skipped); moves to the start of the next line.
    [[nodiscard]] std::string readRestOfLine();
    void close();
    // True when opening, reading or closing failed. Stays readable after close().
    [[nodiscard]] bool failed() const { return failed_; }
    // Why it failed, as FileStream::failureReason() gives it ("not a regular file" for a FIFO
    // or a device); empty when nothing failed or no reason is known.
    [[nodiscard]] std::string failureReason() const { return reason_; }

private:
    int peek();  // next character, or -1 at the end of the file
    void take() { ++offset_; }

    FileStream stream_{4096};
    std::array<std::uint8_t, 4096> chunk_{};
    std::size_t offset_ = 0;
    std::size_t length_ = 0;
    bool ended_ = true;
    bool failed_ = false;
    std::string reason_;
    void noteFailure();
};

}  // namespace sys

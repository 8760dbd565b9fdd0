// SPDX-License-Identifier: MIT
// Text-file reading over a file stream, a chunk at a time.
#include "kqsys/text_file.h"

#include "kq/detail/group_codec.h"

#include <algorithm>
#include <span>

namespace sys {

namespace {
// Hands out a stream's bytes one at a time from a chunk buffer, folding end of file, a Ctrl-Z byte
// and a read failure into one answer, -1 from peek(). The line and token readers loop over peek()
// and take(), so all three end them the same way.
constexpr int ctrlZ = 26;
}

void TextFile::open(const std::string& path) {
    stream_.openRead(path);
    // A FIFO or a device has no size to read up to: it cannot be read as a text file.
    failed_ = !stream_.ok() || !stream_.isRegularFile();
    reason_ = !stream_.ok() ? stream_.failureReason() : failed_ ? "not a regular file" : "";
    ended_ = failed_;
    offset_ = length_ = 0;
}

void TextFile::noteFailure() {
    // The first reason stays, so a later failure in close() does not hide it.
    if (!failed_) reason_ = stream_.failureReason();
    failed_ = true;
}

int TextFile::peek() {
    if (ended_) return -1;
    // Also true right after open(), when both are 0, so the first peek() fills the chunk.
    if (offset_ == length_) {
        const std::int64_t left = stream_.size() - stream_.position();
        if (!stream_.ok() || left <= 0) {
            if (!stream_.ok()) noteFailure();
            ended_ = true;
            return -1;
        }
        length_ = std::min<std::size_t>(chunk_.size(), static_cast<std::size_t>(left));
        offset_ = 0;
        stream_.read(std::span(chunk_.data(), length_));
        if (!stream_.ok()) {
            noteFailure();
            ended_ = true;
            return -1;
        }
    }
    const int c = chunk_[offset_];
    if (c == ctrlZ) {
        ended_ = true;
        return -1;
    }
    return c;
}

bool TextFile::atEnd() { return peek() < 0; }

std::string TextFile::readRestOfLine() {
    std::string line;
    for (int c = peek(); c >= 0; c = peek()) {
        take();
        if (c == '\n') break;
        if (c == '\r') {
            // This peek() may load the next chunk, so a CR LF pair split between two chunks still
            // ends one line.
            if (peek() == '\n') take();
            break;
        }
        // Bytes beyond maxLine are consumed but dropped, so the next call starts on a new line.
        if (line.size() < maxLine) line.push_back(static_cast<char>(c));
    }
    return line;
}

std::string TextFile::readToken() {
    int c = peek();
    while (c >= 0 && kq::isBlank(static_cast<std::uint8_t>(c))) {
        take();
        c = peek();
    }
    std::string token;
    while (c >= 0 && !kq::isBlank(static_cast<std::uint8_t>(c))) {
        token.push_back(static_cast<char>(c));
        take();
        c = peek();
    }
    return token;
}

void TextFile::close() {
    stream_.close();
    if (stream_.status() != StreamStatus::ok && stream_.status() != StreamStatus::readPastEnd) noteFailure();
    ended_ = true;
}

}  // namespace sys

// SPDX-License-Identifier: MIT
// Cutting a mailbox into its messages as a mail reader does, and a look at each message for
// what reading it could find, before anything is parsed.
//
// A message of a mailbox begins at a "From " line that stands at the start of the mailbox, or
// after an empty line, and is followed by a header field; so a body line that begins "From "
// (a writer that does not escape such lines, as mutt does not in its record) splits nothing.
// Where a message's header block holds a Content-Length field whose count of body bytes ends
// at the end of the mailbox or at the start of a message (an empty line between allowed), the
// message ends there, whatever its body holds. ">From " lines are body text as they stand.
// Line ends are LF or CR LF. The search for "From " lines is the project's marker search.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "decoder/mail_kind.h"
#include "kq/byte_stream.h"
#include "kq/detail/kernels.h"

namespace dec {

// A header block longer than this is not read as one: its message is read as plain text.
inline constexpr std::int64_t headerBlockLimit = std::int64_t{1} << 20;

struct MailMessage {
    std::uint32_t number = 0;      // from 1, in the order of the input
    std::int64_t begin = 0;        // its "From " line (a lone message: the input's start)
    std::int64_t headerBegin = 0;  // its header block, after the "From " line
    std::int64_t bodyBegin = -1;   // after the empty line that ends the header block; -1: none
    std::int64_t end = 0;          // the start of the next message, or the input's end
    std::int64_t textEnd = 0;      // end less the empty line that parts it from the next message
    bool headerTooLong = false;    // no empty line within headerBlockLimit of headerBegin
    // What a look at its bytes found:
    bool hasMarker = false;  // a BEGIN marker stands in it as it is
    bool mustDecode = false;  // a part's text is encoded other than in base64, or flowed
    bool base64 = false;      // a part's text is base64-encoded
    bool embedded = false;    // it holds a message/* part (which may be base64-encoded)
};

// Reads the messages of an input one after another, in pieces read into a window of its own.
class MailSplitter {
public:
    // input is read by positions (seek and read); kind is what mailKindOf made of it. Without
    // looking, the messages' findings are left to the caller (lookAtMessage).
    // headerLimit: the longest header block read as one (smaller ones for tests).
    MailSplitter(kq::ByteSource& input, MailKind kind, kq::Kernels kernels, bool looking = true,
                 std::int64_t headerLimit = headerBlockLimit);

    // The next message, or false at the input's end or when reading failed (failed()).
    [[nodiscard]] bool next(MailMessage& message);
    [[nodiscard]] bool failed() const { return failed_; }
    // Goes on from the first line at or after position that can begin a message (by what
    // stands around it alone: a Content-Length before it is not known), for cutting a
    // mailbox in pieces side by side; from until (or further) when none begins before it.
    // Messages are then numbered from 1 again. False when reading failed.
    [[nodiscard]] bool startAt(std::int64_t position, std::int64_t until = INT64_MAX);
    // Goes on from position, where a message is known to begin (numbered from 1 again).
    void resumeAt(std::int64_t position) {
        next_ = position;
        count_ = 0;
    }
    // Where the next message begins (the input's size at its end).
    [[nodiscard]] std::int64_t nextBegin() const { return next_; }

private:
    // Makes the window hold from position at on, as much as it can (count bytes at least where
    // the input has them); false when reading failed.
    bool fill(std::int64_t at, std::size_t count);
    [[nodiscard]] std::int64_t windowEnd() const { return windowStart_ + static_cast<std::int64_t>(length_); }
    [[nodiscard]] const std::uint8_t* at(std::int64_t position) const {
        return window_.data() + (position - windowStart_);
    }
    // Whether a message can begin at position (the start of a line): "From ", then a line
    // that is a header field. The window holds position on.
    [[nodiscard]] bool beginsMessage(std::int64_t position);
    std::int64_t headerEnd(std::int64_t from, bool& tooLong);
    std::int64_t bodyEnd(const MailMessage& message);
    std::int64_t nextStart(std::int64_t from, std::optional<bool> fromAfterEmpty, std::int64_t until = INT64_MAX);
    bool look(MailMessage& message);

    kq::ByteSource& input_;
    MailKind kind_;
    kq::Kernels kernels_;
    std::int64_t headerLimit_;
    std::int64_t size_ = 0;
    std::int64_t next_ = 0;
    std::uint32_t count_ = 0;
    std::int64_t contentLength_ = -1;  // of the header block read last, -1: none
    // A window of bytes left as they are when made: it is filled before it is read.
    struct Window {
        explicit Window(std::size_t n) : bytes(new std::uint8_t[n]), length(n) {}
        [[nodiscard]] std::uint8_t* data() const { return bytes.get(); }
        [[nodiscard]] std::size_t size() const { return length; }
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t length;
    };
    Window window_;
    std::vector<std::uint8_t> piece_;  // for looking at a message longer than the window
    std::int64_t windowStart_ = 0;
    std::size_t length_ = 0;
    bool looking_ = true;
    bool failed_ = false;
};

// The look at one message's bytes (its findings set), in pieces read into window; false when
// reading failed.
[[nodiscard]] bool lookAtMessage(kq::ByteSource& input, MailMessage& message, std::vector<std::uint8_t>& window,
                                 kq::Kernels kernels);

}  // namespace dec

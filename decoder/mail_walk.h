// SPDX-License-Identifier: MIT
// The reading of one message of mail: what of it is to be scanned for sections, worked out by
// GMime where the message needs parsing, as a plan of pieces that the caller then scans in
// their order. Messages are planned independently, so that several can be planned at once
// (a MessageReader each), while their plans are scanned one after another.
//
// - A message that needs no parsing (no transfer-encoded or flowed part) is scanned as it
//   stands, when it holds a BEGIN marker; one whose base64 parts hold no marker in its
//   encoded forms is treated alike.
// - Else GMime parses it. Multiparts are walked part by part; message/rfc822 parts are opened
//   in turn (a transfer-encoded one decoded first) and walked as parts of the message that
//   holds them. In a multipart/alternative, a text/html part is passed over when a text/plain
//   part stands beside it.
// - A leaf part is read when it can carry text (see partCarriesText); its text is a range of
//   the input to scan as it stands (7bit, 8bit, binary) or a range to decode first (quoted-
//   printable, base64, uuencode; a format=flowed part is unflowed too). Unless every part is
//   asked for, a part whose text holds no BEGIN marker is left out: it holds no section.
// - Limits: parts nested deeper than maxMailDepth, more than maxMailParts parts, a header
//   block (the message's or a part's) over headerBlockLimit. The rest of the message, from the first byte not read yet,
//   is then scanned as plain text, after a note; a message GMime cannot read is scanned as
//   plain text whole, after a note.
//
// Memory stays bounded: GMime keeps each part's place in the input, not its bytes, stops
// building parts past the limit, and each message is released once planned.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/mail_split.h"
#include "kq/detail/kernels.h"
#include "kqsys/spool.h"

namespace dec {

inline constexpr int maxMailDepth = 64;
inline constexpr std::uint32_t maxMailParts = 10000;

// The limits a planner keeps (smaller ones for tests).
struct MailLimits {
    int depth = maxMailDepth;
    std::uint32_t parts = maxMailParts;
    std::int64_t headerBlock = headerBlockLimit;  // of a part inside a message
};

enum class MailNote {
    unreadable,     // not readable as mail: the whole message is read as plain text
    tooDeep,        // parts nested deeper than maxMailDepth
    tooManyParts,   // more than maxMailParts parts
    headerTooLong,  // a header block over headerBlockLimit
    partHeaderTooLong,  // the header block of a part inside the message, over the limit
};

// The transfer encodings a piece of text is decoded from.
enum class MailEncoding { none, base64, quotedPrintable, uuencode };

struct MailPiece {
    enum class Kind {
        input,   // the input's bytes begin to end, as they stand
        decode,  // the input's bytes begin to end, decoded (encoding) and unflowed (flowed)
        text,    // text, decoded already (its part lies inside a part that had to be decoded)
        note,    // a line to say (note); the pieces after it are read as plain text
    } kind = Kind::input;
    std::int64_t begin = 0;
    std::int64_t end = 0;
    MailEncoding encoding = MailEncoding::none;
    bool flowed = false;
    bool delSp = false;
    std::string text;
    MailNote note = MailNote::unreadable;
};

struct MessagePlan {
    MailMessage message;
    std::optional<std::string> subject;  // decoded, control characters as "?"
    std::vector<MailPiece> pieces;
    bool inputFailed = false;  // reading the input failed: the plan is cut there
};

// Whether a leaf part of this type (and file name, from Content-Disposition or the type's
// name parameter; empty when none) is read: text/*, message/*, application/octet-stream, a
// part with no type or one not known to hold something else, and any part whose name is
// that of a section file (.kqe, .kq1 to .kq9, .k01 to .k99, .001 to .999, in any case).
// Passed over: image/*, audio/*, video/*, font/*, model/*, and known archive and document
// types (application/pdf, zip, gzip, the office formats and the like).
[[nodiscard]] bool partCarriesText(std::string_view type, std::string_view subtype, std::string_view fileName);

enum class PieceOutcome {
    ok,
    inputFailure,  // reading the input failed
    spoolFailure,  // the spool could not be written: its failureReason() says why
};

// One planner: its own descriptor on the input for GMime's stream and its own buffers.
class MessageReader {
public:
    // input: a descriptor open on a regular file (read by offsets; it stays open). everyPart:
    // parse every message and keep every part readable (for looking at the walk itself).
    MessageReader(int input, kq::Kernels kernels, bool everyPart = false, MailLimits limits = {});
    ~MessageReader();
    MessageReader(const MessageReader&) = delete;
    MessageReader& operator=(const MessageReader&) = delete;

    [[nodiscard]] bool ok() const;
    [[nodiscard]] MessagePlan plan(const MailMessage& message);
    // The text of a decode or text piece into spool (cut back first), through the buffers.
    [[nodiscard]] PieceOutcome spoolPiece(const MailPiece& piece, sys::Spool& spool);

    struct State;

private:
    std::unique_ptr<State> state_;
};

// A decoded header text as the console may show it: C0 and C1 control characters (in UTF-8)
// and DEL become "?".
[[nodiscard]] std::string shownHeaderText(std::string_view text);

// ---- The walk over every part of some mail, for its tests and for the benchmark ----

// One leaf part and where it stands in the mail.
struct MailPart {
    std::uint32_t messageNumber = 0;     // from 1, in the order of the mailbox
    std::optional<std::string> subject;  // of that message
    enum class Source {
        input,  // the part's text is the input's bytes from begin to end, as they stand
        spool,  // the part's text is the whole of the spool
    } source = Source::input;
    std::int64_t begin = 0;
    std::int64_t end = 0;
};

// Returns false to end the walk at once.
using MailPartHandler = std::function<bool(const MailPart&)>;

enum class MailWalkStatus {
    done,          // every message was walked
    inputFailure,  // reading the input failed
    spoolFailure,  // the spool could not be written: its failureReason() says why
    stopped,       // the handler ended the walk
};

struct MailWalkOutcome {
    MailWalkStatus status = MailWalkStatus::done;
    std::uint32_t messages = 0;  // messages handed over, whole or in part
    std::vector<std::pair<std::uint32_t, MailNote>> notes;  // the notes, with their messages
};

// Walks every message and every part of the mail in input (a descriptor open on a regular
// file) from its start, parsing every message; kind is what mailKindOf made of it (not
// notMail). A part read as plain text after a note is handed over as an input range.
// options: every part (as described) or only those the decoder reads (that can hold a
// section), and the limits.
struct MailWalkOptions {
    bool everyPart = true;
    MailLimits limits;
    std::int64_t headerLimit = headerBlockLimit;
};
[[nodiscard]] MailWalkOutcome walkMail(int input, MailKind kind, sys::Spool& spool, const MailPartHandler& handle,
                                       const MailWalkOptions& options = {});

}  // namespace dec

// SPDX-License-Identifier: MIT
// The walk over mail: every message of a mailbox (or the one message of a file), parsed by
// GMime, and each leaf part's text handed to the caller with the transfer encoding undone.
//
// - Multiparts are walked part by part; message/rfc822 parts are opened in turn and walked
//   as parts of the message that holds them.
// - In a multipart/alternative, a text/html part is passed over when a text/plain part
//   stands beside it.
// - A part in 7bit, 8bit or binary (or with no encoding named) is handed over as the byte
//   range of the input that holds it, to be scanned in place; one in quoted-printable,
//   base64 or uuencode is decoded (by GMime's filters) into the spool, and so is a
//   text/plain; format=flowed part, unflowed on the way. The one spool is cut back for
//   every such part, so the caller is done with it when the handler returns.
// - Parts with no bytes are not handed over.
//
// Memory stays flat: GMime reads the input as a stream and keeps each part's place in it,
// not its bytes, and each message is released before the next is parsed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "decoder/mail_kind.h"
#include "sys/spool.h"

namespace dec {

// One leaf part and where it stands in the mail.
struct MailPart {
    std::uint32_t messageNumber = 0;     // from 1, in the order of the mailbox
    std::optional<std::string> subject;  // of that message, decoded, control characters as "?"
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
    unparsable,    // from unparsedFrom to its end the input is no mail GMime can read
    inputFailure,  // reading the input failed
    spoolFailure,  // the spool could not be written: its failureReason() says why
    stopped,       // the handler ended the walk
};

struct MailWalkOutcome {
    MailWalkStatus status = MailWalkStatus::done;
    std::uint32_t messages = 0;      // messages handed over, whole or in part
    std::int64_t unparsedFrom = -1;  // with unparsable: where the mail ceased to parse (0: nowhere)
};

// Walks the mail in input, a descriptor open on a regular file (a named input, standard
// input, a spool), from its start; kind is what mailKindOf made of it (not notMail). The
// descriptor is read by offsets and stays open. spool must be open.
[[nodiscard]] MailWalkOutcome walkMail(int input, MailKind kind, sys::Spool& spool, const MailPartHandler& handle);

// A decoded header text as the console may show it: C0 and C1 control characters (in UTF-8)
// and DEL become "?".
[[nodiscard]] std::string shownHeaderText(std::string_view text);

}  // namespace dec

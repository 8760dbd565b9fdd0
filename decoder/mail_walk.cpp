// SPDX-License-Identifier: MIT
// The walk over mail with GMime (see mail_walk.h).
//
// GMime parses in persistent-stream mode: a part's content is then a stream bounded to its
// place in the input, whose bounds give the byte range, so nothing of a part is copied until
// it must be decoded. Parts are read for decoding through a stream of the project's own, by
// offsets, so that the parser's position in the input is never moved under it.
#include "decoder/mail_walk.h"

#include <gmime/gmime.h>

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "decoder/flowed_text.h"
#include "sys/file_stream.h"

namespace dec {

namespace {

constexpr std::size_t chunkSize = 1 << 16;

// One reference to a GObject, given up on destruction.
template <typename T>
class Ref {
public:
    explicit Ref(T* object = nullptr) : object_(object) {}
    ~Ref() {
        if (object_ != nullptr) g_object_unref(object_);
    }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref&&) = delete;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    [[nodiscard]] T* get() const { return object_; }

private:
    T* object_;
};

void initGmime() {
    static const bool done = [] {
        g_mime_init();
        return true;
    }();
    (void)done;
}

bool sameText(const char* a, const char* b) { return a != nullptr && g_ascii_strcasecmp(a, b) == 0; }

bool isType(GMimeObject* object, const char* type, const char* subtype) {
    GMimeContentType* contentType = g_mime_object_get_content_type(object);
    return contentType != nullptr && g_mime_content_type_is_type(contentType, type, subtype);
}

struct Walk {
    Walk(sys::Spool& toSpool, const MailPartHandler& handler) : spool(toSpool), handle(handler) {}
    sys::Spool& spool;
    const MailPartHandler& handle;
    int parserFd = -1;
    std::int64_t inputSize = 0;
    sys::FileStream reader{16};  // reads go straight into chunk
    std::vector<std::uint8_t> chunk = std::vector<std::uint8_t>(chunkSize);
    std::string unflowed;
    MailPart part;
    MailWalkStatus failure = MailWalkStatus::done;  // anything but done ends the walk
};

// GMime's decoder of a transfer encoding, or none for the encodings that stand as they are.
GMimeFilter* decodingFilter(GMimeContentEncoding encoding) {
    switch (encoding) {
        case GMIME_CONTENT_ENCODING_BASE64:
        case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
        case GMIME_CONTENT_ENCODING_UUENCODE:
            return g_mime_filter_basic_new(encoding, FALSE);
        case GMIME_CONTENT_ENCODING_DEFAULT:
        case GMIME_CONTENT_ENCODING_7BIT:
        case GMIME_CONTENT_ENCODING_8BIT:
        case GMIME_CONTENT_ENCODING_BINARY:
            break;
    }
    return nullptr;
}

// A part's text on its way into the spool: its transfer encoding undone, then unflowed.
class PartDecoder {
public:
    PartDecoder(Walk& walk, GMimeContentEncoding encoding, std::optional<FlowedState> flowed)
        : walk_(walk), flowed_(std::move(flowed)), filter_(decodingFilter(encoding)) {}

    // Whether the text comes out other than it went in.
    [[nodiscard]] bool changesText() const { return filter_.get() != nullptr || flowed_.has_value(); }

    bool feed(std::span<std::uint8_t> bytes) {
        if (filter_.get() == nullptr) return put(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        char* out = nullptr;
        std::size_t outLength = 0;
        std::size_t outPrespace = 0;
        g_mime_filter_filter(filter_.get(), reinterpret_cast<char*>(bytes.data()), bytes.size(), 0, &out, &outLength,
                             &outPrespace);
        return put(out, outLength);
    }

    bool finish() {
        if (filter_.get() != nullptr) {
            char* out = nullptr;
            std::size_t outLength = 0;
            std::size_t outPrespace = 0;
            char none = 0;
            g_mime_filter_complete(filter_.get(), &none, 0, 0, &out, &outLength, &outPrespace);
            if (!put(out, outLength)) return false;
        }
        if (flowed_) {
            finishUnflow(*flowed_, walk_.unflowed);
            return flushUnflowed();
        }
        return true;
    }

private:
    bool put(const char* data, std::size_t length) {
        if (length == 0) return true;
        if (!flowed_) return append(std::string_view(data, length));
        unflow(*flowed_, std::string_view(data, length), walk_.unflowed);
        return walk_.unflowed.size() < chunkSize || flushUnflowed();
    }

    bool flushUnflowed() {
        const bool ok = append(walk_.unflowed);
        walk_.unflowed.clear();
        return ok;
    }

    bool append(std::string_view text) {
        if (walk_.spool.append(text)) return true;
        walk_.failure = MailWalkStatus::spoolFailure;
        return false;
    }

    Walk& walk_;
    std::optional<FlowedState> flowed_;
    Ref<GMimeFilter> filter_;
};

bool handOver(Walk& walk, MailPart::Source source, std::int64_t begin, std::int64_t end) {
    walk.part.source = source;
    walk.part.begin = begin;
    walk.part.end = end;
    if (walk.handle(walk.part)) return true;
    walk.failure = MailWalkStatus::stopped;
    return false;
}

// The content's bytes through decoder into the spool: from the input by offsets when the
// content is a range of it, else through GMime's own stream.
bool spoolContent(Walk& walk, GMimeStream* stream, bool inInput, std::int64_t begin, std::int64_t end,
                  PartDecoder& decoder) {
    walk.unflowed.clear();
    if (!walk.spool.reset()) {
        walk.failure = MailWalkStatus::spoolFailure;
        return false;
    }
    if (inInput) {
        walk.reader.seek(begin);
        for (std::int64_t at = begin; at < end;) {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(end - at, std::int64_t{chunkSize}));
            const std::span<std::uint8_t> piece(walk.chunk.data(), n);
            walk.reader.read(piece);
            if (!walk.reader.ok()) {
                walk.failure = MailWalkStatus::inputFailure;
                return false;
            }
            if (!decoder.feed(piece)) return false;
            at += static_cast<std::int64_t>(n);
        }
    } else {
        if (g_mime_stream_reset(stream) != 0) {
            walk.failure = MailWalkStatus::inputFailure;
            return false;
        }
        for (;;) {
            const ssize_t n = g_mime_stream_read(stream, reinterpret_cast<char*>(walk.chunk.data()), chunkSize);
            if (n < 0) {
                walk.failure = MailWalkStatus::inputFailure;
                return false;
            }
            if (n == 0) break;
            if (!decoder.feed(std::span(walk.chunk.data(), static_cast<std::size_t>(n)))) return false;
        }
    }
    return decoder.finish() && (walk.spool.size() == 0 || handOver(walk, MailPart::Source::spool, 0, walk.spool.size()));
}

bool walkLeaf(Walk& walk, GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    GMimeStream* stream = content != nullptr ? g_mime_data_wrapper_get_stream(content) : nullptr;
    if (stream == nullptr) return true;
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
    std::optional<FlowedState> flowed;
    if (isType(GMIME_OBJECT(part), "text", "plain")) {
        GMimeContentType* contentType = g_mime_object_get_content_type(GMIME_OBJECT(part));
        if (sameText(g_mime_content_type_get_parameter(contentType, "format"), "flowed")) {
            flowed = FlowedState{};
            flowed->delSp = sameText(g_mime_content_type_get_parameter(contentType, "delsp"), "yes");
        }
    }
    PartDecoder decoder(walk, encoding, flowed);
    // In persistent mode the content is a stream over the parser's own descriptor, bounded
    // by absolute offsets of the input.
    const bool inInput = GMIME_IS_STREAM_FS(stream) && GMIME_STREAM_FS(stream)->fd == walk.parserFd;
    const std::int64_t begin = inInput ? stream->bound_start : 0;
    const std::int64_t end = inInput ? (stream->bound_end < 0 ? walk.inputSize : stream->bound_end) : 0;
    if (inInput && begin >= end) return true;
    if (inInput && !decoder.changesText()) return handOver(walk, MailPart::Source::input, begin, end);
    return spoolContent(walk, stream, inInput, begin, end, decoder);
}

bool walkObject(Walk& walk, GMimeObject* object);

bool walkMultipart(Walk& walk, GMimeMultipart* multipart) {
    const int count = g_mime_multipart_get_count(multipart);
    bool plainBeside = false;
    if (isType(GMIME_OBJECT(multipart), "multipart", "alternative")) {
        for (int i = 0; i < count; ++i) plainBeside = plainBeside || isType(g_mime_multipart_get_part(multipart, i), "text", "plain");
    }
    for (int i = 0; i < count; ++i) {
        GMimeObject* child = g_mime_multipart_get_part(multipart, i);
        if (plainBeside && isType(child, "text", "html")) continue;
        if (!walkObject(walk, child)) return false;
    }
    return true;
}

bool walkObject(Walk& walk, GMimeObject* object) {
    if (object == nullptr) return true;
    if (GMIME_IS_MULTIPART(object)) return walkMultipart(walk, GMIME_MULTIPART(object));
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        return inner == nullptr || walkObject(walk, g_mime_message_get_mime_part(inner));
    }
    if (GMIME_IS_PART(object)) return walkLeaf(walk, GMIME_PART(object));
    return true;
}

}  // namespace

std::string shownHeaderText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 32 || c == 127) {
            shown.push_back('?');
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            shown.push_back('?');  // U+0080 to U+009F
            ++i;
        } else {
            shown.push_back(text[i]);
        }
    }
    return shown;
}

MailWalkOutcome walkMail(int input, MailKind kind, sys::Spool& spool, const MailPartHandler& handle) {
    initGmime();
    MailWalkOutcome outcome;
    Walk walk(spool, handle);
    walk.reader.openReadDescriptor(input);
    const int parserFd = sys::duplicateDescriptor(input);
    if (!walk.reader.ok() || parserFd < 0) {
        outcome.status = MailWalkStatus::inputFailure;
        return outcome;
    }
    walk.inputSize = walk.reader.sizeAtOpen();
    walk.parserFd = parserFd;
    // The stream owns parserFd from here. The duplicate shares the caller's file position,
    // wherever that stands: the stream is bounded from the input's start and moved there.
    const Ref<GMimeStream> stream(g_mime_stream_fs_new_with_bounds(parserFd, 0, -1));
    if (g_mime_stream_seek(stream.get(), 0, GMIME_STREAM_SEEK_SET) != 0) {
        outcome.status = MailWalkStatus::inputFailure;
        return outcome;
    }
    const Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), kind == MailKind::mailbox ? GMIME_FORMAT_MBOX : GMIME_FORMAT_MESSAGE);
    g_mime_parser_set_persist_stream(parser.get(), TRUE);

    while (!g_mime_parser_eos(parser.get())) {
        const std::int64_t messageStart = g_mime_parser_tell(parser.get());
        const Ref<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
        if (message.get() == nullptr) {
            // The parser cannot go on past a message it fails on: the rest is left to be read
            // as plain text, from the "From " line of that message where it had one.
            const std::int64_t marker = g_mime_parser_get_mbox_marker_offset(parser.get());
            outcome.status = MailWalkStatus::unparsable;
            outcome.unparsedFrom = outcome.messages == 0 ? 0 : (marker > messageStart ? marker : messageStart);
            return outcome;
        }
        walk.part.messageNumber = ++outcome.messages;
        const char* subject = g_mime_message_get_subject(message.get());
        walk.part.subject = subject != nullptr ? std::optional(shownHeaderText(subject)) : std::nullopt;
        if (!walkObject(walk, g_mime_message_get_mime_part(message.get()))) {
            outcome.status = walk.failure;
            return outcome;
        }
    }
    return outcome;
}

}  // namespace dec

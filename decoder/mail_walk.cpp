// SPDX-License-Identifier: MIT
// The reading of one message with GMime (see mail_walk.h).
//
// GMime parses in persistent-stream mode over a stream bounded to the message: a part's
// content is then a stream bounded to its place in the input, whose bounds give the byte
// range, so nothing of a part is copied until it must be decoded. Each reader opens the input
// anew for GMime (its stream moves the file position it reads from); parts are read for
// decoding through a stream of the project's own, by offsets.
#include "decoder/mail_walk.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <utility>

#include "decoder/flowed_text.h"
#include "decoder/mail_signals.h"
#include "kq/detail/recovery.h"
#include "kq/detail/section_text.h"
#include "kq/detail/text_search.h"
#include "kqsys/file_stream.h"
#include "kqsys/spool.h"

namespace dec {

namespace {

// Turns each message that MailSplitter cuts from the input into a plan of pieces, and hands the
// text of those pieces to a handler. walkMail drives it: MessageReader::plan decides whether the
// message must be parsed at all, the walk functions go down its MIME tree and note byte ranges or
// decoded text, and spoolPiece decodes a noted range into the spool when its turn comes. A range
// is thus decoded once to look for a marker and again to be delivered. The chunk buffer and the
// unflow buffer in State are shared by all these steps, so one range or decoder has to be finished
// before the next begins.
constexpr std::size_t chunkSize = 1 << 16;

// One reference to a GObject, given up on destruction.
template <typename T>
class Ref {
public:
    // Takes over a reference the caller already holds and adds none, which fits the GMime
    // constructors whose results are wrapped here. A pointer GMime merely lends, such as a part of
    // a multipart, must not be put in a Ref, or it would be given up twice.
    explicit Ref(T* object = nullptr) : object_(object) {}
    ~Ref() {
        if (object_ != nullptr) g_object_unref(object_);
    }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref&&) = delete;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    [[nodiscard]] T* get() const { return object_; }
    void reset(T* object) {
        if (object_ != nullptr) g_object_unref(object_);
        object_ = object;
    }

private:
    T* object_;
};

// The static local runs the initialisation once per process, however many readers are made, and
// C++ makes that first run safe between threads.
void initGmime() {
    static const bool done = [] {
        g_mime_init();
        return true;
    }();
    (void)done;
}

// A null first text, as GMime gives for a parameter that is absent, equals nothing; the second
// must not be null. Case is ignored for ASCII letters, so "Flowed" matches "flowed".
bool sameText(const char* a, const char* b) { return a != nullptr && g_ascii_strcasecmp(a, b) == 0; }

bool isType(GMimeObject* object, const char* type, const char* subtype) {
    GMimeContentType* contentType = g_mime_object_get_content_type(object);
    return contentType != nullptr && g_mime_content_type_is_type(contentType, type, subtype);
}

// The encodings that leave the bytes as they are all become none, which lets walkLeaf plan such a
// part as a plain range of the input. The switch has no default, so that a compiler can point out
// an enumerator that is not handled.
MailEncoding encodingOf(GMimeContentEncoding encoding) {
    switch (encoding) {
        case GMIME_CONTENT_ENCODING_BASE64:
            return MailEncoding::base64;
        case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
            return MailEncoding::quotedPrintable;
        case GMIME_CONTENT_ENCODING_UUENCODE:
            return MailEncoding::uuencode;
        case GMIME_CONTENT_ENCODING_DEFAULT:
        case GMIME_CONTENT_ENCODING_7BIT:
        case GMIME_CONTENT_ENCODING_8BIT:
        case GMIME_CONTENT_ENCODING_BINARY:
            break;
    }
    return MailEncoding::none;
}

// GMime's decoder of a transfer encoding, or none for text that stands as it is.
GMimeFilter* decodingFilter(MailEncoding encoding) {
    switch (encoding) {
        case MailEncoding::base64:
            return g_mime_filter_basic_new(GMIME_CONTENT_ENCODING_BASE64, FALSE);
        case MailEncoding::quotedPrintable:
            return g_mime_filter_basic_new(GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE, FALSE);
        case MailEncoding::uuencode:
            return g_mime_filter_basic_new(GMIME_CONTENT_ENCODING_UUENCODE, FALSE);
        case MailEncoding::none:
            break;
    }
    return nullptr;
}

// Where a piece's text goes: returns false to stop (the text is had, or could not be kept).
using TextSink = std::function<bool(std::string_view)>;

// A part's text on its way to a sink: its transfer encoding undone, then unflowed.
class PartDecoder {
public:
    // The unflow buffer and the sink are borrowed, not copied. The sink must therefore be a named
    // TextSink that outlives the decoder, since a lambda passed directly would be turned into a
    // temporary that is gone after this call. The buffer is emptied here, so two decoders sharing
    // it must not be in use at once.
    PartDecoder(MailEncoding encoding, std::optional<FlowedState> flowed, std::string& unflowed, const TextSink& sink)
        : flowed_(std::move(flowed)), filter_(decodingFilter(encoding)), unflowed_(unflowed), sink_(sink) {
        unflowed_.clear();
    }

    // False means that the sink wants no more. The filter keeps an unfinished group of encoded
    // characters for the next call, so pieces may be cut anywhere; its output lies in a buffer of
    // its own that the next call reuses, which is why put passes it on at once.
    bool feed(std::span<std::uint8_t> bytes) {
        if (filter_.get() == nullptr) return put(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        char* out = nullptr;
        std::size_t outLength = 0;
        std::size_t outPrespace = 0;
        g_mime_filter_filter(filter_.get(), reinterpret_cast<char*>(bytes.data()), bytes.size(), 0, &out, &outLength,
                             &outPrespace);
        return put(out, outLength);
    }

    // To be called once, after the last feed and not after a feed that returned false. The filter
    // goes first, since what it still held back has to pass through unflow before the last flowed
    // line is closed.
    bool finish() {
        if (filter_.get() != nullptr) {
            char* out = nullptr;
            std::size_t outLength = 0;
            std::size_t outPrespace = 0;
            // With no input left the filter still gets a valid pointer, to zero bytes.
            char none = 0;
            g_mime_filter_complete(filter_.get(), &none, 0, 0, &out, &outLength, &outPrespace);
            if (!put(out, outLength)) return false;
        }
        if (flowed_) {
            finishUnflow(*flowed_, unflowed_);
            return flushUnflowed();
        }
        return true;
    }

private:
    // Text that is not flowed goes to the sink directly. Flowed text gathers in the buffer until
    // it reaches chunkSize, so that the sink is not called for every small run of lines; what
    // remains below that size is handed over by finish.
    bool put(const char* data, std::size_t length) {
        if (length == 0) return true;
        if (!flowed_) return sink_(std::string_view(data, length));
        unflow(*flowed_, std::string_view(data, length), unflowed_);
        return unflowed_.size() < chunkSize || flushUnflowed();
    }

    // The buffer is emptied even when the sink refuses the text, and an empty buffer counts as
    // success without a call to the sink.
    bool flushUnflowed() {
        const bool goOn = unflowed_.empty() || sink_(unflowed_);
        unflowed_.clear();
        return goOn;
    }

    std::optional<FlowedState> flowed_;
    Ref<GMimeFilter> filter_;
    std::string& unflowed_;
    const TextSink& sink_;
};

// Whether text that arrives in pieces holds the BEGIN marker or the recovery marker anywhere
// (both have one length).
class MarkerWatch {
public:
    explicit MarkerWatch(kq::Kernels kernels) : kernels_(kernels) {}
    // Returns false once the marker is seen.
    bool feed(std::string_view text) {
        const std::string& marker = kq::beginMarker();
        carried_.append(text.substr(0, std::min(text.size(), marker.size())));
        if (find(carried_)) return false;
        if (text.size() >= marker.size()) {
            if (find(text)) return false;
            // One byte less than the marker is kept: a whole marker would have been found already,
            // and a shorter tail could lose the beginning of one.
            carried_.assign(text.substr(text.size() - (marker.size() - 1)));
        } else if (carried_.size() >= marker.size()) {
            carried_.erase(0, carried_.size() - (marker.size() - 1));
        }
        return true;
    }
    [[nodiscard]] bool seen() const { return seen_; }

private:
    // Once seen_ is set it stays set, and later calls do not search again.
    bool find(std::string_view text) {
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        seen_ = seen_ || kq::findEitherText(bytes, 0, kq::beginMarker(), kq::recoveryMarker(), kernels_) != kq::textNotFound;
        return seen_;
    }
    kq::Kernels kernels_;
    std::string carried_;  // the last bytes of the text before, that a marker may begin in
    bool seen_ = false;
};

// No Subject gives nullopt, which differs from a Subject that is empty. Control characters are
// replaced before the text is kept.
void subjectOf(GMimeMessage* message, std::optional<std::string>& subject) {
    const char* text = g_mime_message_get_subject(message);
    subject = text != nullptr ? std::optional(shownHeaderText(text)) : std::nullopt;
}

}  // namespace

struct MessageReader::State {
    // Also tells walkLeaf whether a content stream lies in the input, by comparing descriptors; -1
    // until the input has been reopened.
    int parserFd = -1;
    Ref<GMimeStream> stream;  // over parserFd, for the parser
    sys::FileStream reader{16};  // reads go straight into chunk
    std::vector<std::uint8_t> chunk = std::vector<std::uint8_t>(chunkSize);
    std::vector<std::uint8_t> lookWindow;  // for the look for encoded markers
    std::string unflowed;
    kq::Kernels kernels;
    bool everyPart = false;
    MailLimits limits;
    bool failed = false;  // reading the input failed

    // The bytes begin to end of the input, piece by piece, through sink.
    bool readRange(std::int64_t begin, std::int64_t end, const std::function<bool(std::span<std::uint8_t>)>& sink) {
        reader.seek(begin);
        for (std::int64_t at = begin; at < end;) {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(end - at, std::int64_t{chunkSize}));
            const std::span<std::uint8_t> piece(chunk.data(), n);
            reader.read(piece);
            if (!reader.ok()) {
                failed = true;
                return false;
            }
            if (!sink(piece)) return true;
            at += static_cast<std::int64_t>(n);
        }
        return true;
    }

    // Whether the input's bytes begin to end hold the marker, as they stand.
    bool rangeHoldsMarker(std::int64_t begin, std::int64_t end) {
        MarkerWatch watch(kernels);
        readRange(begin, end, [&](std::span<std::uint8_t> piece) {
            return watch.feed(std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()));
        });
        return watch.seen();
    }

    // Where the parser must stop in the bytes begin to end (end: nowhere), and why. Every part
    // begins at a boundary line, which begins with "--", and its header block follows it up to
    // an empty line: the parser is given the message up to the line that would begin one part
    // too many, or up to a part whose header block runs on past the limit, so that neither a
    // message of a million parts nor one of a million header lines in a part is built whole.
    struct Cut {
        std::int64_t end = 0;
        MailNote note = MailNote::tooManyParts;
    };
    // Scans the raw bytes before GMime sees them. The boundary strings are not known here, so any
    // line that begins with "--" counts as one. The state of the current line is kept outside the
    // sink, because a line may run over several pieces.
    Cut partsEnd(std::int64_t begin, std::int64_t end) {
        Cut cut{end};
        std::uint32_t dashLines = 0;
        std::int64_t openHeader = -1;  // the boundary line whose header block has not ended
        std::int64_t base = begin;
        std::int64_t lineStart = begin;
        std::array<char, 2> head{};  // the line's first bytes
        std::size_t lineLength = 0;
        // The length is measured from the start of the boundary line, and the cut is put there
        // too, so the part with the long header is left out whole rather than parsed with half a
        // header.
        const auto headerRunsOn = [&](std::int64_t at) {
            if (openHeader < 0 || at - openHeader <= limits.headerBlock) return false;
            cut = Cut{openHeader, MailNote::partHeaderTooLong};
            return true;
        };
        readRange(begin, end, [&](std::span<std::uint8_t> piece) {
            const char* text = reinterpret_cast<const char*>(piece.data());
            for (std::size_t at = 0; at < piece.size();) {
                const void* found = std::memchr(text + at, '\n', piece.size() - at);
                const std::size_t stop = found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - text) : piece.size();
                // Fills head with at most the first two bytes of the line, also when they come in
                // different pieces: if one piece ends after the first "-", lineLength is 1 and the
                // next piece's first byte goes to head[1].
                for (std::size_t i = at; i < stop && lineLength + (i - at) < head.size(); ++i) head[lineLength + (i - at)] = text[i];
                lineLength += stop - at;
                if (found == nullptr) break;
                if (lineLength >= 2 && head[0] == '-' && head[1] == '-') {
                    // With a limit of 3 parts the fifth such line is the cut: three may open parts
                    // and a fourth may close the multipart. The cut is at the line's start, so the
                    // parser does not see the line itself.
                    if (++dashLines == limits.parts + 2) {
                        cut = Cut{lineStart, MailNote::tooManyParts};
                        return false;
                    }
                    openHeader = lineStart;
                } else if (lineLength == 0 || (lineLength == 1 && head[0] == '\r')) {
                    openHeader = -1;
                }
                // base is the input offset of the piece's first byte, so this is the offset just
                // after the line feed.
                lineStart = base + static_cast<std::int64_t>(stop) + 1;
                lineLength = 0;
                if (headerRunsOn(lineStart)) return false;
                at = stop + 1;
            }
            base += static_cast<std::int64_t>(piece.size());
            // Tested at the piece's end as well, so that a header made of one very long line is
            // cut without waiting for its line feed.
            return !headerRunsOn(base);
        });
        return cut;
    }

    // Whether the input's bytes begin to end hold the marker base64-encoded.
    bool rangeHoldsEncodedMarker(std::int64_t begin, std::int64_t end) {
        constexpr std::size_t overlap = 64;  // more than an encoded marker with a line break in it
        bool found = false;
        std::int64_t at = begin;
        if (lookWindow.empty()) lookWindow.resize(std::size_t{1} << 18);
        while (at < end && !found) {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(end - at, static_cast<std::int64_t>(lookWindow.size())));
            reader.seek(at);
            reader.read(std::span(lookWindow.data(), n));
            if (!reader.ok()) {
                failed = true;
                return false;
            }
            found = holdsEncodedMarker(std::span<const std::uint8_t>(lookWindow.data(), n), kernels);
            // Must come before the step below. Past it n is a full window, so n - overlap cannot
            // wrap; without it the last window would step back 64 bytes again and again, and the
            // loop would not end.
            if (at + static_cast<std::int64_t>(n) >= end) break;
            at += static_cast<std::int64_t>(n - overlap);
        }
        return found;
    }
};

namespace {

// The walk over one parsed message, filling its plan.
struct Walk {
    MessageReader::State& state;
    MessagePlan& plan;
    std::uint32_t parts = 0;
    std::int64_t readUntil = 0;  // the input up to here is read, or passed over
    bool inInput = true;         // the parts walked lie in the input (not in a decoded part)
};

// Adds the note and then the bytes from readUntil to the message's end as one piece, so nothing
// after the last part dealt with is lost. Pieces planned earlier stay in front. The caller must
// end the walk afterwards, or parts in the rest would be planned twice.
void limitReached(Walk& walk, MailNote note) {
    MailPiece said;
    said.kind = MailPiece::Kind::note;
    said.note = note;
    said.begin = walk.readUntil;
    walk.plan.pieces.push_back(said);
    MailPiece rest;
    rest.begin = walk.readUntil;
    rest.end = walk.plan.message.end;
    if (rest.begin < rest.end) walk.plan.pieces.push_back(rest);
}

// Declared ahead because the functions below call it for their children, and it calls them in
// turn.
bool walkObject(Walk& walk, GMimeObject* object, int depth);

// The text of a content stream (one that does not lie in the input), decoded.
bool decodedText(Walk& walk, GMimeStream* stream, MailEncoding encoding, std::optional<FlowedState> flowed, std::string& text) {
    const TextSink sink = [&](std::string_view piece) {
        text.append(piece);
        return true;
    };
    PartDecoder decoder(encoding, std::move(flowed), walk.state.unflowed, sink);
    // The stream may stand anywhere after earlier use, so it is read from its start.
    if (g_mime_stream_reset(stream) != 0) return false;
    for (;;) {
        const ssize_t n = g_mime_stream_read(stream, reinterpret_cast<char*>(walk.state.chunk.data()), chunkSize);
        if (n < 0) return false;
        if (n == 0) break;
        decoder.feed(std::span(walk.state.chunk.data(), static_cast<std::size_t>(n)));
    }
    return decoder.finish();
}

// A transfer-encoded message/rfc822 part: decoded, parsed and walked in memory.
bool walkEncodedMessage(Walk& walk, GMimeStream* stream, MailEncoding encoding, int depth) {
    std::string text;
    // An encoded part in the input is read by its offsets through the project's own reader. One
    // inside an already decoded message has no offsets in the input and is read through GMime's
    // stream.
    if (walk.inInput && GMIME_IS_STREAM_FS(stream)) {
        const TextSink sink = [&](std::string_view piece) {
            text.append(piece);
            return true;
        };
        PartDecoder decoder(encoding, std::nullopt, walk.state.unflowed, sink);
        // A negative bound_end is GMime's sign for a stream without an end of its own.
        const std::int64_t end = stream->bound_end < 0 ? walk.plan.message.end : stream->bound_end;
        if (!walk.state.readRange(stream->bound_start, end, [&](std::span<std::uint8_t> piece) { return decoder.feed(piece); }) ||
            walk.state.failed) {
            return false;
        }
        decoder.finish();
    } else if (!decodedText(walk, stream, encoding, std::nullopt, text)) {
        return true;
    }
    const Ref<GMimeStream> memory(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
    const Ref<GMimeParser> parser(g_mime_parser_new_with_stream(memory.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    const Ref<GMimeMessage> inner(g_mime_parser_construct_message(parser.get(), nullptr));
    if (inner.get() == nullptr) return true;
    const bool wasInInput = walk.inInput;
    // Offsets in the decoded text mean nothing in the input, so the leaves below must not be
    // planned as ranges. The former value is put back afterwards rather than true, since encoded
    // messages can be nested.
    walk.inInput = false;
    const bool goOn = walkObject(walk, g_mime_message_get_mime_part(inner.get()), depth + 1);
    walk.inInput = wasInInput;
    return goOn;
}

// Returns false to end the whole walk. The part is counted before anything else is looked at, so
// one without content or of a skipped type uses up the limit too. With a limit of 100, the 101st
// leaf stops the walk while readUntil still stands after the 100th, and the rest handed over
// includes the 101st.
bool walkLeaf(Walk& walk, GMimePart* part, int depth) {
    if (++walk.parts > walk.state.limits.parts) {
        limitReached(walk, MailNote::tooManyParts);
        return false;
    }
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    GMimeStream* stream = content != nullptr ? g_mime_data_wrapper_get_stream(content) : nullptr;
    if (stream == nullptr) return true;
    // All three must hold for the stream's bounds to be offsets in the input: the walk is not
    // inside a decoded message, the stream is a file stream, and its descriptor is the parser's.
    const bool inInput = walk.inInput && GMIME_IS_STREAM_FS(stream) && GMIME_STREAM_FS(stream)->fd == walk.state.parserFd;
    const std::int64_t begin = inInput ? stream->bound_start : 0;
    const std::int64_t end = inInput ? (stream->bound_end < 0 ? walk.plan.message.textEnd : stream->bound_end) : 0;
    // Moves readUntil past this part, also when the part was skipped on purpose, so that a limit
    // reached later does not hand it over again as raw text. The maximum keeps it from going back.
    const auto passed = [&] {
        if (inInput) walk.readUntil = std::max(walk.readUntil, end);
        return true;
    };
    GMimeContentType* contentType = g_mime_object_get_content_type(GMIME_OBJECT(part));
    const char* type = contentType != nullptr ? g_mime_content_type_get_media_type(contentType) : nullptr;
    const char* subtype = contentType != nullptr ? g_mime_content_type_get_media_subtype(contentType) : nullptr;
    const char* fileName = g_mime_part_get_filename(part);
    if (!walk.state.everyPart && !partCarriesText(type != nullptr ? type : "", subtype != nullptr ? subtype : "",
                                                  fileName != nullptr ? fileName : "")) {
        return passed();
    }
    const MailEncoding encoding = encodingOf(g_mime_data_wrapper_get_encoding(content));
    if (encoding != MailEncoding::none && isType(GMIME_OBJECT(part), "message", "*")) {
        if (!walkEncodedMessage(walk, stream, encoding, depth)) return false;
        return passed();
    }
    std::optional<FlowedState> flowed;
    // isType is false without a content type, so the parameters are asked of one that exists.
    if (isType(GMIME_OBJECT(part), "text", "plain") &&
        sameText(g_mime_content_type_get_parameter(contentType, "format"), "flowed")) {
        flowed = FlowedState{};
        flowed->delSp = sameText(g_mime_content_type_get_parameter(contentType, "delsp"), "yes");
    }
    MailPiece piece;
    piece.encoding = encoding;
    piece.flowed = flowed.has_value();
    piece.delSp = flowed && flowed->delSp;
    if (!inInput) {
        piece.kind = MailPiece::Kind::text;
        // The text is stored in the piece itself, since there is no range of the input to decode
        // again later.
        if (!decodedText(walk, stream, encoding, flowed, piece.text)) return true;
        MarkerWatch watch(walk.state.kernels);
        watch.feed(piece.text);
        if (!piece.text.empty() && (walk.state.everyPart || watch.seen())) walk.plan.pieces.push_back(std::move(piece));
        return true;
    }
    if (begin >= end) return passed();
    piece.begin = begin;
    piece.end = end;
    // Nothing has to be undone here, so the piece is just the range, and the handler can be
    // pointed at the input itself.
    if (encoding == MailEncoding::none && !flowed) {
        piece.kind = MailPiece::Kind::input;
        if (walk.state.everyPart || walk.state.rangeHoldsMarker(begin, end)) walk.plan.pieces.push_back(piece);
    } else {
        piece.kind = MailPiece::Kind::decode;
        bool keep = walk.state.everyPart;
        if (!keep) {
            MarkerWatch watch(walk.state.kernels);
            // The decoded text is searched and thrown away; the piece keeps the range and how to
            // decode it. Decoding ends at the first marker.
            const TextSink sink = [&](std::string_view text) { return watch.feed(text); };
            PartDecoder decoder(encoding, flowed, walk.state.unflowed, sink);
            bool goOn = true;
            walk.state.readRange(begin, end, [&](std::span<std::uint8_t> bytes) { return goOn = decoder.feed(bytes); });
            // The filter or the unflowing may still hold back the end of a marker. When the watch
            // has stopped the decoder, the answer is known and this is not needed.
            if (goOn && !walk.state.failed) decoder.finish();
            keep = watch.seen();
        }
        if (keep) walk.plan.pieces.push_back(piece);
    }
    if (walk.state.failed) return false;
    return passed();
}

// In a multipart/alternative the html child is left out when a text/plain child stands beside it,
// as both show the same content. Only direct children are compared, so a plain part deeper in a
// nested multipart does not count.
bool walkMultipart(Walk& walk, GMimeMultipart* multipart, int depth) {
    const int count = g_mime_multipart_get_count(multipart);
    bool plainBeside = false;
    if (isType(GMIME_OBJECT(multipart), "multipart", "alternative")) {
        for (int i = 0; i < count; ++i) plainBeside = plainBeside || isType(g_mime_multipart_get_part(multipart, i), "text", "plain");
    }
    for (int i = 0; i < count; ++i) {
        GMimeObject* child = g_mime_multipart_get_part(multipart, i);
        if (plainBeside && isType(child, "text", "html")) continue;
        if (!walkObject(walk, child, depth + 1)) return false;
    }
    return true;
}

// The message's top object has depth 0, and multiparts, message parts and decoded messages add one
// each. True means go on, also for a missing object; false means that the whole walk ends, with
// the note already added or the input's failure recorded.
bool walkObject(Walk& walk, GMimeObject* object, int depth) {
    if (object == nullptr) return true;
    if (depth > walk.state.limits.depth) {
        limitReached(walk, MailNote::tooDeep);
        return false;
    }
    if (GMIME_IS_MULTIPART(object)) return walkMultipart(walk, GMIME_MULTIPART(object), depth);
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        return inner == nullptr || walkObject(walk, g_mime_message_get_mime_part(inner), depth + 1);
    }
    if (GMIME_IS_PART(object)) return walkLeaf(walk, GMIME_PART(object), depth);
    return true;
}

// What the parser said of a message that matters here.
struct ParseIssues {
    bool unreadable = false;  // it skips or cannot tell apart some of the message
    bool tooDeep = false;     // it stopped at its own limit of nesting
};

// GMime calls this while it parses, with the ParseIssues that plan keeps on its stack. An
// unreadable issue makes plan give up the tree and take the message as plain text; tooDeep keeps
// the tree and adds the rest after it. The other warnings change nothing.
void noteIssue(gint64 /*offset*/, GMimeParserWarning warning, const gchar* /*item*/, gpointer data) {
    auto* issues = static_cast<ParseIssues*>(data);
    switch (warning) {
        case GMIME_CRIT_INVALID_HEADER_NAME:
        case GMIME_CRIT_MULTIPART_WITHOUT_BOUNDARY:
        case GMIME_CRIT_PART_WITHOUT_HEADERS_OR_CONTENT:
            issues->unreadable = true;
            break;
        case GMIME_CRIT_NESTING_OVERFLOW:
            issues->tooDeep = true;
            break;
        case GMIME_WARN_DUPLICATED_HEADER:
        case GMIME_WARN_DUPLICATED_PARAMETER:
        case GMIME_WARN_UNENCODED_8BIT_HEADER:
        case GMIME_WARN_INVALID_CONTENT_TYPE:
        case GMIME_WARN_INVALID_RFC2047_HEADER_VALUE:
        case GMIME_WARN_MALFORMED_MULTIPART:
        case GMIME_WARN_TRUNCATED_MESSAGE:
        case GMIME_WARN_MALFORMED_MESSAGE:
        case GMIME_CRIT_CONFLICTING_HEADER:
        case GMIME_CRIT_CONFLICTING_PARAMETER:
        case GMIME_WARN_PART_WITHOUT_CONTENT:
        case GMIME_WARN_INVALID_PARAMETER:
        case GMIME_WARN_INVALID_ADDRESS_LIST:
            break;
    }
}

// The message's own header, parsed alone, for its Subject.
std::optional<std::string> headerSubject(MessageReader::State& state, const MailMessage& message) {
    const std::int64_t end = message.bodyBegin >= 0 ? message.bodyBegin : message.textEnd;
    const Ref<GMimeStream> header(g_mime_stream_substream(state.stream.get(), message.headerBegin, end));
    const Ref<GMimeParser> parser(g_mime_parser_new_with_stream(header.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    const Ref<GMimeMessage> parsed(g_mime_parser_construct_message(parser.get(), nullptr));
    std::optional<std::string> subject;
    if (parsed.get() != nullptr) subjectOf(parsed.get(), subject);
    return subject;
}

// The range starts at message.begin, so in a mailbox it includes the "From " line, unlike the rest
// added by limitReached. The note, when there is one, comes before the text it explains.
void planAsText(MessagePlan& plan, std::optional<MailNote> note) {
    if (note) {
        MailPiece said;
        said.kind = MailPiece::Kind::note;
        said.note = *note;
        said.begin = plan.message.begin;
        plan.pieces.push_back(said);
    }
    MailPiece whole;
    whole.begin = plan.message.begin;
    whole.end = plan.message.end;
    plan.pieces.push_back(whole);
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
}

}  // namespace

// Filters by name and type alone, before any content is read. The file name is judged first and
// outweighs the type, so "mail.kq1" sent as image/png is still read. A type that is empty or
// unknown counts as text, because a wrongly skipped part would be lost while a wrongly read one
// costs time.
bool partCarriesText(std::string_view type, std::string_view subtype, std::string_view fileName) {
    const std::string name = lowered(fileName);
    const std::size_t dot = name.rfind('.');
    // A dot and exactly three characters, which makes ext[0] to ext[2] valid below. "a.kqe",
    // "a.kq1", "a.k05" and "a.001" pass; "a.kq0" does not and is left to its type.
    if (dot != std::string::npos && name.size() - dot == 4) {
        const std::string_view ext = std::string_view(name).substr(dot + 1);
        const auto digit = [](char c) { return c >= '0' && c <= '9'; };
        if (ext == "kqe" || (ext[0] == 'k' && ext[1] == 'q' && ext[2] >= '1' && ext[2] <= '9') ||
            (ext[0] == 'k' && digit(ext[1]) && digit(ext[2])) || (digit(ext[0]) && digit(ext[1]) && digit(ext[2]))) {
            return true;
        }
    }
    const std::string major = lowered(type);
    const std::string minor = lowered(subtype);
    if (major == "image" || major == "audio" || major == "video" || major == "font" || major == "model") return false;
    if (major != "application") return true;
    static constexpr std::array<std::string_view, 9> exact = {
        "pdf", "zip", "gzip", "x-gzip", "x-tar", "x-bzip2", "x-xz", "zstd", "postscript",
    };
    static constexpr std::array<std::string_view, 14> prefixes = {
        "vnd.openxmlformats", "vnd.oasis.opendocument", "vnd.ms-", "msword", "x-7z", "x-rar", "vnd.rar", "x-compress",
        "java-archive", "x-zstd", "x-lzma", "x-iso9660", "x-apple-diskimage", "rtf",
    };
    // Here the subtype must be equal, while the prefixes below cover families: "vnd.ms-excel" is
    // dropped by "vnd.ms-". What neither list names, such as octet-stream, is read.
    if (std::find(exact.begin(), exact.end(), minor) != exact.end()) return false;
    for (const std::string_view prefix : prefixes) {
        if (minor.starts_with(prefix)) return false;
    }
    return true;
}

// GMime is initialised before the first of its objects is made. A constructor cannot return a
// failure, so if the input cannot be reopened the stream stays null; ok must be asked before plan
// is called.
MessageReader::MessageReader(int input, kq::Kernels kernels, bool everyPart, MailLimits limits)
    : state_(std::make_unique<State>()) {
    initGmime();
    state_->limits = limits;
    state_->kernels = kernels;
    state_->everyPart = everyPart;
    state_->reader.openReadDescriptor(input);
    // A file description of its own: GMime's stream moves the position it reads from.
    state_->parserFd = sys::reopenForReading(input);
    if (state_->parserFd >= 0) state_->stream.reset(g_mime_stream_fs_new(state_->parserFd));  // owns the descriptor
}

MessageReader::~MessageReader() = default;

bool MessageReader::ok() const { return state_->reader.ok() && state_->stream.get() != nullptr; }

// Tries the cheap ways first: a message with too long a header is taken as text, one whose
// findings show nothing to decode is not parsed, and the remaining ones are walked. An empty list
// of pieces means that nothing was found. inputFailed can be set beside pieces planned before the
// failure.
MessagePlan MessageReader::plan(const MailMessage& message) {
    State& state = *state_;
    state.failed = false;
    MessagePlan plan;
    plan.message = message;
    if (message.headerTooLong) {
        planAsText(plan, MailNote::headerTooLong);
        return plan;
    }
    bool parse = state.everyPart || message.mustDecode;
    // Base64 text hides a marker only in its encoded forms, unless it holds a message of its own.
    if (!parse && message.base64 && message.bodyBegin >= 0) {
        // An embedded message may hold parts encoded once more, which a search for the encoded
        // marker would not see, so it is parsed without that search.
        parse = message.embedded || state.rangeHoldsEncodedMarker(message.bodyBegin, message.end);
    }
    if (!parse) {
        // The marker stands in the raw bytes, so the whole message can be handed on as it is.
        // Without one the message gets no pieces.
        if (message.hasMarker) {
            plan.subject = headerSubject(state, message);
            planAsText(plan, std::nullopt);
        }
        plan.inputFailed = state.failed;
        return plan;
    }
    // Every part begins at a boundary line, which begins with "--": the parser is given the
    // message up to the line that would begin one part too many, so that a message of a
    // million parts is never built whole.
    const State::Cut cut = state.partsEnd(message.headerBegin, message.textEnd);
    const std::int64_t parseEnd = cut.end;
    if (state.failed) {
        plan.inputFailed = true;
        return plan;
    }
    const Ref<GMimeStream> stream(g_mime_stream_substream(state.stream.get(), message.headerBegin, parseEnd));
    const Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    // Makes the parts' contents streams over the input instead of copies in memory; walkLeaf takes
    // its offsets from their bounds.
    g_mime_parser_set_persist_stream(parser.get(), TRUE);
    ParseIssues issues;
    GMimeParserOptions* options = g_mime_parser_options_new();
    g_mime_parser_options_set_warning_callback(options, noteIssue, &issues);
    const Ref<GMimeMessage> parsed(g_mime_parser_construct_message(parser.get(), options));
    g_mime_parser_options_free(options);
    // A tree that leaves out some of the message could hide a marker, so the message is then given
    // whole, and no Subject is set.
    if (parsed.get() == nullptr || issues.unreadable) {
        planAsText(plan, MailNote::unreadable);
        return plan;
    }
    subjectOf(parsed.get(), plan.subject);
    Walk walk{state, plan};
    // Starts at the body, so a limit reached at the very first part hands over the whole body but
    // not the header block.
    walk.readUntil = message.bodyBegin >= 0 ? message.bodyBegin : message.headerBegin;
    // A walk that returned false has added its own note and rest, or failed to read, so nothing is
    // added here. After a full walk at most one limit is noted, the parser's nesting before the
    // cut; the rest then starts after the last part walked, not at the cut.
    if (walkObject(walk, g_mime_message_get_mime_part(parsed.get()), 0)) {
        if (issues.tooDeep) {
            limitReached(walk, MailNote::tooDeep);
        } else if (parseEnd < message.textEnd) {
            limitReached(walk, cut.note);
        }
    }
    plan.inputFailed = state.failed;
    return plan;
}

// Empties the spool first, so it holds one piece at a time and the text of the piece before is
// gone. The piece must not be a note. The decoder is built from the piece's own settings, so the
// text is the same as the one searched in walkLeaf.
PieceOutcome MessageReader::spoolPiece(const MailPiece& piece, sys::Spool& spool) {
    State& state = *state_;
    if (!spool.reset()) return PieceOutcome::spoolFailure;
    if (piece.kind == MailPiece::Kind::text) return spool.append(piece.text) ? PieceOutcome::ok : PieceOutcome::spoolFailure;
    bool spoolFailed = false;
    const TextSink sink = [&](std::string_view text) {
        spoolFailed = !spool.append(text);
        return !spoolFailed;
    };
    std::optional<FlowedState> flowed;
    if (piece.flowed) {
        flowed = FlowedState{};
        flowed->delSp = piece.delSp;
    }
    PartDecoder decoder(piece.encoding, flowed, state.unflowed, sink);
    state.failed = false;
    bool goOn = true;
    state.readRange(piece.begin, piece.end, [&](std::span<std::uint8_t> bytes) { return goOn = decoder.feed(bytes); });
    // A failed read is reported before the decoder is finished, so a text cut short does not pass
    // for a whole one. A spool failure shows through spoolFailed, also when it happens in finish.
    if (state.failed) return PieceOutcome::inputFailure;
    if (goOn) decoder.finish();
    return spoolFailed ? PieceOutcome::spoolFailure : PieceOutcome::ok;
}

// Each control byte, tab and line feed included, becomes one "?", so a header cannot break the
// line it is shown on. U+0080 to U+009F take two bytes in UTF-8 and become a single "?": C2 85
// gives "?", while C2 A9 is kept as it stands.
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

// The splitter and the reader have a stream each over the same input. Messages are taken one by
// one, and the handler is called in the order of the input, during the walk and not after it.
MailWalkOutcome walkMail(int input, MailKind kind, sys::Spool& spool, const MailPartHandler& handle, const MailWalkOptions& options) {
    MailWalkOutcome outcome;
    sys::FileStream in(16);
    in.openReadDescriptor(input);
    MessageReader reader(input, kq::bestKernels(), options.everyPart, options.limits);
    if (!in.ok() || !reader.ok()) {
        outcome.status = MailWalkStatus::inputFailure;
        return outcome;
    }
    MailSplitter splitter(in, kind, kq::bestKernels(), true, options.headerLimit);
    MailMessage message;
    while (splitter.next(message)) {
        const MessagePlan plan = reader.plan(message);
        ++outcome.messages;
        MailPart part{message.number, plan.subject};
        for (const MailPiece& piece : plan.pieces) {
            // Notes go to the outcome with the message's number; the handler does not see them.
            if (piece.kind == MailPiece::Kind::note) {
                outcome.notes.emplace_back(message.number, piece.note);
                continue;
            }
            part.source = piece.kind == MailPiece::Kind::input ? MailPart::Source::input : MailPart::Source::spool;
            part.begin = piece.begin;
            part.end = piece.end;
            if (part.source == MailPart::Source::spool) {
                switch (reader.spoolPiece(piece, spool)) {
                    case PieceOutcome::ok:
                        break;
                    case PieceOutcome::inputFailure:
                        outcome.status = MailWalkStatus::inputFailure;
                        return outcome;
                    case PieceOutcome::spoolFailure:
                        outcome.status = MailWalkStatus::spoolFailure;
                        return outcome;
                }
                if (spool.size() == 0) continue;
                // A spooled part's offsets count from the start of the spool, not of the input.
                // The next spooled piece overwrites it, so the handler has to be done with the
                // text when it returns.
                part.begin = 0;
                part.end = spool.size();
            }
            if (!handle(part)) {
                outcome.status = MailWalkStatus::stopped;
                return outcome;
            }
        }
        // Looked at after the pieces, so that what was planned before the failure still reaches
        // the handler.
        if (plan.inputFailed) {
            outcome.status = MailWalkStatus::inputFailure;
            return outcome;
        }
    }
    // next returns false both at the input's end and after a failed read, so the two are told
    // apart here.
    if (splitter.failed()) outcome.status = MailWalkStatus::inputFailure;
    return outcome;
}

}  // namespace dec

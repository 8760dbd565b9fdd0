// SPDX-License-Identifier: MIT
// Byte streams as the library reads and writes them: what the group steps, the finder and
// the section writer need of an input (a ByteSource) and of an output (a ByteSink). Files
// (sys::FileStream in the programs) and memory buffers (MemoryStream) implement them.
//
// Every stream keeps a sticky status, so that callers test it after a run of operations:
// - A stream in error does nothing: reads yield zero bytes, writes, seeks and cuts are
//   ignored, position() and size() return -1.
// - A read that cannot be served in full fills the whole requested run with zero bytes and
//   sets readPastEnd (the end was reached) or otherFailure.
// - A negative seek counts as 0; a seek past the end is allowed, and a sink grows when it is
//   written there.
#pragma once

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "kq/byte_stream.h needs C++20 (for example -std=c++20)"
#else

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kq {

enum class StreamStatus {
    ok,
    openFailure,   // it could not be opened (or is not a file of the kind asked for)
    readPastEnd,   // a read asked for bytes beyond the end
    otherFailure,  // any other failure: an I/O error, a position beyond the stream's limit
};

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual void read(std::span<std::uint8_t> out) = 0;
    virtual void seek(std::int64_t position) = 0;
    [[nodiscard]] virtual std::int64_t position() const = 0;
    [[nodiscard]] virtual std::int64_t size() const = 0;
    [[nodiscard]] virtual StreamStatus status() const = 0;
    virtual void resetStatus() = 0;
    // Why the stream failed, for messages ("Input/output error"); empty when no reason is known.
    [[nodiscard]] virtual std::string failureReason() const { return {}; }

    // The next bytes the source holds at or after from, begin to end: a file's holes (never
    // written, read as zeros) need not be read. A source that cannot tell holds from..size().
    struct DataRun {
        std::int64_t begin = 0;
        std::int64_t end = 0;
    };
    [[nodiscard]] virtual DataRun nextDataRun(std::int64_t from) const { return {from, size()}; }

    [[nodiscard]] bool ok() const { return status() == StreamStatus::ok; }
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(std::span<const std::uint8_t> in) = 0;
    virtual void seek(std::int64_t position) = 0;
    [[nodiscard]] virtual std::int64_t position() const = 0;
    [[nodiscard]] virtual std::int64_t size() const = 0;
    // Cuts (or extends) the sink at the current position.
    virtual void truncate() = 0;
    [[nodiscard]] virtual StreamStatus status() const = 0;
    // Why the stream failed, for messages ("No space left on device"); empty when none is known.
    [[nodiscard]] virtual std::string failureReason() const { return {}; }

    // Writing in place: room for n bytes at the position for the caller to fill, then
    // commitWrite(count) with count <= n before any other call; the bytes committed count as
    // one write() of them. An empty span means no room (the caller then uses write()); room
    // never committed is no write at all. A sink without such room keeps these defaults.
    [[nodiscard]] virtual std::span<char> writeSpace(std::size_t /*n*/) { return {}; }
    virtual void commitWrite(std::size_t /*count*/) {}
    // The bytes from..to are likely to be written: a file may set room aside for them (its
    // size stays). Only a hint: it changes no byte and no status.
    virtual void reserve(std::int64_t /*from*/, std::int64_t /*to*/) {}

    void write(std::string_view text) {
        write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    [[nodiscard]] bool ok() const { return status() == StreamStatus::ok; }
};

}  // namespace kq

#endif

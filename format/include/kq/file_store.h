// SPDX-License-Identifier: MIT
// Where a decoder's rebuilt files live: the caller's store, one directory of named files (a
// directory on disk in the programs, memory in the browser page). The library decides what is
// written where; the store opens, creates and reads back files by name inside its directory,
// and answers the questions the refusals ask of what stands at a name.
#pragma once

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "kq/file_store.h needs C++20 (for example -std=c++20)"
#else

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kq/byte_stream.h"
#include "kq/file_identity.h"

namespace kq {

// What a store must do is open, write and close its files (openRebuilt, closeRebuilt) and read
// them back (openForReading, closeForReading); every other call has a default that fits a
// store no one else writes into.
class FileStore {
public:
    virtual ~FileStore() = default;

    // Whether a section may be written under name at all (the library has refused names with
    // a path, a control character or a wildcard already): false when what stands there is
    // anything but a regular file (a directory, a link, a FIFO, a device), a file with other
    // names (hard links), a set-ID file, or one of the run's own inputs.
    // A store whose names hold nothing but the files it made may keep the default.
    [[nodiscard]] virtual bool mayWrite(std::string_view /*name*/) { return true; }

    // Opens the rebuilt file name for writing at offsets, creating it when it does not exist,
    // never cutting it; the sink stays valid until closeRebuilt(). The file as opened passes the
    // tests of mayWrite, or the open fails. The sink's status tells whether it opened.
    [[nodiscard]] virtual ByteSink& openRebuilt(std::string_view name) = 0;
    // The identity of the file openRebuilt opened (the library compares it with the file its
    // earlier sections were written into; none: no such check), and whether it stood there
    // before the run began (the store knows the files it created itself; a file that stood there
    // is written only with --add or the decoder's mark).
    [[nodiscard]] virtual FileIdentity rebuiltIdentity() const { return {}; }
    [[nodiscard]] virtual bool existedBeforeRun() const { return false; }
    // Writes out and closes it; the sink's status stays readable (a failed write-out shows there).
    virtual void closeRebuilt() = 0;

    // Whether the file openRebuilt opened was changed by someone else since this run last
    // closed it (another run, another program): then it may hold bytes this run did not write.
    [[nodiscard]] virtual bool changedByOthers() const { return false; }
    // The register (from crcStart) over the bytes from..to of the file openRebuilt opened, as it
    // holds them after every write made to it so far; none when they cannot all be read.
    [[nodiscard]] virtual std::optional<std::uint32_t> rebuiltRangeCrc(std::int64_t /*from*/, std::int64_t /*to*/) {
        return std::nullopt;
    }
    // Whether what stands at name is still the file as this run's last close of it left it (its
    // identity, size and change time): only then can what the run wrote speak for it. A store
    // that no one else writes keeps the default.
    [[nodiscard]] virtual bool unchangedSinceWritten(std::string_view /*name*/) const { return true; }

    // Writing behind the decoder: a store may hand the bytes written since openRebuilt() to a
    // writer of its own at closeRebuilt() and return before they are out, as long as it has the
    // bytes of one close out at a time: a later closeRebuilt() after writes (or openRebuilt() of
    // another name) waits for them first; one after no writes need not. It answers for them
    // when the decoder asks, after every closeRebuilt() (for the bytes it has waited for) and,
    // with all, at the end of each input (for all of them, waiting for what is still being
    // written): why bytes could not all be written, once; none when they were, or are still
    // being written. A store that writes at the close (its sink's status then tells) keeps the
    // default.
    [[nodiscard]] virtual std::optional<std::string> failedBehind(bool /*all*/) { return std::nullopt; }

    // The decoder's mark on a file it rebuilt that is not proved whole yet (see file_shape.h):
    // the mark of the file openRebuilt opened (empty when it has none), setting it there (false
    // when the store cannot keep it), and setting it on the file name (an empty text removes
    // it) when that is still the file identity. A store in which no file stands before the run
    // keeps none.
    [[nodiscard]] virtual std::string rebuiltMark() const { return {}; }
    virtual bool markRebuilt(std::string_view /*text*/) { return false; }
    virtual void markFile(std::string_view /*name*/, const FileIdentity& /*identity*/, std::string_view /*text*/) {}

    // Recovery sections kept beside a file of the decoder's own that a run leaves unfinished,
    // for a later run that goes on with it (see decode.h, keepRecovery): a companion file that
    // the file's record names. keepsAcrossRuns: whether the store keeps them at all.
    // openKeptRecovery: the companion of the file name, while that is the file identity, to
    // read until closeKeptRecovery(); null when it has none. createKeptRecovery: a new
    // companion for name, empty, to write; null when it cannot be made. recordKeptRecovery:
    // closes the new one and records it on the file in place of the one recorded before, which
    // is removed; false when that failed (the new one is removed then). dropKeptRecovery:
    // removes the companion and the record.
    [[nodiscard]] virtual bool keepsAcrossRuns() const { return false; }
    [[nodiscard]] virtual ByteSource* openKeptRecovery(std::string_view /*name*/, const FileIdentity& /*identity*/) { return nullptr; }
    virtual void closeKeptRecovery() {}
    [[nodiscard]] virtual ByteSink* createKeptRecovery(std::string_view /*name*/) { return nullptr; }
    virtual bool recordKeptRecovery(std::string_view /*name*/, const FileIdentity& /*identity*/) { return false; }
    virtual void dropKeptRecovery(std::string_view /*name*/, const FileIdentity& /*identity*/) {}
    // The empty file that recovery sections alone made at name to carry the decoder's mark (a
    // file whose long name they could not know): its identity and mark, while it is an empty
    // regular file of one name with a mark; none otherwise. removeEmptyFile removes it while it
    // is still that file and empty.
    struct EmptyMarked {
        FileIdentity identity;
        std::string mark;
    };
    [[nodiscard]] virtual std::optional<EmptyMarked> emptyMarkedFile(std::string_view /*name*/) { return std::nullopt; }
    virtual void removeEmptyFile(std::string_view /*name*/, const FileIdentity& /*identity*/) {}

    // Opens the rebuilt file name to read it back, with the checks of openRebuilt; the source
    // stays valid until closeForReading().
    [[nodiscard]] virtual ByteSource& openForReading(std::string_view name) = 0;
    [[nodiscard]] virtual FileIdentity readIdentity() const { return {}; }
    virtual void closeForReading() = 0;

    // Why the last open or write failed, for messages; empty when no reason is known.
    [[nodiscard]] virtual std::string failureReason() const { return {}; }
};

}  // namespace kq

#endif

// SPDX-License-Identifier: MIT
// The decoder's file store on disk: rebuilt files inside one directory (sys::Directory),
// opened relative to it, never through a link, never onto anything but a regular file of one
// name that is neither set-ID nor one of the run's own inputs, never cut when opened.
//
// A rebuilt file is locked (flock, exclusive) while it is open for writing, and shared while
// it is read back, so that two runs decoding into one directory take turns on a file; the
// store notes the file as each close leaves it (identity, size, change time), to tell whether
// anyone else changed it since.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

#include "kq/detail/name_table.h"
#include "kq/file_store.h"
#include "kqsys/bulk_writing.h"
#include "kqsys/directory.h"
#include "kqsys/file_stream.h"

namespace sys {

class DirectoryStore final : public kq::FileStore {
public:
    explicit DirectoryStore(const Directory& directory) : directory_(directory) { writeBehind(true); }

    // Whether a writer thread writes the rebuilt files' full pieces (off: the caller writes
    // every piece itself, a run on one thread). The first piece after each open is written
    // directly: a file of one small section is done before handing it to the thread (and
    // waking it, and being woken) could pay.
    void writeBehind(bool on) { rebuilt_.writeBehind(on && bulkWriting().writeBehind, 1); }

    // An input of the run: no section is ever written into it.
    void addInput(const kq::FileIdentity& identity);
    // Called with the name of a rebuilt file before the store waits for another run's lock on it.
    void onWaitForLock(std::function<void(const std::string&)> notice) { waitNotice_ = std::move(notice); }

    [[nodiscard]] bool mayWrite(std::string_view name) override;
    [[nodiscard]] kq::ByteSink& openRebuilt(std::string_view name) override;
    [[nodiscard]] kq::FileIdentity rebuiltIdentity() const override { return rebuilt_.identity(); }
    [[nodiscard]] bool existedBeforeRun() const override { return existedBeforeRun_; }
    void closeRebuilt() override;
    [[nodiscard]] bool changedByOthers() const override { return changedByOthers_; }
    [[nodiscard]] std::optional<std::uint32_t> rebuiltRangeCrc(std::int64_t from, std::int64_t to) override;
    [[nodiscard]] bool unchangedSinceWritten(std::string_view name) const override;
    [[nodiscard]] bool closeRebuiltBehind();
    void keepRebuiltOpen();
    [[nodiscard]] bool rebuiltBehindDone() const { return !left_ || rebuilt_.leftWritesDone(*left_); }
    [[nodiscard]] bool settleRebuiltBehind();
    [[nodiscard]] std::string rebuiltMark() const override;
    bool markRebuilt(std::string_view text) override;
    void markFile(std::string_view name, const kq::FileIdentity& identity, std::string_view text) override;
    // Recovery sections kept for a later run (sys/kept_recovery.cpp).
    [[nodiscard]] bool keepsAcrossRuns() const override { return true; }
    [[nodiscard]] kq::ByteSource* openKeptRecovery(std::string_view name, const kq::FileIdentity& identity) override;
    void closeKeptRecovery() override { keptRead_.close(); }
    [[nodiscard]] kq::ByteSink* createKeptRecovery(std::string_view name) override;
    bool recordKeptRecovery(std::string_view name, const kq::FileIdentity& identity) override;
    void dropKeptRecovery(std::string_view name, const kq::FileIdentity& identity) override;
    [[nodiscard]] std::optional<EmptyMarked> emptyMarkedFile(std::string_view name) override;
    void removeEmptyFile(std::string_view name, const kq::FileIdentity& identity) override;
    [[nodiscard]] kq::ByteSource& openForReading(std::string_view name) override;
    [[nodiscard]] kq::FileIdentity readIdentity() const override { return readBack_.identity(); }
    void closeForReading() override { readBack_.close(); }  // and its lock with it
    [[nodiscard]] std::string failureReason() const override { return reason_; }

private:
    // A regular file of one name, neither set-ID nor an input of the run.
    [[nodiscard]] bool writable(const Directory::Entry& entry) const;
    // Takes the lock on the open file (exclusive, or shared), saying so first when it must wait;
    // after a wait the stream learns the size the other run left.
    void lock(FileStream& stream, const std::string& name, bool exclusive) const;

    // A file as a close left it.
    struct Stamp {
        kq::FileIdentity identity;
        std::int64_t size = -1;
        std::int64_t changeTimeNs = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    [[nodiscard]] static Stamp stampOf(int fd);

    const Directory& directory_;
    FileStream rebuilt_{bulkWriting().rebuiltBufferSize};
    FileStream readBack_{FileStream::defaultBufferSize};
    std::unordered_set<kq::FileIdentity, kq::FileIdentityHash> inputs_;
    bool existedBeforeRun_ = false;
    std::string reason_;
    std::string rebuiltName_;  // the name rebuilt_ was opened under
    // rebuilt_ left open by closeRebuiltBehind(), and the bytes left to the writer thread
    // whose outcome is not told yet.
    bool keptOpen_ = false;
    std::optional<FileStream::LeftWrites> left_;
    std::string closeFailure_;  // closing the file failed while its bytes were still to be told
    // Each name this run opened a rebuilt file at: the file it made there (if it did), and the
    // file as this run last closed it. One table, looked up once an open and once a verdict.
    struct Written {
        kq::FileIdentity made;
        bool closed = false;
        Stamp lastClosed;
    };
    kq::NameTable<Written> written_;
    Written* open_ = nullptr;  // the entry of rebuilt_'s name
    bool changedByOthers_ = false;  // of the file open now
    std::string lookedAt_;  // the name mayWrite() looked at last, and what stood there
    Directory::Entry lookedAtEntry_;
    std::function<void(const std::string&)> waitNotice_;
    // A companion of kept recovery sections read, and one written (its name and identity).
    FileStream keptRead_{FileStream::defaultBufferSize};
    FileStream keptWrite_{FileStream::defaultBufferSize};
    std::string keptWriteName_;
    kq::FileIdentity keptWriteIdentity_;
};

}  // namespace sys

// SPDX-License-Identifier: MIT
// The decoder's file store on disk: rebuilt files inside one directory (sys::Directory),
// opened relative to it, never through a link, never onto anything but a regular file of one
// name that is neither set-ID nor one of the run's own inputs, never cut when opened.
#pragma once

#include <optional>
#include <string>
#include <unordered_set>

#include "kq/file_store.h"
#include "sys/directory.h"
#include "sys/file_stream.h"

namespace sys {

class DirectoryStore final : public kq::FileStore {
public:
    explicit DirectoryStore(const Directory& directory) : directory_(directory) {
        rebuilt_.writeBehind(FileStream::bulkWriting().writeBehind, 0);  // from the first piece: see rebuiltWriteBufferSize
    }

    // An input of the run: no section is ever written into it.
    void addInput(const kq::FileIdentity& identity);

    [[nodiscard]] bool mayWrite(std::string_view name) override;
    [[nodiscard]] kq::ByteSink& openRebuilt(std::string_view name) override;
    [[nodiscard]] kq::FileIdentity rebuiltIdentity() const override { return rebuilt_.identity(); }
    [[nodiscard]] bool existedBeforeRun() const override { return existedBeforeRun_; }
    void closeRebuilt() override;
    [[nodiscard]] bool closeRebuiltBehind() override;
    [[nodiscard]] bool rebuiltBehindDone() const override { return !left_ || rebuilt_.leftWritesDone(*left_); }
    [[nodiscard]] bool settleRebuiltBehind() override;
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
    void closeForReading() override { readBack_.close(); }
    [[nodiscard]] std::string failureReason() const override { return reason_; }

private:
    // A regular file of one name, neither set-ID nor an input of the run.
    [[nodiscard]] bool writable(const Directory::Entry& entry) const;

    const Directory& directory_;
    FileStream rebuilt_{FileStream::bulkWriting().rebuiltBufferSize};
    FileStream readBack_{FileStream::defaultBufferSize};
    std::unordered_set<kq::FileIdentity, kq::FileIdentityHash> inputs_;
    std::unordered_set<kq::FileIdentity, kq::FileIdentityHash> created_;  // the files this run created
    bool existedBeforeRun_ = false;
    std::string reason_;
    std::string rebuiltName_;  // the name rebuilt_ was opened under
    // rebuilt_ left open by closeRebuiltBehind(), and the bytes left to the writer thread
    // whose outcome is not told yet.
    bool keptOpen_ = false;
    std::optional<FileStream::LeftWrites> left_;
    std::string closeFailure_;  // closing the file failed while its bytes were still to be told
    // A companion of kept recovery sections read, and one written (its name and identity).
    FileStream keptRead_{FileStream::defaultBufferSize};
    FileStream keptWrite_{FileStream::defaultBufferSize};
    std::string keptWriteName_;
    kq::FileIdentity keptWriteIdentity_;
};

}  // namespace sys

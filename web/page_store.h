// SPDX-License-Identifier: MIT
// Where the page's decoding run rebuilds files: on disk, in a file of the browser's storage
// for the page (the origin-private file system) that the page's script opens for the store,
// so that a file may be as large as the disk allows (its writes handed to the page's writer,
// which answers for them later, see failedBehind); or, where the browser cannot open such a
// file while the run goes on, in WebAssembly memory, each file one block that grows in place
// where the allocator can (a rebuilt file grows by its sections at its end, and a buffer that
// moved and was zeroed at each doubling cost a good part of the run: see bench/RESULTS.md for
// the numbers), so that the page makes each file's Blob straight from it. Every name may be
// written: the library refuses the names with a path, and nothing else stands in the page's
// directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kq/file_store.h"
#include "kq/detail/recovery_decode.h"

namespace web {

// A file's bytes, written and read as a stream with the rules of every kq stream: positions
// up to 2^31 - 1, a gap left by a write past the end reads as zeros.
class PageFile final : public kq::ByteSource, public kq::ByteSink {
public:
    // A file in memory; opened on disk by openOnDisk.
    PageFile() = default;
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;
    ~PageFile() override = default;

    // Makes this (empty) file one on disk, opened by the page's script under name; false, with
    // the stream failed and the script's reason kept, when it could not be opened. behind: its
    // writes may be handed to the page's writer, which answers for them later (see
    // PageStore::failedBehind); else each is answered at once.
    bool openOnDisk(std::string_view name, bool behind = false);
    // Writes out what waits in the write buffer (a file on disk).
    void flush();

    void read(std::span<std::uint8_t> out) override;
    void write(std::span<const std::uint8_t> in) override;
    void seek(std::int64_t position) override;
    [[nodiscard]] std::int64_t position() const override { return status_ == kq::StreamStatus::ok ? position_ : -1; }
    [[nodiscard]] std::int64_t size() const override {
        return status_ == kq::StreamStatus::ok ? static_cast<std::int64_t>(size_) : -1;
    }
    void truncate() override;
    [[nodiscard]] kq::StreamStatus status() const override { return status_; }
    void resetStatus() override { status_ = kq::StreamStatus::ok; }
    // Why the stream failed; after a reset, why it failed first, for the file's verdict.
    [[nodiscard]] std::string failureReason() const override { return failure_; }
    using ByteSink::write;
    [[nodiscard]] bool ok() const { return status_ == kq::StreamStatus::ok; }

    // The contents of a file in memory, whatever the status.
    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {block_.get(), size_}; }
    // The script's number of a file on disk; -1 for one in memory.
    [[nodiscard]] int disk() const { return disk_; }
    [[nodiscard]] std::size_t fileSize() const { return size_; }

private:
    // Room for size bytes; false, with the stream failed, when memory is short.
    bool growTo(std::size_t size);
    void fail(std::string reason);
    // A file on disk: writes gather in a buffer of bufferRoom bytes while each continues the
    // last, so that the script is called once a buffer, not once a line of a section.
    void writeToDisk(std::size_t at, std::span<const std::uint8_t> in);
    static constexpr std::size_t bufferRoom = std::size_t{1} << 20;
    int disk_ = -1;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t bufferAt_ = 0;    // where the buffer's bytes go in the file
    std::size_t bufferUsed_ = 0;

    struct Free {
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t, Free> block_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::int64_t position_ = 0;
    kq::StreamStatus status_ = kq::StreamStatus::ok;
    std::string failure_;
};

class PageStore final : public kq::FileStore {
public:
    // onDisk: the files go to disk (the browser's storage for the page), else into memory.
    explicit PageStore(bool onDisk) : onDisk_(onDisk) {}
    [[nodiscard]] bool onDisk() const { return onDisk_; }
    [[nodiscard]] bool mayWrite(std::string_view /*name*/) override { return true; }
    [[nodiscard]] kq::ByteSink& openRebuilt(std::string_view name) override;
    [[nodiscard]] kq::FileIdentity rebuiltIdentity() const override { return open_ != nullptr ? open_->identity : kq::FileIdentity{}; }
    [[nodiscard]] bool existedBeforeRun() const override { return false; }
    // A file on disk is written behind the decoder where the page has a writer: the bytes of
    // each close make a batch, which the writer answers for in failedBehind.
    void closeRebuilt() override;
    [[nodiscard]] std::optional<std::string> failedBehind(bool all) override;
    [[nodiscard]] kq::ByteSource& openForReading(std::string_view name) override;
    [[nodiscard]] kq::FileIdentity readIdentity() const override { return reading_ != nullptr ? reading_->identity : kq::FileIdentity{}; }
    void closeForReading() override { reading_ = nullptr; }
    // Why the last write failed (the stream says it too); empty when none did.
    [[nodiscard]] std::string failureReason() const override { return open_ != nullptr ? open_->file.failureReason() : std::string{}; }

    struct Entry {
        PageFile file;
        kq::FileIdentity identity;
    };
    // Writes out what waits in every file's write buffer.
    void flushFiles() {
        for (auto& file : files_) file.second.file.flush();
    }
    // The files, by name.
    [[nodiscard]] const std::map<std::string, Entry, std::less<>>& files() const { return files_; }

private:
    bool onDisk_;
    std::map<std::string, Entry, std::less<>> files_;
    Entry* open_ = nullptr;
    Entry* reading_ = nullptr;
    PageFile missing_;  // what a read of a name that holds no file reads: a failed stream
};

// Room for the data of the recovery sections a run keeps: a file on disk beside the rebuilt
// ones, opened when the first is kept, so that they take no WebAssembly memory whatever their
// size; in memory where it cannot be opened.
class PageRecoveryRoom final : public kq::RecoveryRoom {
public:
    kq::ByteSource& reader() override { return opened(); }
    kq::ByteSink& writer() override { return opened(); }

private:
    PageFile& opened() {
        if (!open_) {
            open_ = true;
            if (!file_.openOnDisk("recovery sections")) file_.resetStatus();  // a file in memory
        }
        return file_;
    }
    PageFile file_;
    bool open_ = false;
};

}  // namespace web

// SPDX-License-Identifier: MIT
// Where the page's decoding run rebuilds files: in WebAssembly memory, each file one block
// that grows in place where the allocator can (a rebuilt file of 64 MiB grows by its sections
// at its end, and a buffer that moved and was zeroed at each doubling cost a tenth of the run),
// so that the page makes each file's Blob straight from it. Every name may be written: the
// library refuses the names with a path, and nothing else stands in the page's directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "kq/file_store.h"

namespace web {

// A file's bytes, written and read as a stream with the rules of every kq stream: positions
// up to 2^31 - 1, a gap left by a write past the end reads as zeros.
class PageFile final : public kq::ByteSource, public kq::ByteSink {
public:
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
    [[nodiscard]] std::string failureReason() const override { return failure_; }
    using ByteSink::write;
    [[nodiscard]] bool ok() const { return status_ == kq::StreamStatus::ok; }

    // The file's contents, whatever the status.
    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {block_.get(), size_}; }

private:
    // Room for size bytes; false, with the stream failed, when memory is short.
    bool growTo(std::size_t size);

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
    [[nodiscard]] bool mayWrite(std::string_view /*name*/) override { return true; }
    [[nodiscard]] kq::ByteSink& openRebuilt(std::string_view name) override;
    [[nodiscard]] kq::FileIdentity rebuiltIdentity() const override { return open_ != nullptr ? open_->identity : kq::FileIdentity{}; }
    [[nodiscard]] bool existedBeforeRun() const override { return false; }
    void closeRebuilt() override { open_ = nullptr; }
    [[nodiscard]] kq::ByteSource& openForReading(std::string_view name) override;
    [[nodiscard]] kq::FileIdentity readIdentity() const override { return reading_ != nullptr ? reading_->identity : kq::FileIdentity{}; }
    void closeForReading() override { reading_ = nullptr; }
    // Why the last write failed (the stream says it too); empty when none did.
    [[nodiscard]] std::string failureReason() const override { return open_ != nullptr ? open_->file.failureReason() : std::string{}; }

    struct Entry {
        PageFile file;
        kq::FileIdentity identity;
    };
    // The files, by name.
    [[nodiscard]] const std::map<std::string, Entry, std::less<>>& files() const { return files_; }

private:
    std::map<std::string, Entry, std::less<>> files_;
    Entry* open_ = nullptr;
    Entry* reading_ = nullptr;
    PageFile missing_;  // what a read of a name that holds no file reads: a failed stream
};

}  // namespace web

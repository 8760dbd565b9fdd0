// SPDX-License-Identifier: MIT
// A file store in memory: rebuilt files as byte buffers by name, for programs that hold their
// files in memory (the browser page, tests, a mail program that hands the files on).
#pragma once

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "kq/memory_store.h needs C++20 (for example -std=c++20)"
#else

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kq/file_store.h"
#include "kq/memory_stream.h"

namespace kq {

class MemoryStore final : public FileStore {
public:
    // Every name may be written (the library refuses the names with a path itself).
    [[nodiscard]] bool mayWrite(std::string_view /*name*/) override { return true; }
    [[nodiscard]] ByteSink& openRebuilt(std::string_view name) override;
    [[nodiscard]] FileIdentity rebuiltIdentity() const override { return open_ != nullptr ? open_->identity : FileIdentity{}; }
    [[nodiscard]] bool existedBeforeRun() const override { return false; }
    void closeRebuilt() override;
    [[nodiscard]] ByteSource& openForReading(std::string_view name) override;
    [[nodiscard]] FileIdentity readIdentity() const override { return reading_ != nullptr ? reading_->identity : FileIdentity{}; }
    void closeForReading() override;
    [[nodiscard]] std::string failureReason() const override { return {}; }

    struct File {
        MemoryStream stream{};
        FileIdentity identity;
    };
    // The files, by name: the stream's bytes() are the file's contents.
    [[nodiscard]] const std::map<std::string, File, std::less<>>& files() const { return files_; }

private:
    std::map<std::string, File, std::less<>> files_;
    File* open_ = nullptr;
    File* reading_ = nullptr;
    MemoryStream missing_{{}, 0};  // what a read of a name that holds no file reads
};

}  // namespace kq

#endif

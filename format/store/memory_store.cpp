// SPDX-License-Identifier: MIT
// A file store in memory (see memory_store.h).
#include "kq/memory_store.h"

namespace kq {

// Keeps each file as a stream under its name, so what is written through openRebuilt is what
// openForReading later gives back. Opening clears an earlier failure and rewinds to 0 but keeps
// the bytes, so a later section adds to the file.
ByteSink& MemoryStore::openRebuilt(std::string_view name) {
    auto it = files_.find(name);
    if (it == files_.end()) {
        it = files_.try_emplace(std::string(name)).first;
        // The size already counts the new entry: the first file gets 1.
        it->second.identity = FileIdentity{0, files_.size(), true};
    }
    open_ = &it->second;
    open_->stream.resetStatus();
    open_->stream.seek(0);
    return open_->stream;
}

void MemoryStore::closeRebuilt() { open_ = nullptr; }

ByteSource& MemoryStore::openForReading(std::string_view name) {
    const auto it = files_.find(name);
    if (it == files_.end()) {
        missing_ = MemoryStream({}, 0);
        missing_.seek(1);  // fails: a missing file cannot be read
        reading_ = nullptr;
        return missing_;
    }
    reading_ = &it->second;
    reading_->stream.resetStatus();
    reading_->stream.seek(0);
    return reading_->stream;
}

void MemoryStore::closeForReading() { reading_ = nullptr; }

}  // namespace kq

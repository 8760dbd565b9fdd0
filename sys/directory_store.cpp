// SPDX-License-Identifier: MIT
// The decoder's file store on disk (see directory_store.h).
#include "sys/directory_store.h"

namespace sys {

namespace {
const std::string inputOfTheRun = "it is an input of this run";
}  // namespace

void DirectoryStore::addInput(const kq::FileIdentity& identity) {
    if (identity.valid) inputs_.insert(identity);
}

bool DirectoryStore::mayWrite(std::string_view name) {
    const Directory::Entry entry = directory_.entry(std::string(name));
    if (!entry.exists) return true;
    return entry.regular && entry.links == 1 && !entry.setId && !inputs_.contains(entry.identity);
}

kq::ByteSink& DirectoryStore::openRebuilt(std::string_view name) {
    const std::string file(name);
    const bool exists = directory_.entry(file).exists;
    rebuilt_.openWriteIn(directory_.fd(), file, exists ? FileStream::WriteOpen::existing : FileStream::WriteOpen::createNew);
    reason_ = rebuilt_.failureReason();
    if (!rebuilt_.ok()) return rebuilt_;
    if (inputs_.contains(rebuilt_.identity())) {
        // Made an input between the test of the name and the open: closed unwritten.
        rebuilt_.discard();
        reason_ = inputOfTheRun;
        return rebuilt_;
    }
    existedBeforeRun_ = exists && !created_.contains(rebuilt_.identity());
    if (!exists) created_.insert(rebuilt_.identity());
    return rebuilt_;
}

kq::ByteSource& DirectoryStore::openForReading(std::string_view name) {
    readBack_.openReadIn(directory_.fd(), std::string(name));
    reason_ = readBack_.failureReason();
    return readBack_;
}

}  // namespace sys

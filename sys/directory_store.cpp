// The decoder's file store on disk (see directory_store.h).
#include "sys/directory_store.h"

#include <algorithm>

namespace sys {

namespace {
const std::string inputOfTheRun = "it is an input of this run";
}  // namespace

void DirectoryStore::addInput(const kq::FileIdentity& identity) {
    if (identity.valid && !isInput(identity)) inputs_.push_back(identity);
}

bool DirectoryStore::isInput(const kq::FileIdentity& identity) const {
    return std::find(inputs_.begin(), inputs_.end(), identity) != inputs_.end();
}

bool DirectoryStore::createdByThisRun(const kq::FileIdentity& identity) const {
    return std::find(created_.begin(), created_.end(), identity) != created_.end();
}

bool DirectoryStore::mayWrite(std::string_view name) {
    const Directory::Entry entry = directory_.entry(std::string(name));
    if (!entry.exists) return true;
    return entry.regular && entry.links == 1 && !entry.setId && !isInput(entry.identity);
}

kq::ByteSink& DirectoryStore::openRebuilt(std::string_view name) {
    const std::string file(name);
    const bool exists = directory_.entry(file).exists;
    rebuilt_.openWriteIn(directory_.fd(), file, exists ? FileStream::WriteOpen::existing : FileStream::WriteOpen::createNew);
    reason_ = rebuilt_.failureReason();
    if (!rebuilt_.ok()) return rebuilt_;
    if (isInput(rebuilt_.identity())) {
        // Made an input between the test of the name and the open: closed unwritten.
        rebuilt_.discard();
        reason_ = inputOfTheRun;
        return rebuilt_;
    }
    existedBeforeRun_ = exists && !createdByThisRun(rebuilt_.identity());
    if (!exists) created_.push_back(rebuilt_.identity());
    return rebuilt_;
}

kq::ByteSource& DirectoryStore::openForReading(std::string_view name) {
    readBack_.openReadIn(directory_.fd(), std::string(name));
    reason_ = readBack_.failureReason();
    return readBack_;
}

}  // namespace sys

// SPDX-License-Identifier: MIT
// The decoder's file store on disk (see directory_store.h).
#include "sys/directory_store.h"

#include <cstring>
#include <utility>

#include "sys/file_mark.h"

namespace sys {

namespace {
const std::string inputOfTheRun = "it is an input of this run";
}  // namespace

void DirectoryStore::addInput(const kq::FileIdentity& identity) {
    if (identity.valid) inputs_.insert(identity);
}

bool DirectoryStore::writable(const Directory::Entry& entry) const {
    return entry.regular && entry.links == 1 && !entry.setId && !inputs_.contains(entry.identity);
}

bool DirectoryStore::mayWrite(std::string_view name) {
    const Directory::Entry entry = directory_.entry(std::string(name));
    return !entry.exists || writable(entry);
}

kq::ByteSink& DirectoryStore::openRebuilt(std::string_view name) {
    const std::string file(name);
    if (std::exchange(keptOpen_, false)) {
        // The file left open goes on while the same file, still one that may be written, stands
        // at its name: what opening it anew would have found.
        const Directory::Entry entry = directory_.entry(file);
        if (file == rebuiltName_ && entry.exists && entry.identity == rebuilt_.identity() && writable(entry)) {
            reason_.clear();
            return rebuilt_;
        }
        closeRebuilt();
    }
    const bool exists = directory_.entry(file).exists;
    rebuiltName_ = file;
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

void DirectoryStore::closeRebuilt() {
    keptOpen_ = false;
    const bool wasOk = rebuilt_.ok();
    rebuilt_.close();
    // A file closed while bytes left behind are still to be told: a failed close (a file
    // system that reports write errors there) is theirs.
    if (left_ && wasOk && !rebuilt_.ok() && closeFailure_.empty()) closeFailure_ = rebuilt_.failureReason();
}

bool DirectoryStore::closeRebuiltBehind() {
    if (left_) {  // one file's bytes at a time: the earlier ones are still to be told
        closeRebuilt();
        return false;
    }
    FileStream::LeftWrites left = rebuilt_.leaveWritesBehind();
    if (!left.behind) {
        closeRebuilt();
        return false;
    }
    left_ = left;
    keptOpen_ = true;
    return true;
}

bool DirectoryStore::settleRebuiltBehind() {
    if (!left_) return true;
    const int error = rebuilt_.waitLeftWrites(*left_);
    left_.reset();
    reason_ = error != 0 ? std::string(std::strerror(error)) : std::exchange(closeFailure_, {});
    closeFailure_.clear();
    return reason_.empty();
}

std::string DirectoryStore::rebuiltMark() const { return rebuilt_.ok() ? readMark(rebuilt_.descriptor()) : std::string{}; }

bool DirectoryStore::markRebuilt(std::string_view text) { return rebuilt_.ok() && writeMark(rebuilt_.descriptor(), text); }

void DirectoryStore::markFile(std::string_view name, const kq::FileIdentity& identity, std::string_view text) {
    markNamed(directory_.fd(), std::string(name), identity, text);
}

kq::ByteSource& DirectoryStore::openForReading(std::string_view name) {
    readBack_.openReadIn(directory_.fd(), std::string(name));
    reason_ = readBack_.failureReason();
    return readBack_;
}

}  // namespace sys

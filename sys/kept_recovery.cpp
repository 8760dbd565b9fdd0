// SPDX-License-Identifier: MIT
// The directory store's recovery sections kept for a later run (see directory_store.h and
// kq/file_store.h): a companion file beside the rebuilt file, of a hidden name that no section
// can carry (the name rules refuse a leading "."), "." NAME "." eight hex digits ".kqrecovery",
// made new for every set kept, and recorded on the rebuilt file, beside the decoder's mark,
// in the attribute "user.kqdecode.recovery": "kqdecode 1 DEVICE INODE COMPANION". A companion
// is read or removed only while what stands at its name is the file the record names, and
// removed only when it begins as a companion does.
#include <array>
#include <charconv>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "kq/detail/recovery_decode.h"
#include "kqsys/directory_store.h"
#include "kqsys/file_mark.h"

namespace sys {

namespace {

constexpr std::string_view recordPrefix = "kqdecode 1 ";
constexpr std::string_view companionEnd = ".kqrecovery";
// Longer names take a companion name of their own ("." NAME would pass 255 bytes).
constexpr std::size_t longestNameInCompanion = 200;

struct Record {
    std::string companion;
    kq::FileIdentity identity;
};

std::string recordText(const std::string& companion, const kq::FileIdentity& identity) {
    return std::string(recordPrefix) + std::to_string(identity.device) + " " + std::to_string(identity.inode) + " " + companion;
}

// The record's companion: a hidden name inside the directory (no "/"), else none.
std::optional<Record> readRecord(std::string_view text) {
    if (!text.starts_with(recordPrefix)) return std::nullopt;
    text.remove_prefix(recordPrefix.size());
    Record record;
    const auto number = [&](std::uint64_t& value) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc{} || end == text.data() + text.size() || *end != ' ') return false;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
        return true;
    };
    if (!number(record.identity.device) || !number(record.identity.inode)) return std::nullopt;
    record.identity.valid = true;
    record.companion = std::string(text);
    const bool hidden = record.companion.size() > 1 && record.companion[0] == '.' && record.companion != "..";
    if (!hidden || record.companion.find('/') != std::string::npos || record.companion.find('\0') != std::string::npos) return std::nullopt;
    return record;
}

// Removes the companion while what stands at its name is the file the record names, and
// begins as a companion does (a file of the user's given its inode again is left alone).
void removeCompanion(int directoryFd, const std::optional<Record>& record) {
    if (!record) return;
    const int fd = ::openat(directoryFd, record->companion.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    struct stat st {};
    const bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_dev) == record->identity.device &&
                      static_cast<std::uint64_t>(st.st_ino) == record->identity.inode;
    std::array<char, kq::keptIntactPrefix.size()> start{};
    const bool companion = same && ::pread(fd, start.data(), start.size(), 0) == static_cast<ssize_t>(start.size()) &&
                           std::string_view(start.data(), start.size()) == kq::keptIntactPrefix;
    ::close(fd);
    // A companion made but not written yet is empty, and goes too.
    if (companion || (same && st.st_size == 0)) (void)::unlinkat(directoryFd, record->companion.c_str(), 0);
}

}  // namespace

kq::ByteSource* DirectoryStore::openKeptRecovery(std::string_view name, const kq::FileIdentity& identity) {
    const std::optional<Record> record = readRecord(readNamedAttribute(directory_.fd(), std::string(name), identity, keptRecoveryAttribute));
    if (!record) return nullptr;
    keptRead_.openReadIn(directory_.fd(), record->companion);
    if (keptRead_.ok() && keptRead_.identity() == record->identity) return &keptRead_;
    keptRead_.close();
    return nullptr;
}

kq::ByteSink* DirectoryStore::createKeptRecovery(std::string_view name) {
    std::random_device random;
    std::string base = ".";
    base.append(name.size() <= longestNameInCompanion ? name : std::string_view("kqdecode")).append(".");
    for (int attempt = 0; attempt < 8; ++attempt) {
        char digits[8];
        const std::uint32_t value = random();
        for (int d = 7, shift = 0; d >= 0; --d, shift += 4) digits[d] = "0123456789abcdef"[(value >> shift) & 15];
        keptWriteName_ = base;
        keptWriteName_.append(digits, sizeof digits).append(companionEnd);
        keptWrite_.openWriteIn(directory_.fd(), keptWriteName_, FileStream::WriteOpen::createNew);
        if (keptWrite_.ok()) {
            keptWriteIdentity_ = keptWrite_.identity();
            return &keptWrite_;
        }
        keptWrite_.close();
    }
    return nullptr;
}

bool DirectoryStore::recordKeptRecovery(std::string_view name, const kq::FileIdentity& identity) {
    keptWrite_.close();
    const std::string file(name);
    const std::string earlier = readNamedAttribute(directory_.fd(), file, identity, keptRecoveryAttribute);
    const bool recorded =
        keptWrite_.ok() && setNamedAttribute(directory_.fd(), file, identity, keptRecoveryAttribute, recordText(keptWriteName_, keptWriteIdentity_));
    if (!recorded) {
        removeCompanion(directory_.fd(), Record{keptWriteName_, keptWriteIdentity_});
        return false;
    }
    removeCompanion(directory_.fd(), readRecord(earlier));
    return true;
}

void DirectoryStore::dropKeptRecovery(std::string_view name, const kq::FileIdentity& identity) {
    const std::string file(name);
    const std::string earlier = readNamedAttribute(directory_.fd(), file, identity, keptRecoveryAttribute);
    if (earlier.empty()) return;
    removeCompanion(directory_.fd(), readRecord(earlier));
    (void)setNamedAttribute(directory_.fd(), file, identity, keptRecoveryAttribute, {});
}

namespace {

// The empty regular file of one name at name, its identity; none otherwise.
std::optional<kq::FileIdentity> emptyFileAt(int directoryFd, const std::string& name) {
    struct stat st {};
    if (::fstatat(directoryFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_size != 0) {
        return std::nullopt;
    }
    return kq::FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

}  // namespace

std::optional<kq::FileStore::EmptyMarked> DirectoryStore::emptyMarkedFile(std::string_view name) {
    const std::string file(name);
    const std::optional<kq::FileIdentity> identity = emptyFileAt(directory_.fd(), file);
    if (!identity) return std::nullopt;
    std::string mark = readNamedAttribute(directory_.fd(), file, *identity, markAttribute);
    if (mark.empty()) return std::nullopt;
    return EmptyMarked{*identity, std::move(mark)};
}

void DirectoryStore::removeEmptyFile(std::string_view name, const kq::FileIdentity& identity) {
    const std::string file(name);
    if (emptyFileAt(directory_.fd(), file) == identity) (void)::unlinkat(directory_.fd(), file.c_str(), 0);
}

}  // namespace sys

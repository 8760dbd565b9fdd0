// SPDX-License-Identifier: MIT
// A file store that hands every call on to another store: the tests and the fuzz target derive
// from it and override the call they watch or disturb.
#pragma once

#include <string>
#include <string_view>

#include "kq/file_store.h"

namespace kqtest {

// Passes each call with its arguments to the store given at construction and returns that store's
// answer unchanged, keeping no state but the reference. A derived class overrides a call, acts
// before or after it, and calls the version here to reach the inner store. Sinks and sources come
// from the inner store as they are, so reads and writes on them bypass this class unless the call
// that opens them is overridden to return a wrapper. Calls the inner store makes on itself do not
// reach an override here either.
class ForwardingStore : public kq::FileStore {
public:
    explicit ForwardingStore(kq::FileStore& inner) : inner_(inner) {}
    bool mayWrite(std::string_view name) override { return inner_.mayWrite(name); }
    kq::ByteSink& openRebuilt(std::string_view name) override { return inner_.openRebuilt(name); }
    kq::FileIdentity rebuiltIdentity() const override { return inner_.rebuiltIdentity(); }
    bool existedBeforeRun() const override { return inner_.existedBeforeRun(); }
    void closeRebuilt() override { inner_.closeRebuilt(); }
    bool changedByOthers() const override { return inner_.changedByOthers(); }
    std::optional<std::uint32_t> rebuiltRangeCrc(std::int64_t from, std::int64_t to) override { return inner_.rebuiltRangeCrc(from, to); }
    bool unchangedSinceWritten(std::string_view name) const override { return inner_.unchangedSinceWritten(name); }
    std::optional<std::string> failedBehind(bool all) override { return inner_.failedBehind(all); }
    std::string rebuiltMark() const override { return inner_.rebuiltMark(); }
    bool markRebuilt(std::string_view text) override { return inner_.markRebuilt(text); }
    void markFile(std::string_view name, const kq::FileIdentity& identity, std::string_view text) override {
        inner_.markFile(name, identity, text);
    }
    bool keepsAcrossRuns() const override { return inner_.keepsAcrossRuns(); }
    // The pointer comes back as the inner store gave it, null included, so an override that wraps
    // it has to check it first.
    kq::ByteSource* openKeptRecovery(std::string_view name, const kq::FileIdentity& identity) override {
        return inner_.openKeptRecovery(name, identity);
    }
    void closeKeptRecovery() override { inner_.closeKeptRecovery(); }
    kq::ByteSink* createKeptRecovery(std::string_view name) override { return inner_.createKeptRecovery(name); }
    bool recordKeptRecovery(std::string_view name, const kq::FileIdentity& identity) override {
        return inner_.recordKeptRecovery(name, identity);
    }
    void dropKeptRecovery(std::string_view name, const kq::FileIdentity& identity) override { inner_.dropKeptRecovery(name, identity); }
    std::optional<EmptyMarked> emptyMarkedFile(std::string_view name) override { return inner_.emptyMarkedFile(name); }
    void removeEmptyFile(std::string_view name, const kq::FileIdentity& identity) override { inner_.removeEmptyFile(name, identity); }
    kq::ByteSource& openForReading(std::string_view name) override { return inner_.openForReading(name); }
    kq::FileIdentity readIdentity() const override { return inner_.readIdentity(); }
    void closeForReading() override { inner_.closeForReading(); }
    std::string failureReason() const override { return inner_.failureReason(); }

private:
    // Not owned: the inner store must outlive this object. It is private, so a derived class
    // reaches it through the methods above or keeps a reference of its own.
    kq::FileStore& inner_;
};

}  // namespace kqtest

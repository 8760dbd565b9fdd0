// SPDX-License-Identifier: MIT
// The decoder's rebuilt files written behind it: the directory store, with a file's last bytes
// left to the store's writer thread at each close while the decoder finds and decodes the next
// section. One close's bytes are out at a time; the next close (or the open of another file,
// or the end of an input) waits for them, and their outcome is told at once to the console
// (which holds back what it would say meanwhile, see console_events.h) and to the decoder
// when it next asks (kq::FileStore::failedBehind).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "kq/file_store.h"
#include "kqsys/directory_store.h"

namespace dec {

// The rebuilt file as the decoder writes it, noting whether anything was written since it was
// opened: a copy passed over (its bytes held intact already) need not wait for the bytes of
// the section before it.
class WatchedSink final : public kq::ByteSink {
public:
    void watch(kq::ByteSink& inner) {
        inner_ = &inner;
        wrote_ = false;
    }
    [[nodiscard]] bool wrote() const { return wrote_; }

    void write(std::span<const std::uint8_t> in) override {
        wrote_ = true;
        inner_->write(in);
    }
    void seek(std::int64_t position) override { inner_->seek(position); }
    [[nodiscard]] std::int64_t position() const override { return inner_->position(); }
    [[nodiscard]] std::int64_t size() const override { return inner_->size(); }
    void truncate() override {
        wrote_ = true;
        inner_->truncate();
    }
    [[nodiscard]] kq::StreamStatus status() const override { return inner_->status(); }
    [[nodiscard]] std::string failureReason() const override { return inner_->failureReason(); }
    [[nodiscard]] std::span<char> writeSpace(std::size_t n) override { return inner_->writeSpace(n); }
    void commitWrite(std::size_t count) override {
        wrote_ = true;
        inner_->commitWrite(count);
    }
    void reserve(std::int64_t from, std::int64_t to) override { inner_->reserve(from, to); }
    using ByteSink::write;

private:
    kq::ByteSink* inner_ = nullptr;
    bool wrote_ = false;
};

class BehindStore final : public kq::FileStore {
public:
    explicit BehindStore(sys::DirectoryStore& inner) : inner_(inner) {}

    // Whether closes may leave bytes behind (off: every close writes its bytes out).
    void writeBehind(bool on) { behind_ = on; }
    // Told when bytes left behind are out: why they failed, or none when they were written.
    void onSettled(std::function<void(const std::optional<std::string>&)> told) { settled_ = std::move(told); }
    // Whether bytes of a close are still to be told, and which close left them (counted from 1).
    [[nodiscard]] bool bytesBehind() const { return left_; }
    [[nodiscard]] std::uint64_t closesLeft() const { return closesLeft_; }
    // Tells the bytes left behind when they are out already, without waiting.
    void poll() {
        if (left_ && inner_.rebuiltBehindDone()) settle();
    }

    [[nodiscard]] std::optional<std::string> failedBehind(bool all) override;
    [[nodiscard]] kq::ByteSink& openRebuilt(std::string_view name) override;
    void closeRebuilt() override;

    [[nodiscard]] bool mayWrite(std::string_view name) override { return inner_.mayWrite(name); }
    [[nodiscard]] kq::FileIdentity rebuiltIdentity() const override { return inner_.rebuiltIdentity(); }
    [[nodiscard]] bool existedBeforeRun() const override { return inner_.existedBeforeRun(); }
    [[nodiscard]] bool changedByOthers() const override { return inner_.changedByOthers(); }
    [[nodiscard]] std::optional<std::uint32_t> rebuiltRangeCrc(std::int64_t from, std::int64_t to) override {
        return inner_.rebuiltRangeCrc(from, to);
    }
    [[nodiscard]] bool unchangedSinceWritten(std::string_view name) const override { return inner_.unchangedSinceWritten(name); }
    [[nodiscard]] std::string rebuiltMark() const override { return inner_.rebuiltMark(); }
    bool markRebuilt(std::string_view text) override { return inner_.markRebuilt(text); }
    void markFile(std::string_view name, const kq::FileIdentity& identity, std::string_view text) override {
        inner_.markFile(name, identity, text);
    }
    [[nodiscard]] bool keepsAcrossRuns() const override { return inner_.keepsAcrossRuns(); }
    [[nodiscard]] kq::ByteSource* openKeptRecovery(std::string_view name, const kq::FileIdentity& identity) override {
        return inner_.openKeptRecovery(name, identity);
    }
    void closeKeptRecovery() override { inner_.closeKeptRecovery(); }
    [[nodiscard]] kq::ByteSink* createKeptRecovery(std::string_view name) override { return inner_.createKeptRecovery(name); }
    bool recordKeptRecovery(std::string_view name, const kq::FileIdentity& identity) override {
        return inner_.recordKeptRecovery(name, identity);
    }
    void dropKeptRecovery(std::string_view name, const kq::FileIdentity& identity) override { inner_.dropKeptRecovery(name, identity); }
    [[nodiscard]] std::optional<EmptyMarked> emptyMarkedFile(std::string_view name) override { return inner_.emptyMarkedFile(name); }
    void removeEmptyFile(std::string_view name, const kq::FileIdentity& identity) override { inner_.removeEmptyFile(name, identity); }
    [[nodiscard]] kq::ByteSource& openForReading(std::string_view name) override { return inner_.openForReading(name); }
    [[nodiscard]] kq::FileIdentity readIdentity() const override { return inner_.readIdentity(); }
    void closeForReading() override { inner_.closeForReading(); }
    [[nodiscard]] std::string failureReason() const override { return inner_.failureReason(); }

private:
    // Waits for the bytes left behind and tells what became of them.
    void settle();
    // Closes the file left open after its bytes were left behind, and tells them.
    void closeLeftOpen();

    sys::DirectoryStore& inner_;
    bool behind_ = false;
    WatchedSink open_;  // the file opened last
    bool isOpen_ = false;
    bool goesOn_ = false;  // the open went on with the file left open
    std::string openName_;
    bool keptOpen_ = false;  // the inner store keeps the file open after its bytes were left behind
    std::string keptName_;
    bool left_ = false;  // bytes of the close closesLeft_ are still to be told
    std::uint64_t closesLeft_ = 0;
    std::optional<std::string> unasked_;  // a failure told, that the decoder has not asked for yet
    std::function<void(const std::optional<std::string>&)> settled_;
};

}  // namespace dec

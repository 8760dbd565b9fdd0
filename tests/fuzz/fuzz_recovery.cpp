// SPDX-License-Identifier: MIT
// Fuzz target: recovery sections, headers and data, among the data sections of their file, all
// in memory: the input is one text, scanned as kqdecode scans an input, then every file judged
// twice, with and without rebuilding from recovery sections. Checks:
//   - the recovery data kept are never more bytes than the input carries (a group of K
//     characters gives at most N <= K bytes), whatever sizes the headers claim;
//   - a file judged OK holds what its CRC and size say, rebuilt or not;
//   - a file OK without a rebuild is OK with it too, with the same bytes: a rebuild never
//     spoils a whole file; and a file rebuilt is OK.
#include <cstdint>
#include <iterator>
#include <map>
#include <string>

#include "kq/crc32.h"
#include "kq/detail/decode_run.h"
#include "kq/file_store.h"
#include "kq/memory_stream.h"
#include "fuzz_support.h"

namespace {

using kqfuzz::check;

// Rebuilt files in memory, each at most 1 MiB (a write beyond fails, as a full disk would): a
// data section may claim an offset near 2 GiB, which memory should not have to hold.
constexpr std::int64_t fileLimit = 1 << 20;
class SmallFiles final : public kq::FileStore {
public:
    [[nodiscard]] bool mayWrite(std::string_view) override { return true; }
    [[nodiscard]] kq::ByteSink& openRebuilt(std::string_view name) override {
        auto it = files_.find(name);
        if (it == files_.end()) it = files_.try_emplace(std::string(name), std::vector<std::uint8_t>{}, fileLimit).first;
        open_ = kq::FileIdentity{0, 1 + static_cast<std::uint64_t>(std::distance(files_.begin(), it)), true};
        it->second.resetStatus();
        it->second.seek(0);
        return it->second;
    }
    [[nodiscard]] kq::FileIdentity rebuiltIdentity() const override { return open_; }
    [[nodiscard]] bool existedBeforeRun() const override { return false; }
    void closeRebuilt() override {}
    [[nodiscard]] kq::ByteSource& openForReading(std::string_view name) override {
        auto it = files_.find(name);
        if (it == files_.end()) {
            missing_ = kq::MemoryStream({}, 0);
            missing_.seek(1);  // fails: a missing file cannot be read
            reading_ = {};
            return missing_;
        }
        reading_ = kq::FileIdentity{0, 1 + static_cast<std::uint64_t>(std::distance(files_.begin(), it)), true};
        it->second.resetStatus();
        it->second.seek(0);
        return it->second;
    }
    [[nodiscard]] kq::FileIdentity readIdentity() const override { return reading_; }
    void closeForReading() override {}
    [[nodiscard]] std::string failureReason() const override { return {}; }

    [[nodiscard]] std::string bytesOf(const std::string& name) const {
        const auto found = files_.find(name);
        if (found == files_.end()) return {};
        const std::vector<std::uint8_t>& bytes = found->second.bytes();
        return {bytes.begin(), bytes.end()};
    }

private:
    std::map<std::string, kq::MemoryStream, std::less<>> files_;  // never erased: iterators and identities stay
    kq::MemoryStream missing_{{}, 0};
    kq::FileIdentity open_, reading_;
};

struct Judged {
    std::map<std::string, kq::FileVerdict> verdicts;
    SmallFiles store;
    [[nodiscard]] std::string bytesOf(const std::string& name) const { return store.bytesOf(name); }
};

void judgeAll(const std::uint8_t* data, std::size_t size, bool repair, Judged& out) {
    kq::DecodeOptions options;
    options.kernels = kqfuzz::kernels();
    options.repair = repair;
    kq::DecodeRun run(options);
    kq::DecodeEvents events;  // nothing is shown
    kq::MemoryStream input(std::vector<std::uint8_t>(data, data + size));
    kq::scanInput(run, input, out.store, events);
    std::int64_t kept = 0;
    for (const kq::KeptRecovery& k : run.recovery.kept) kept += kq::pieceBytes(k.header.fullSize);
    check(kept <= static_cast<std::int64_t>(size), "recovery data kept beyond what the input carries");
    kq::registerFilesOfRecoveryAlone(run, out.store);
    for (const auto& file : run.registry.files) {
        kq::FileVerdict verdict = kq::judgeFile(run, *file, out.store, events);
        if (verdict.verdict == kq::Verdict::ok && file->sectionCount > 0) {
            const std::string bytes = out.bytesOf(file->name);
            const std::uint32_t crc = ~kq::updateCrc(kq::crcStart, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
            check(crc == file->expectedCrc, "a file judged OK does not hold what its CRC says");
            check(file->expectedSize < 0 || static_cast<std::int64_t>(bytes.size()) == file->expectedSize, "a file judged OK is not of its size");
        }
        check(verdict.repair.rebuilt.empty() || verdict.verdict == kq::Verdict::ok, "a rebuilt file is not OK");
        check(repair || verdict.repair.rebuilt.empty(), "a file rebuilt without repairs");
        out.verdicts[file->name] = std::move(verdict);
    }
}

}  // namespace

KQ_FUZZ_EXPORT {
    Judged with, without;
    judgeAll(data, size, true, with);
    judgeAll(data, size, false, without);
    for (const auto& [name, verdict] : without.verdicts) {
        if (verdict.verdict != kq::Verdict::ok) continue;
        const auto found = with.verdicts.find(name);
        check(found != with.verdicts.end() && found->second.verdict == kq::Verdict::ok, "a rebuild spoilt a whole file");
        check(with.bytesOf(name) == without.bytesOf(name), "a rebuild changed a whole file");
    }
    return 0;
}

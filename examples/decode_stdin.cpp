// SPDX-License-Identifier: MIT
// A streaming decode of standard input into a directory: the input is copied into a temporary
// file as it comes (memory stays flat whatever its size: the decoder reads its input back and
// forth), and the rebuilt files are written into DIR through a file store of the program's own,
// on the C++ library's streams. Each section's result and each file's verdict are printed.
//
//   decode_stdin DIR < INPUT
//
// Exit status: 0 when at least one file came out and all came out whole, 1 when not, 2 when
// the input or the directory could not be used.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "kq/byte_stream.h"
#include "kq/decode.h"
#include "kq/file_store.h"

namespace {

namespace fs = std::filesystem;

// A file read and written at offsets through a std::fstream, with the rules of kq streams: a
// read past the end yields zeros and readPastEnd, a failure sticks until resetStatus().
class FileStream final : public kq::ByteSource, public kq::ByteSink {
public:
    bool open(const fs::path& path, std::ios::openmode mode) {
        file_ = std::fstream(path, mode | std::ios::binary);
        path_ = path;
        std::error_code error;
        const auto size = fs::file_size(path, error);
        size_ = error ? 0 : static_cast<std::int64_t>(size);
        position_ = 0;
        status_ = file_.is_open() ? kq::StreamStatus::ok : kq::StreamStatus::openFailure;
        return ok();
    }
    void close() { file_.close(); }
    void fail() {
        file_.close();
        status_ = kq::StreamStatus::openFailure;
    }

    void read(std::span<std::uint8_t> out) override {
        if (status_ != kq::StreamStatus::ok || position_ + static_cast<std::int64_t>(out.size()) > size_) {
            std::fill(out.begin(), out.end(), std::uint8_t{0});
            if (status_ == kq::StreamStatus::ok) status_ = kq::StreamStatus::readPastEnd;
            return;
        }
        file_.seekg(position_);
        file_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
        if (!file_) status_ = kq::StreamStatus::otherFailure;
        position_ += static_cast<std::int64_t>(out.size());
    }
    void write(std::span<const std::uint8_t> in) override {
        if (status_ != kq::StreamStatus::ok) return;
        file_.seekp(position_);
        file_.write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size()));
        if (!file_) status_ = kq::StreamStatus::otherFailure;
        position_ += static_cast<std::int64_t>(in.size());
        size_ = std::max(size_, position_);
    }
    void seek(std::int64_t position) override {
        if (status_ == kq::StreamStatus::ok) position_ = std::max<std::int64_t>(position, 0);
    }
    [[nodiscard]] std::int64_t position() const override { return ok() ? position_ : -1; }
    [[nodiscard]] std::int64_t size() const override { return ok() ? size_ : -1; }
    void truncate() override {
        if (status_ != kq::StreamStatus::ok) return;
        std::error_code error;
        file_.flush();
        fs::resize_file(path_, static_cast<std::uintmax_t>(position_), error);
        if (error) status_ = kq::StreamStatus::otherFailure;
        size_ = position_;
    }
    [[nodiscard]] kq::StreamStatus status() const override { return status_; }
    void resetStatus() override { status_ = kq::StreamStatus::ok; }
    [[nodiscard]] bool ok() const { return status_ == kq::StreamStatus::ok; }

private:
    std::fstream file_;
    fs::path path_;
    std::int64_t position_ = 0;
    std::int64_t size_ = 0;
    kq::StreamStatus status_ = kq::StreamStatus::openFailure;
};

// Rebuilt files in one directory. Nothing is written through a link or onto anything but a
// regular file; a file that stood there before the run is the decoder's to keep as it was.
// (A directory that others write into at the same time needs these checks made on the file
// opened, as the kqdecode program's store makes them.)
class DirectoryFiles final : public kq::FileStore {
public:
    explicit DirectoryFiles(fs::path directory) : directory_(std::move(directory)) {}

    bool mayWrite(std::string_view name) override {
        const fs::file_status status = fs::symlink_status(directory_ / name);
        return !fs::exists(status) || fs::is_regular_file(status);
    }
    kq::ByteSink& openRebuilt(std::string_view name) override {
        const fs::path path = directory_ / name;
        const bool exists = fs::exists(fs::symlink_status(path));
        existed_ = exists && !made_.contains(std::string(name));
        if (!exists) {
            std::ofstream made(path, std::ios::binary);  // made empty, then opened to write at offsets
            made_.insert(std::string(name));
        }
        reason_.clear();
        if (!mayWrite(name)) {
            reason_ = "not a regular file";
            rebuilt_.fail();
        } else if (!rebuilt_.open(path, std::ios::in | std::ios::out)) {
            reason_ = "cannot be opened";
        }
        return rebuilt_;
    }
    [[nodiscard]] bool existedBeforeRun() const override { return existed_; }
    void closeRebuilt() override { rebuilt_.close(); }
    kq::ByteSource& openForReading(std::string_view name) override {
        (void)reading_.open(directory_ / name, std::ios::in);
        return reading_;
    }
    void closeForReading() override { reading_.close(); }
    [[nodiscard]] std::string failureReason() const override { return reason_; }

private:
    fs::path directory_;
    FileStream rebuilt_, reading_;
    std::set<std::string> made_;  // the files this run made
    bool existed_ = false;
    std::string reason_;
};

// One line a section: its name and number, and what became of it.
class SectionLines final : public kq::DecodeEvents {
public:
    void sectionDecoded(const kq::FoundSection& s, kq::SectionResult result, const kq::SectionFailure& /*failure*/) override {
        std::cout << s.name << " [" << s.header.sectionNumber << "/" << s.header.sectionCount << "]: "
                  << (result == kq::SectionResult::done ? "decoded" : result == kq::SectionResult::crcFailed ? "damaged" : "skipped")
                  << "\n";
    }
};

// Standard input, copied into a temporary file as it comes.
std::unique_ptr<FileStream> spoolStandardInput(const fs::path& spool) {
    {
        std::ofstream out(spool, std::ios::binary);
        out << std::cin.rdbuf();
        if (!out) return nullptr;
    }
    auto input = std::make_unique<FileStream>();
    if (!input->open(spool, std::ios::in)) return nullptr;
    return input;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || !fs::is_directory(argv[1])) {
        std::cerr << "usage: decode_stdin DIR < INPUT\n";
        return 2;
    }
    const fs::path spool = fs::temp_directory_path() / ("decode_stdin." + std::to_string(std::random_device{}()));
    const std::unique_ptr<FileStream> input = spoolStandardInput(spool);
    if (!input) {
        std::cerr << "decode_stdin: standard input could not be copied to " << spool << "\n";
        fs::remove(spool);
        return 2;
    }
    DirectoryFiles store(argv[1]);
    SectionLines events;
    kq::Decoder decoder(store, events);
    decoder.feed(*input);
    const std::vector<kq::FileVerdict> verdicts = decoder.finish();
    input->close();
    fs::remove(spool);
    int status = verdicts.empty() ? 1 : 0;
    for (const kq::FileVerdict& verdict : verdicts) {
        std::cout << "File: " << verdict.name << " - " << (verdict.verdict == kq::Verdict::ok ? "OK" : "not whole") << "\n";
        if (verdict.verdict != kq::Verdict::ok) status = 1;
    }
    return status;
}

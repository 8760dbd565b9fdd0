// SPDX-License-Identifier: MIT
// The page's rebuilt files keep every rule of the library's streams: the same operations on a
// page file and on a kq::MemoryStream give the same statuses, positions, sizes, bytes read and
// contents (writes past the end leave zero gaps, cuts, reads past the end, failures and status
// resets at random). The store keeps a file by its name and fails reads of a name it lacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kq/memory_stream.h"
#include "stream_model.h"
#include "web/page_store.h"

// The page's script functions for files in the browser's storage: the native tests keep their
// stores in memory, so none of them is called.
extern "C" {
int kq_store_open(const char* /*name*/, int /*behind*/) { return -1; }
void kq_store_batch() {}
int kq_store_behind(int /*all*/, char* /*reason*/, std::size_t /*room*/) { return 0; }
int kq_store_write(int /*file*/, double /*at*/, const std::uint8_t* /*bytes*/, std::size_t /*count*/) { return -1; }
std::size_t kq_store_read(int /*file*/, double /*at*/, std::uint8_t* /*out*/, std::size_t /*count*/) { return 0; }
int kq_store_truncate(int /*file*/, double /*size*/) { return -1; }
void kq_store_reason(char* reason, std::size_t room) {
    if (room > 0) reason[0] = '\0';
}
}

namespace {

std::vector<std::uint8_t> bytesOf(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

TEST(PageFile, BehavesAsAMemoryStream) {
    for (unsigned seed = 1; seed <= 80; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        web::PageFile page;
        kq::MemoryStream memory;
        kqtest::driveAlike(page, memory, kqtest::StreamUse::both, seed, 400, 900);
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_EQ(bytesOf(page.bytes()), memory.bytes());
    }
}

// As a rebuilt file on disk: positions beyond 2147483647 fail, and nothing is written there.
TEST(PageFile, PositionsBeyondTheLimitFail) {
    web::PageFile file;
    file.seek(2147483646);
    file.write(std::string_view("ab"));
    EXPECT_EQ(file.status(), kq::StreamStatus::otherFailure);
    file.resetStatus();
    EXPECT_EQ(file.size(), 0);
    file.seek(2147483648);
    EXPECT_EQ(file.status(), kq::StreamStatus::otherFailure);
}

TEST(PageStore, KeepsEachFileByNameAndFailsReadsOfOthers) {
    web::PageStore store(false);  // in memory, as the native test build has no browser storage
    store.openRebuilt("B.BIN").write(std::string_view("second"));
    const kq::FileIdentity b = store.rebuiltIdentity();
    store.closeRebuilt();
    store.openRebuilt("A.BIN").write(std::string_view("first"));
    store.closeRebuilt();
    kq::ByteSink& again = store.openRebuilt("B.BIN");  // opened anew at 0, contents kept
    EXPECT_EQ(store.rebuiltIdentity(), b);
    EXPECT_EQ(again.position(), 0);
    EXPECT_EQ(again.size(), 6);
    store.closeRebuilt();

    std::vector<std::string> names;
    for (const auto& [name, entry] : store.files()) names.push_back(name + "=" + std::string(entry.file.bytes().begin(), entry.file.bytes().end()));
    EXPECT_EQ(names, (std::vector<std::string>{"A.BIN=first", "B.BIN=second"}));

    kq::ByteSource& missing = store.openForReading("C.BIN");
    std::vector<std::uint8_t> out(3, 0xAA);
    missing.read(out);
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(out, std::vector<std::uint8_t>(3, 0));
    EXPECT_FALSE(store.readIdentity().valid);
    store.closeForReading();
    kq::ByteSource& found = store.openForReading("A.BIN");
    EXPECT_EQ(store.readIdentity(), store.files().at("A.BIN").identity);
    found.read(out);
    EXPECT_EQ(std::string(out.begin(), out.end()), "fir");
}

}  // namespace

// SPDX-License-Identifier: MIT
// Files written inside a directory: opened relative to it, never through a final link, never
// onto a FIFO, a device, a file with other names (hard links) or a set-ID file, and never cut
// before those checks; a directory named by the user may itself be a link; the decoder's store
// refuses the same names, and the run's inputs.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "kqsys/directory.h"
#include "kqsys/directory_store.h"
#include "kqsys/file_stream.h"
#include "sys_test_util.h"
#include "test_support.h"

namespace {

using sys::FileStream;
using WriteOpen = sys::FileStream::WriteOpen;

// The four opens cover a real directory, a link to one, a missing name and a regular file. The
// first object is opened twice in a row, so a Directory that is already open must accept a new
// path.
TEST(Directory, OpensDirectoriesAndLinksToThemOnly) {
    kqtest::ScratchDir scratch;
    ASSERT_EQ(::mkdir((scratch / "out").c_str(), 0755), 0);
    // The target is relative, so it resolves from the scratch directory that holds the link,
    // wherever the test itself runs.
    ASSERT_EQ(::symlink("out", (scratch / "link").c_str()), 0);
    kqtest::writeFile(scratch / "file", "x");
    sys::Directory dir;
    EXPECT_TRUE(dir.open(scratch / "out"));
    EXPECT_TRUE(dir.open(scratch / "link")) << "a link that the user names is followed";
    sys::Directory missing;
    EXPECT_FALSE(missing.open(scratch / "nosuch"));
    EXPECT_EQ(missing.failureReason(), "No such file or directory");
    sys::Directory file;
    EXPECT_FALSE(file.open(scratch / "file"));
    // The comparison is exact, lower-case n included, so this text differs from the system's own
    // "Not a directory". A caller may get either kind of text: the missing name above gives the
    // system's message.
    EXPECT_EQ(file.failureReason(), "not a directory");
}

// What stands at the name decides, for every way of opening; the bytes of whatever was there
// stay as they were when the open is refused.
TEST(Directory, WritesOnlyRegularFilesOfOneName) {
    // The trace below prints these as plain numbers, so their order is what a failure report
    // shows: obstacle 2 is hardLink, obstacle 6 is fifo.
    enum class Obstacle { none, regular, hardLink, setUid, setGid, symlink, fifo, directory };
    struct Case {
        Obstacle obstacle;
        WriteOpen how;
        bool opens;
        std::string reason;
    };
    const std::string notRegular = "not a regular file";
    const std::string linked = "it has other names (hard links)";
    const std::string setId = "a set-user-ID or set-group-ID file";
    // A row that opens expects an empty reason, so a successful open must leave no text behind. An
    // existing regular file suits existing and replace but stops createNew. The createNewUnseen
    // rows expect "File exists" for a link, a FIFO and a directory too, since creating exclusively
    // fails on whatever holds the name, before its kind matters.
    const Case cases[] = {
        {Obstacle::none, WriteOpen::existing, false, "No such file or directory"},
        {Obstacle::none, WriteOpen::createNew, true, ""},
        {Obstacle::none, WriteOpen::replace, true, ""},
        {Obstacle::regular, WriteOpen::existing, true, ""},
        {Obstacle::regular, WriteOpen::createNew, false, "File exists"},
        {Obstacle::regular, WriteOpen::replace, true, ""},
        {Obstacle::hardLink, WriteOpen::existing, false, linked},
        {Obstacle::hardLink, WriteOpen::replace, false, linked},
        {Obstacle::setUid, WriteOpen::existing, false, setId},
        {Obstacle::setGid, WriteOpen::replace, false, setId},
        {Obstacle::symlink, WriteOpen::existing, false, notRegular},
        {Obstacle::symlink, WriteOpen::replace, false, notRegular},
        {Obstacle::fifo, WriteOpen::existing, false, notRegular},
        {Obstacle::fifo, WriteOpen::replace, false, notRegular},
        {Obstacle::directory, WriteOpen::replace, false, notRegular},
        // Made by the open, looked at later (its identity comes with refreshSize).
        {Obstacle::none, WriteOpen::createNewUnseen, true, ""},
        {Obstacle::regular, WriteOpen::createNewUnseen, false, "File exists"},
        {Obstacle::symlink, WriteOpen::createNewUnseen, false, "File exists"},
        {Obstacle::fifo, WriteOpen::createNewUnseen, false, "File exists"},
        {Obstacle::directory, WriteOpen::createNewUnseen, false, "File exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("obstacle " + std::to_string(static_cast<int>(c.obstacle)) + ", open " + std::to_string(static_cast<int>(c.how)));
        // Each case gets its own directory, because an open that succeeds changes or creates NAME.
        kqtest::ScratchDir scratch;
        ASSERT_EQ(::mkdir((scratch / "out").c_str(), 0755), 0);
        // This file stands beside "out", not in it, and is the target of both the hard link and
        // the symbolic link. A write through either would show up in its bytes.
        const std::string outside = scratch / "outside";
        kqtest::writeFile(outside, "outside bytes");
        const std::string at = scratch / "out/NAME";
        switch (c.obstacle) {
            case Obstacle::none: break;
            case Obstacle::regular: kqtest::writeFile(at, "old bytes"); break;
            case Obstacle::hardLink: ASSERT_EQ(::link(outside.c_str(), at.c_str()), 0); break;
            case Obstacle::setUid:
            case Obstacle::setGid:
                kqtest::writeFile(at, "old bytes");
                // The mode is set after the contents are written, because the system may clear the
                // set-ID bits when a file is written to.
                ASSERT_EQ(::chmod(at.c_str(), c.obstacle == Obstacle::setUid ? 04755 : 02755), 0);
                break;
            case Obstacle::symlink: ASSERT_EQ(::symlink(outside.c_str(), at.c_str()), 0); break;
            case Obstacle::fifo: ASSERT_TRUE(systest::makeFifo(at)); break;
            case Obstacle::directory: ASSERT_EQ(::mkdir(at.c_str(), 0755), 0); break;
        }
        sys::Directory dir;
        ASSERT_TRUE(dir.open(scratch / "out"));
        // Opening a FIFO with no reader can block, so the stream is used in a child process. A
        // gtest failure recorded there would not reach this process, which is why the lambda
        // returns a bool; the files on disk can be examined from here afterwards.
        const systest::ChildOutcome outcome = systest::runInChild([&] {
            FileStream stream;
            stream.openWriteIn(dir.fd(), "NAME", c.how);
            if (stream.ok() != c.opens || stream.failureReason() != c.reason) return false;
            if (stream.ok() && c.how == WriteOpen::createNewUnseen) {
                // After createNewUnseen the identity is only there once refreshSize has run. It
                // must then equal the one the directory reports for the name, which shows that the
                // stream holds the very file now standing at NAME.
                stream.refreshSize();
                if (stream.size() != 0 || !stream.identity().valid || stream.identity() != dir.entry("NAME").identity) return false;
            }
            // The write is skipped when the open was refused, but close runs either way, so it has
            // to cope with a stream that never opened.
            if (stream.ok()) stream.write(std::string_view("new"));
            stream.close();
            return true;
        });
        ASSERT_EQ(outcome, systest::ChildOutcome::passed) << systest::outcomeName(outcome);
        EXPECT_EQ(kqtest::readFile(outside), "outside bytes") << "nothing outside the directory changes";
        if (c.obstacle == Obstacle::regular || c.obstacle == Obstacle::setUid || c.obstacle == Obstacle::setGid) {
            // Writing "new" over "old bytes" from position 0 replaces the first three characters
            // and gives "new bytes". With replace the file was cut first, so only "new" is left. A
            // refused open must leave "old bytes", which also shows that no cut came before the
            // refusal.
            const std::string expected = !c.opens ? "old bytes" : c.how == WriteOpen::replace ? "new" : "new bytes";
            EXPECT_EQ(kqtest::readFile(at), expected);
        }
    }
}

TEST(Directory, EntriesAndRemoval) {
    kqtest::ScratchDir scratch;
    kqtest::writeFile(scratch / "a", "x");
    // "a" and "b" become two names of one file, so the link count is 2 and both entries carry the
    // same identity.
    ASSERT_EQ(::link((scratch / "a").c_str(), (scratch / "b").c_str()), 0);
    ASSERT_EQ(::symlink("a", (scratch / "c").c_str()), 0);
    sys::Directory dir;
    ASSERT_TRUE(dir.open(scratch.path()));
    const sys::Directory::Entry a = dir.entry("a");
    EXPECT_TRUE(a.exists && a.regular);
    EXPECT_EQ(a.links, 2u);
    EXPECT_EQ(dir.entry("b").identity, a.identity);
    EXPECT_FALSE(dir.entry("c").regular) << "a link is never taken for what it names";
    EXPECT_FALSE(dir.entry("d").exists);
    // Removing "c" must take away the link itself; the check on "a" below shows that its target
    // stays.
    EXPECT_TRUE(dir.remove("c"));
    EXPECT_FALSE(dir.entry("c").exists);
    EXPECT_TRUE(kqtest::fileExists(scratch / "a"));
}

// The store's refusal of a name: anything but a regular file of one name that is neither set-ID
// nor an input of the run.
TEST(DirectoryStore, MayWriteOnlyPlainFilesOfOneNameThatAreNoInput) {
    kqtest::ScratchDir scratch;
    const std::string d = scratch.path();
    kqtest::writeFile(d + "/plain", "x");
    kqtest::writeFile(d + "/linked", "x");
    ASSERT_EQ(::link((d + "/linked").c_str(), (d + "/other-name").c_str()), 0);
    kqtest::writeFile(d + "/setuid", "x");
    ASSERT_EQ(::chmod((d + "/setuid").c_str(), 04755), 0);
    kqtest::writeFile(d + "/input", "x");
    ASSERT_EQ(::mkdir((d + "/dir").c_str(), 0755), 0);
    // The target "plain" may be written under its own name, so a refusal here can only come from
    // the link itself.
    ASSERT_EQ(::symlink("plain", (d + "/link").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (d + "/dangling").c_str()), 0);
    ASSERT_TRUE(systest::makeFifo(d + "/fifo"));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = d + "/sock";
    // The strict comparison leaves at least one byte after the path. As address was zeroed above,
    // that byte ends the string.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    // Binding is what creates the socket's entry in the directory.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    sys::Directory dir;
    ASSERT_TRUE(dir.open(d));
    sys::DirectoryStore store(dir);
    // The input is registered by file identity, not by name, so the store has to look up what
    // stands at a name to recognise it.
    store.addInput(dir.entry("input").identity);
    struct Case {
        const char* name;
        bool writable;
    };
    // A name where nothing stands may be written, since the file would be created. "dangling" is
    // refused although its target does not exist, because the link itself occupies the name.
    // "linked" is refused for its second name, "other-name".
    const Case cases[] = {
        {"plain", true}, {"missing", true}, {"linked", false}, {"setuid", false}, {"input", false}, {"dir", false},
        {".", false},    {"..", false},     {"link", false},   {"dangling", false}, {"fifo", false}, {"sock", false},
    };
    for (const Case& c : cases) EXPECT_EQ(store.mayWrite(c.name), c.writable) << c.name;
    ::close(sock);
}

}  // namespace

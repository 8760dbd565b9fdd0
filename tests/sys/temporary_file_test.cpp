// SPDX-License-Identifier: MIT
// Temporary files: written without a name (or under a hidden one), named only when complete,
// and refused where the name stands for anything a stream may not write over.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "kqsys/directory.h"
#include "kqsys/temporary_file.h"
#include "test_support.h"

namespace {

using sys::FileStream;
using sys::StreamStatus;
using sys::TemporaryFile;
using kqtest::ScratchDir;

// A section file is written without a name (or under a hidden one) and takes its name only
// when closed into place, over what stood there; removed, it leaves that as it was.
TEST(TemporaryFile, TakesItsNameOnlyWhenComplete) {
    ScratchDir dir;
    sys::Directory directory;
    ASSERT_TRUE(directory.open(dir.path()));
    kqtest::writeFile(dir / "S.KQ1", "older\r\n");
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "closed into place" : "removed");
        TemporaryFile file(64);
        FileStream& out = file.stream();
        out.writeBehind(true);
        file.open(directory.fd(), "S.KQ1");
        ASSERT_TRUE(out.ok());
        out.preallocate(1000);
        out.write(kqtest::randomBytes(300, 1));
        out.seek(0);
        out.write("newer");
        EXPECT_EQ(kqtest::readFile(dir / "S.KQ1"), "older\r\n") << "the name keeps its file while the new one is written";
        for (const std::string& name : kqtest::listDir(dir.path())) {
            // Without a name at all (O_TMPFILE), or where the file system has none, a hidden one.
            if (name != "S.KQ1") {
                EXPECT_TRUE(name.starts_with(".S.KQ1.") && name.ends_with(".tmp")) << name;
            }
        }
        if (keep) {
            file.closeInto();
            EXPECT_TRUE(out.ok());
            const std::string written = kqtest::readFile(dir / "S.KQ1");
            EXPECT_EQ(written.size(), 300u) << "what was set aside and not written is cut off";
            EXPECT_EQ(written.substr(0, 5), "newer");
        } else {
            file.remove();
            EXPECT_EQ(kqtest::readFile(dir / "S.KQ1"), "older\r\n");
        }
        EXPECT_EQ(kqtest::listDir(dir.path()), std::vector<std::string>{"S.KQ1"});
    }
}

// What the name stands for is looked at before anything is made: never a link, a FIFO, a
// directory, a file with other names or a set-ID file; a missing name is fine.
TEST(TemporaryFile, RefusesWhatOpenWriteInRefuses) {
    ScratchDir dir;
    sys::Directory directory;
    ASSERT_TRUE(directory.open(dir.path()));
    kqtest::writeFile(dir / "target", "kept\r\n");
    ASSERT_EQ(::symlink("target", (dir / "link").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir((dir / "dir").c_str(), 0755), 0);
    ASSERT_EQ(::link((dir / "target").c_str(), (dir / "hard").c_str()), 0);
    kqtest::writeFile(dir / "setid", "x");
    ASSERT_EQ(::chmod((dir / "setid").c_str(), 04755), 0);
    const std::vector<std::string> before = kqtest::listDir(dir.path());
    struct Case {
        std::string name;
        std::string reason;
    };
    for (const Case& c : {Case{"link", "not a regular file"}, Case{"fifo", "not a regular file"}, Case{"dir", "not a regular file"},
                          Case{"hard", "it has other names (hard links)"}, Case{"setid", "a set-user-ID or set-group-ID file"}}) {
        SCOPED_TRACE(c.name);
        TemporaryFile file;
        file.open(directory.fd(), c.name);
        EXPECT_EQ(file.stream().status(), StreamStatus::openFailure);
        EXPECT_EQ(file.stream().failureReason(), c.reason);
        file.closeInto();
        EXPECT_EQ(kqtest::listDir(dir.path()), before);
    }
    TemporaryFile file;
    file.open(directory.fd(), "new");
    file.stream().write("made");
    file.closeInto();
    EXPECT_TRUE(file.stream().ok());
    EXPECT_EQ(kqtest::readFile(dir / "new"), "made");
    EXPECT_EQ(kqtest::readFile(dir / "target"), "kept\r\n");
}

}  // namespace

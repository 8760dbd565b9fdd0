// SPDX-License-Identifier: MIT
// A file written where no one sees it half-done (a section file), which takes its name only
// once complete: the life of such a file around the file stream that writes it.
#pragma once

#include <cstddef>
#include <string>

#include "kqsys/file_stream.h"

namespace sys {

class TemporaryFile {
public:
    explicit TemporaryFile(std::size_t bufferSize = FileStream::defaultBufferSize) : stream_(bufferSize) {}
    ~TemporaryFile();  // removes a file that never got its name
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Opens the stream on a new file inside the directory (the descriptor of a sys::Directory)
    // without a name (O_TMPFILE), or where the file system has none, of a hidden name of its
    // own (".NAME.", the process number and a count, ".tmp", made with O_EXCL), which
    // closeInto() gives the name once complete. Refused, before anything is made, as
    // FileStream::openWriteIn(replace) refuses: when what stands at name is anything but a
    // regular file, or a file with other names, or a set-ID file. A file opened before and
    // never named is removed first.
    void open(int directoryFd, const std::string& name);
    // Writes out the file, gives it its name (linked where the name is free, else renamed over
    // what stood there, never through a link) and closes the stream. On any failure the file
    // is removed and the stream's status and reason say why; the name keeps what it had. With
    // no temporary file open, closes the stream.
    void closeInto();
    // Closes the stream without a word and removes the file.
    void remove();

    [[nodiscard]] FileStream& stream() { return stream_; }
    [[nodiscard]] const FileStream& stream() const { return stream_; }

private:
    // A hidden name of this process for a temporary file of name.
    static std::string hiddenNameFor(const std::string& name);
    // Links the unnamed file as name in its directory: 0, or the errno.
    [[nodiscard]] int linkUnnamed(const std::string& name) const;

    FileStream stream_;
    bool open_ = false;       // a temporary file, named by closeInto()
    bool unnamed_ = false;    // one without a name yet (O_TMPFILE)
    int directory_ = -1;      // its directory
    std::string name_;        // the name it gets
    std::string hiddenName_;  // its hidden name, when it has one
};

}  // namespace sys

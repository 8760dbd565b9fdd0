// SPDX-License-Identifier: MIT
// Opening a sys::FileStream for writing by a path, for tests (the programs open only names
// inside their sys::Directory): openWriteIn relative to the current directory, which a full
// path leaves aside, with every check openWriteIn makes.
#pragma once

#include <string>

#include "kqsys/directory.h"
#include "kqsys/file_stream.h"

namespace kqtest {

// A new file, or an existing one cut to length 0; mode 0666 less the umask.
inline void createFile(sys::FileStream& stream, const std::string& path) {
    stream.openWriteIn(sys::Directory().fd(), path, sys::FileStream::WriteOpen::replace);
}

// An existing file, contents and length kept.
inline void openExisting(sys::FileStream& stream, const std::string& path) {
    stream.openWriteIn(sys::Directory().fd(), path, sys::FileStream::WriteOpen::existing);
}

}  // namespace kqtest

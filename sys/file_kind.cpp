// Name tests over lstat, and unlink.
#include "sys/file_kind.h"

#include <sys/stat.h>
#include <unistd.h>

namespace sys {

bool isSpecialEntry(const std::string& name) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) return false;
    return !S_ISREG(st.st_mode);
}

bool removeFile(const std::string& name) { return ::unlink(name.c_str()) == 0; }

}  // namespace sys

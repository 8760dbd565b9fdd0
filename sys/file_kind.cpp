// Name tests over lstat.
#include "sys/file_kind.h"

#include <sys/stat.h>

namespace sys {

bool isSpecialEntry(const std::string& name) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) return false;
    return !S_ISREG(st.st_mode);
}

}  // namespace sys

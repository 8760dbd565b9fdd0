# SPDX-License-Identifier: MIT
# The Debian packages that `cpack -G DEB` makes of the install components (cmake/Install.cmake):
# kqencode of the programs, libkqformat-dev of the library. Both install under /usr.
set(CPACK_PACKAGE_NAME "kqencode")
set(CPACK_PACKAGE_VENDOR "The KQencode Project")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
if(KQ_BUILD_PROGRAMS)
  set(CPACK_COMPONENTS_ALL programs dev)
else()
  set(CPACK_COMPONENTS_ALL dev)
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KQ_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE "kqencode")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")

# Descriptions: the synopsis, then the text, in lines of at most 79 characters.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME "kqencode")
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION [=[
carry files through text-only channels as self-describing text sections
kqencode cuts any file into self-describing sections of printable text, one
section file each, ready to be sent by mail, news or chat. kqdecode finds the
sections in any text files (saved mailboxes included), in any order, rebuilds
the file and checks it with CRC-32, reporting missing and corrupted sections.]=])
find_program(KQ_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(KQ_FILE file)  # cpack finds the programs among the files with it
if(KQ_DPKG_SHLIBDEPS AND KQ_FILE)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)  # Depends: the libraries the programs link (libc, libstdc++, GMime)
else()
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libc6, libstdc++6, libgmime-3.0-0")
endif()

set(CPACK_DEBIAN_DEV_PACKAGE_NAME "libkqformat-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION "libdevel")
set(CPACK_DEBIAN_DEV_DESCRIPTION [=[
section format library of KQencode (static library and headers)
kqformat is the C++20 library that kqencode and kqdecode share: it encodes a
file into sections through the caller's sinks, finds and decodes sections in
the caller's text and rebuilds the files through the caller's file store, with
the registry and the verdicts as values; letter numbers, alphabets, modes,
CRC-32 and the section header. This package holds the static library, its
headers, a CMake package (find_package(kqformat) gives the target kq::format)
and a pkg-config file (kqformat).]=])

include(CPack)

# What `cmake --install` puts where, and the Debian package built from the same rules.
#
#   PREFIX/libexec/kqencode/kqencode      the encoder, with its definitions file beside it:
#   PREFIX/libexec/kqencode/KQENCODE.CFG  kqencode looks for KQENCODE.CFG in the directory of
#                                         its own program file (/proc/self/exe, links resolved)
#   PREFIX/bin/kqencode                   symbolic link to the encoder above
#   PREFIX/bin/kqdecode                   the decoder (needs no definitions file)
#   PREFIX/share/man/man1/kqencode.1, kqdecode.1
#
# Nothing else is installed: the libraries are static and only linked into the programs;
# tests and benchmarks stay in the build tree.
include(GNUInstallDirs)

set(KQ_ENCODER_DIR "${CMAKE_INSTALL_LIBEXECDIR}/kqencode")

install(TARGETS kqencode RUNTIME DESTINATION "${KQ_ENCODER_DIR}")
install(FILES "${PROJECT_SOURCE_DIR}/config/KQENCODE.CFG" DESTINATION "${KQ_ENCODER_DIR}")
install(TARGETS kqdecode RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${PROJECT_SOURCE_DIR}/man/kqencode.1" "${PROJECT_SOURCE_DIR}/man/kqdecode.1"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# The link in bin/ is relative, so that the tree works under any prefix and inside the package.
# It is made in the build tree now and installed as a link (install(FILES) keeps links).
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" OR IS_ABSOLUTE "${KQ_ENCODER_DIR}")
  set(kq_link_target "${CMAKE_INSTALL_FULL_LIBEXECDIR}/kqencode/kqencode")
else()
  file(RELATIVE_PATH kq_link_target "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${KQ_ENCODER_DIR}/kqencode")
endif()
set(kq_link "${PROJECT_BINARY_DIR}/install-links/kqencode")
file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/install-links")
file(REMOVE "${kq_link}")
file(CREATE_LINK "${kq_link_target}" "${kq_link}" SYMBOLIC)
install(FILES "${kq_link}" DESTINATION "${CMAKE_INSTALL_BINDIR}")

# cpack -G DEB (run in the build directory) packages the tree above under /usr.
set(CPACK_PACKAGE_NAME "kqencode")
set(CPACK_PACKAGE_VENDOR "The KQencode Project")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "carry files through text-only channels as self-describing text sections")
set(CPACK_PACKAGE_DESCRIPTION [=[
kqencode cuts any file into self-describing sections of printable text, one section
file each, ready to be sent by mail, news or chat. kqdecode finds the sections in any
text files (saved mailboxes included), in any order, rebuilds the file and checks it
with CRC-32, reporting missing and corrupted sections.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The KQencode Project <kqencode@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
find_program(KQ_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KQ_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends: the libraries the programs link (libc, libstdc++, GMime)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgmime-3.0-0")
endif()
include(CPack)

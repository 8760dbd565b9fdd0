# SPDX-License-Identifier: MIT
# What `cmake --install` puts where, in two components (`cmake --install BUILD --component
# NAME` installs one alone), in one of two layouts.
#
# Into one directory (the default: a prefix of your own, /usr/local):
# programs:
#   PREFIX/libexec/kqencode/kqencode      the encoder, with its definitions file beside it:
#   PREFIX/libexec/kqencode/KQENCODE.CFG  kqencode reads KQENCODE.CFG from the directory of its
#                                         own program file (/proc/self/exe, links resolved)
#                                         when neither the user nor /etc/kqencode has one
#   PREFIX/bin/kqencode                   symbolic link to the encoder above
#   PREFIX/bin/kqdecode                   the decoder (needs no definitions file)
#   PREFIX/share/man/man1/kqencode.1.gz, kqdecode.1.gz
#   PREFIX/share/doc/kqencode/copyright, changelog.gz
# dev: the library kqformat, for programs of others
#   PREFIX/include/kq/*.h, kq/detail/     the public headers, and those of detail/ they include
#   PREFIX/LIBDIR/libkqformat.a           the static library
#   PREFIX/LIBDIR/libkqformat.so.2.0.0    the shared library (soname libkqformat.so.2, a link),
#   PREFIX/LIBDIR/libkqformat.so          and the link that -lkqformat finds (not for WebAssembly)
#   PREFIX/LIBDIR/cmake/kqformat/         kqformatConfig.cmake, its version file, the targets
#                                         kq::format (static) and kq::format_shared
#   PREFIX/LIBDIR/pkgconfig/kqformat.pc
#   PREFIX/share/doc/libkqformat-dev/copyright, changelog.gz
# Pages and changelog are compressed with gzip -9n.
#
# For a distribution's packages (KQ_SYSTEM_INSTALL, as debian/rules builds): PREFIX/bin/kqencode
# itself, its definitions in SYSCONFDIR/kqencode/KQENCODE.CFG (/etc/kqencode, where kqencode
# looks), the manual pages uncompressed, and neither copyright nor changelog: the packaging
# tools compress the pages and add their own. Tests and benchmarks stay in the build tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
option(KQ_SYSTEM_INSTALL "Install for a distribution's package: kqencode in bin, its definitions in SYSCONFDIR/kqencode" OFF)

set(KQ_MAINTAINER "The KQencode Project <kqencode@example.org>")
set(kq_docs "${PROJECT_BINARY_DIR}/install-docs")

# kq_gzip(SOURCE NAME): NAME.gz in kq_docs, compressed from SOURCE when it changes.
find_program(KQ_GZIP gzip REQUIRED)
set(kq_gzipped "")
function(kq_gzip source name)
  add_custom_command(OUTPUT "${kq_docs}/${name}.gz"
    COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${kq_docs}/${name}"
    COMMAND "${KQ_GZIP}" -9nf "${kq_docs}/${name}"
    DEPENDS "${source}" VERBATIM)
  set(kq_gzipped ${kq_gzipped} "${kq_docs}/${name}.gz" PARENT_SCOPE)
endfunction()

# The machine-readable copyright file: the licence of LICENSE from its grant on, as a
# paragraph of the copyright format (each line indented, empty lines as ".").
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" kq_license)
string(FIND "${kq_license}" "Permission is hereby granted" kq_grant_at)
string(SUBSTRING "${kq_license}" ${kq_grant_at} -1 KQ_LICENSE_GRANT)
string(STRIP "${KQ_LICENSE_GRANT}" KQ_LICENSE_GRANT)
string(REPLACE "\n\n" "\n.\n" KQ_LICENSE_GRANT "${KQ_LICENSE_GRANT}")
string(REPLACE "\n" "\n " KQ_LICENSE_GRANT " ${KQ_LICENSE_GRANT}")
configure_file("${PROJECT_SOURCE_DIR}/packaging/copyright.in" "${kq_docs}/copyright" @ONLY)
kq_gzip("${PROJECT_SOURCE_DIR}/packaging/changelog" changelog)

# kq_install_docs(PACKAGE COMPONENT): the copyright and changelog of each component.
function(kq_install_docs package component)
  if(NOT KQ_SYSTEM_INSTALL)
    install(FILES "${kq_docs}/copyright" "${kq_docs}/changelog.gz"
            DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}" COMPONENT ${component})
  endif()
endfunction()

# --- programs ---
if(KQ_BUILD_PROGRAMS AND KQ_SYSTEM_INSTALL)
  install(TARGETS kqencode kqdecode RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT programs)
  install(FILES "${PROJECT_SOURCE_DIR}/config/KQENCODE.CFG" DESTINATION "${CMAKE_INSTALL_SYSCONFDIR}/kqencode" COMPONENT programs)
  install(FILES "${PROJECT_SOURCE_DIR}/man/kqencode.1" "${PROJECT_SOURCE_DIR}/man/kqdecode.1"
          DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT programs)
elseif(KQ_BUILD_PROGRAMS)
  set(KQ_ENCODER_DIR "${CMAKE_INSTALL_LIBEXECDIR}/kqencode")
  install(TARGETS kqencode RUNTIME DESTINATION "${KQ_ENCODER_DIR}" COMPONENT programs)
  install(FILES "${PROJECT_SOURCE_DIR}/config/KQENCODE.CFG" DESTINATION "${KQ_ENCODER_DIR}" COMPONENT programs)
  install(TARGETS kqdecode RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT programs)

  # The link in bin/ is relative, so that the tree works under any prefix.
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
  install(FILES "${kq_link}" DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT programs)

  kq_gzip("${PROJECT_SOURCE_DIR}/man/kqencode.1" kqencode.1)
  kq_gzip("${PROJECT_SOURCE_DIR}/man/kqdecode.1" kqdecode.1)
  install(FILES "${kq_docs}/kqencode.1.gz" "${kq_docs}/kqdecode.1.gz"
          DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT programs)
  kq_install_docs(kqencode programs)
endif()

# --- dev: the library, its CMake package and its pkg-config file ---
set(kq_cmake_dir "${CMAKE_INSTALL_LIBDIR}/cmake/kqformat")
# The libraries leave out the compiler's .comment section, as Debian's own libraries do.
target_compile_options(kqformat_objects PRIVATE -fno-ident)
set(kq_libraries kqformat)
if(KQ_BUILD_SHARED)
  list(APPEND kq_libraries kqformat_shared)
endif()
install(TARGETS ${kq_libraries} EXPORT kqformatTargets
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT dev
        LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT dev NAMELINK_COMPONENT dev
        INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
# The headers: the public ones (kq/*.h, and kq/version.h that the build makes) and of
# kq/detail/ those that they include, directly or through one another, for their inline code.
# The others of kq/detail/ serve the library and its programs alone. Every header is a
# dependency of the configuration, so that a changed #include changes the list.
file(GLOB kq_public_headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/format/include/kq/*.h")
file(GLOB kq_all_detail_headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/format/include/kq/detail/*.h")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kq_public_headers} ${kq_all_detail_headers})
set(kq_detail_headers "")
set(kq_unread ${kq_public_headers})
while(kq_unread)
  list(POP_FRONT kq_unread kq_header)
  file(STRINGS "${kq_header}" kq_includes REGEX "^#include \"kq/detail/[a-z0-9_]+\\.h\"")
  foreach(kq_include IN LISTS kq_includes)
    string(REGEX REPLACE "^#include \"(kq/detail/[a-z0-9_]+\\.h)\".*" "${PROJECT_SOURCE_DIR}/format/include/\\1"
           kq_path "${kq_include}")
    if(NOT kq_path IN_LIST kq_detail_headers)
      list(APPEND kq_detail_headers "${kq_path}")
      list(APPEND kq_unread "${kq_path}")
    endif()
  endforeach()
endwhile()
install(FILES ${kq_public_headers} "${PROJECT_BINARY_DIR}/format/include/kq/version.h"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/kq" COMPONENT dev)
install(FILES ${kq_detail_headers} DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/kq/detail" COMPONENT dev)
install(EXPORT kqformatTargets NAMESPACE kq:: DESTINATION "${kq_cmake_dir}" COMPONENT dev)
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/kqformatConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/kqformatConfig.cmake" INSTALL_DESTINATION "${kq_cmake_dir}" NO_SET_AND_CHECK_MACRO)
write_basic_package_version_file("${PROJECT_BINARY_DIR}/kqformatConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/kqformatConfig.cmake" "${PROJECT_BINARY_DIR}/kqformatConfigVersion.cmake"
        DESTINATION "${kq_cmake_dir}" COMPONENT dev)

# The .pc finds the prefix from its own directory, so that it holds wherever the tree is put
# (a scratch prefix, the package's /usr).
set(KQ_PC_LIBS "-lkqformat")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  message(FATAL_ERROR "kqformat.pc needs CMAKE_INSTALL_LIBDIR relative to the prefix")
endif()
file(RELATIVE_PATH KQ_PC_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file("${PROJECT_SOURCE_DIR}/cmake/kqformat.pc.in" "${PROJECT_BINARY_DIR}/kqformat.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/kqformat.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT dev)
kq_install_docs(libkqformat-dev dev)

add_custom_target(kq_compressed_docs ALL DEPENDS ${kq_gzipped})

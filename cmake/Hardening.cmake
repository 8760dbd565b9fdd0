# SPDX-License-Identifier: MIT
# Hardening of the programs, as Debian hardens its own: position-independent executables,
# relocations made read-only and bound at start-up, checked memory and string calls, a stack
# protector. The libraries the programs link are compiled the same way (a static library in
# a position-independent executable must be position-independent code itself).
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
# The libraries' code is position-independent so that it links into these executables, not
# so that a shared library may replace its functions at run time: without this flag the
# compiler keeps their calls open to such replacement and inlines less (the encoder's hot
# loops ran measurably more instructions).
add_compile_options(-fno-semantic-interposition)

add_compile_options(-fstack-protector-strong)
# _FORTIFY_SOURCE takes effect only with optimisation (glibc warns without it), and the
# sanitizers check these calls in their own way. Some compilers define it already: -U first.
if(NOT KQ_SANITIZE AND NOT KQ_BUILD_FUZZ)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)

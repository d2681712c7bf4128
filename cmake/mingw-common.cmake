# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Shared by the mingw-w64 toolchain files, which set TREVIK_MINGW_TRIPLE.
#
# Compiled by clang and linked by lld, against mingw-w64's headers and C
# runtime and the mingw-w64 gcc's support libraries (libgcc, libssp,
# libstdc++). GNU ld cannot write a PE load configuration directory, and
# that directory carries the dependent load flags which keep a planted
# WinSCard.dll out of solvane.dll and the Control Flow Guard tables; lld
# fills it from _load_config_used. Control Flow Guard needs clang and lld
# 16 or later and mingw-w64 12's runtime: the deliverables are built with
# Debian 13's (packaging/windows-toolchain.sh runs the build in its root).
set(CMAKE_SYSTEM_NAME Windows)

string(REGEX REPLACE "-w64-mingw32$" "-w64-windows-gnu" TREVIK_CLANG_TARGET "${TREVIK_MINGW_TRIPLE}")
find_program(TREVIK_MINGW_GCC ${TREVIK_MINGW_TRIPLE}-gcc)
if(NOT TREVIK_MINGW_GCC)
  message(FATAL_ERROR "No ${TREVIK_MINGW_TRIPLE}-gcc: its runtime libraries are needed")
endif()
# The folder of the gcc support libraries (Debian: .../12-win32), as gcc itself reports it.
execute_process(COMMAND ${TREVIK_MINGW_GCC} -print-libgcc-file-name
  OUTPUT_VARIABLE TREVIK_MINGW_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(TREVIK_MINGW_GCC_LIBDIR "${TREVIK_MINGW_LIBGCC}" DIRECTORY)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_ASM_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${TREVIK_CLANG_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${TREVIK_CLANG_TARGET})
set(CMAKE_ASM_COMPILER_TARGET ${TREVIK_CLANG_TARGET})
set(CMAKE_RC_COMPILER ${TREVIK_MINGW_TRIPLE}-windres)
# The sysroot keeps the build machine's own /usr/include out of the search.
set(CMAKE_SYSROOT /usr/${TREVIK_MINGW_TRIPLE})
set(CMAKE_CXX_FLAGS_INIT
  "-isystem ${TREVIK_MINGW_GCC_LIBDIR}/include/c++ -isystem ${TREVIK_MINGW_GCC_LIBDIR}/include/c++/${TREVIK_MINGW_TRIPLE}")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -L${TREVIK_MINGW_GCC_LIBDIR}")
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${TREVIK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

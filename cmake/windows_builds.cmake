# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The Windows deliverables, cross-built with mingw-w64 from the same sources
# as sub-builds of this one, so that the test suite can inspect them and run
# them under Wine. Without the cross compilers they are left out and the
# Windows tests say so.
include(ExternalProject)

set(TREVIK_WINDOWS_ARCHES)
foreach(arch x86_64 i686)
  find_program(TREVIK_MINGW_${arch} ${arch}-w64-mingw32-g++)
  if(NOT TREVIK_MINGW_${arch})
    message(STATUS "No ${arch}-w64-mingw32-g++: the ${arch} Windows build is left out")
    continue()
  endif()
  list(APPEND TREVIK_WINDOWS_ARCHES ${arch})
  set(TREVIK_WINDOWS_${arch}_DIR ${CMAKE_BINARY_DIR}/windows-${arch})
  ExternalProject_Add(windows_${arch}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${TREVIK_WINDOWS_${arch}_DIR}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-${arch}.cmake
      -DCMAKE_BUILD_TYPE=Release
      -DBUILD_TESTING=OFF
      -DTREVIK_WINDOWS_STAND_INS=ON
      -DTREVIK_WERROR=${TREVIK_WERROR}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)
endforeach()

# script/test asks for every stage: a missing cross build would silently
# drop the Windows tests.
if(TREVIK_REQUIRE_CROSS_BUILDS AND NOT TREVIK_WINDOWS_ARCHES STREQUAL "x86_64;i686")
  message(FATAL_ERROR "Both Windows cross builds are required; found: ${TREVIK_WINDOWS_ARCHES}")
endif()

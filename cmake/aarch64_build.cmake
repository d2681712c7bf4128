# SPDX-License-Identifier: MIT
# The Linux deliverables for 64-bit ARM, cross-built from the same sources as
# a sub-build of this one, so that the suite runs them under qemu's user-mode
# emulation against the same private pcscd as the native build. Without the
# cross compiler, the arm64 pcsc-lite or qemu they are left out, and say so.
include(ExternalProject)

find_program(TREVIK_AARCH64_CXX aarch64-linux-gnu-g++)
find_program(TREVIK_QEMU_AARCH64 qemu-aarch64-static)
set(TREVIK_AARCH64_PCSCLITE /usr/lib/aarch64-linux-gnu/pkgconfig/libpcsclite.pc)
if(TREVIK_AARCH64_CXX AND TREVIK_QEMU_AARCH64 AND EXISTS ${TREVIK_AARCH64_PCSCLITE})
  set(TREVIK_AARCH64_DIR ${CMAKE_BINARY_DIR}/linux-aarch64)
  ExternalProject_Add(linux_aarch64
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${TREVIK_AARCH64_DIR}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/aarch64-linux-gnu.cmake
      -DCMAKE_BUILD_TYPE=Release
      -DBUILD_TESTING=OFF
      -DTREVIK_WERROR=${TREVIK_WERROR}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)
else()
  message(STATUS "No aarch64 cross compiler, arm64 pcsc-lite or qemu-aarch64-static: "
    "the aarch64 build is left out")
  if(TREVIK_REQUIRE_CROSS_BUILDS)
    message(FATAL_ERROR "The aarch64 cross build is required (script/bootstrap installs what it needs)")
  endif()
endif()

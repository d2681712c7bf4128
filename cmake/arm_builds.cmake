# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The Linux deliverables for 64-bit ARM (aarch64) and 32-bit ARM (armhf),
# cross-built from the same sources as sub-builds of this one, so that the
# suite runs them under qemu's user-mode emulation against the same private
# pcscd as the native build. Without a cross compiler, the target's
# pcsc-lite or qemu a build is left out, and says so.
include(ExternalProject)

# NAME: the target's name in this build; TRIPLET: the toolchain's (and
# Debian's multiarch folder); QEMU: the emulator's program name.
function(trevik_arm_build name triplet qemu)
  string(TOUPPER ${name} upper)
  find_program(TREVIK_${upper}_CXX ${triplet}-g++)
  find_program(TREVIK_QEMU_${upper} ${qemu})
  set(pcsclite /usr/lib/${triplet}/pkgconfig/libpcsclite.pc)
  if(TREVIK_${upper}_CXX AND TREVIK_QEMU_${upper} AND EXISTS ${pcsclite})
    set(dir ${CMAKE_BINARY_DIR}/linux-${name})
    ExternalProject_Add(linux_${name}
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${dir}
      CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${triplet}.cmake
        -DCMAKE_BUILD_TYPE=Release
        -DBUILD_TESTING=OFF
        -DTREVIK_WERROR=${TREVIK_WERROR}
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON
      USES_TERMINAL_BUILD ON)
    set(TREVIK_${upper}_DIR ${dir} PARENT_SCOPE)
  else()
    message(STATUS "No ${triplet} cross compiler, ${name} pcsc-lite or ${qemu}: "
      "the ${name} build is left out")
    if(TREVIK_REQUIRE_CROSS_BUILDS)
      message(FATAL_ERROR "The ${name} cross build is required (script/bootstrap installs what it needs)")
    endif()
  endif()
endfunction()

trevik_arm_build(aarch64 aarch64-linux-gnu qemu-aarch64-static)
trevik_arm_build(armhf arm-linux-gnueabihf qemu-arm-static)

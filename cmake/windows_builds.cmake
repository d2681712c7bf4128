# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The Windows deliverables, cross-built with mingw-w64 from the same sources
# as sub-builds of this one, so that the test suite can inspect them and run
# them under Wine. They are built as script/release builds them: with
# Debian 13's clang, lld and mingw-w64, inside the kept root that holds them
# (packaging/windows-toolchain.sh), which needs root. Without root they are
# left out and the Windows tests say so.
include(ExternalProject)

set(TREVIK_WINDOWS_ARCHES)
set(TREVIK_WINDOWS_TOOLCHAIN ${PROJECT_SOURCE_DIR}/packaging/windows-toolchain.sh)
execute_process(COMMAND id -u OUTPUT_VARIABLE TREVIK_UID OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT TREVIK_UID STREQUAL "0")
  message(STATUS "Not root: the Windows builds, which run in a kept Debian 13 root, are left out")
else()
  set(TREVIK_WINDOWS_ARCHES x86_64 i686)
endif()
# The installers are built on this host with wixl and faketime, as
# script/release builds them.
find_program(TREVIK_WIXL wixl)
find_program(TREVIK_FAKETIME faketime)
file(GLOB_RECURSE powershell_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/powershell/*)
foreach(arch ${TREVIK_WINDOWS_ARCHES})
  set(TREVIK_WINDOWS_${arch}_DIR ${CMAKE_BINARY_DIR}/windows-${arch})
  file(MAKE_DIRECTORY ${TREVIK_WINDOWS_${arch}_DIR})
  set(in_toolchain ${TREVIK_WINDOWS_TOOLCHAIN} --bind ${PROJECT_SOURCE_DIR} --bind ${TREVIK_WINDOWS_${arch}_DIR} --)
  ExternalProject_Add(windows_${arch}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${TREVIK_WINDOWS_${arch}_DIR}
    CONFIGURE_COMMAND ${in_toolchain} cmake -S ${PROJECT_SOURCE_DIR} -B ${TREVIK_WINDOWS_${arch}_DIR} -G Ninja
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-${arch}.cmake
      -DCMAKE_BUILD_TYPE=Release
      -DBUILD_TESTING=OFF
      -DTREVIK_WINDOWS_STAND_INS=ON
      -DTREVIK_WERROR=${TREVIK_WERROR}
    BUILD_COMMAND ${in_toolchain} cmake --build ${TREVIK_WINDOWS_${arch}_DIR}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${TREVIK_WINDOWS_${arch}_DIR}/bin/trevik.exe ${TREVIK_WINDOWS_${arch}_DIR}/bin/solvane.dll
      ${TREVIK_WINDOWS_${arch}_DIR}/bin/trevik-reading.exe
    USES_TERMINAL_BUILD ON)

  # The installer: trevik-VERSION-x64.msi or -x86.msi beside the build's binaries.
  if(TREVIK_WIXL AND TREVIK_FAKETIME)
    set(msi_arch x64)
    if(arch STREQUAL "i686")
      set(msi_arch x86)
    endif()
    set(dir ${TREVIK_WINDOWS_${arch}_DIR})
    set(msi ${dir}/trevik-${PROJECT_VERSION}-${msi_arch}.msi)
    add_custom_command(OUTPUT ${msi}
      COMMAND ${PROJECT_SOURCE_DIR}/packaging/build-msi.sh ${msi_arch} ${PROJECT_VERSION} ${dir}/bin
        ${dir}/powershell ${msi}
      DEPENDS windows_${arch} ${dir}/bin/trevik.exe ${dir}/bin/solvane.dll ${dir}/bin/trevik-reading.exe
        packaging/trevik.wxs packaging/build-msi.sh LICENSE debian/changelog packaging/README-windows.txt
        ${powershell_sources}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} VERBATIM
      COMMENT "Windows installer: trevik-${PROJECT_VERSION}-${msi_arch}.msi")
    add_custom_target(msi_${arch} ALL DEPENDS ${msi})
  endif()
endforeach()

# script/test asks for every stage: a missing cross build would silently
# drop the Windows tests.
if(TREVIK_REQUIRE_CROSS_BUILDS AND NOT TREVIK_WINDOWS_ARCHES STREQUAL "x86_64;i686")
  message(FATAL_ERROR "Both Windows cross builds are required; found: ${TREVIK_WINDOWS_ARCHES}")
endif()

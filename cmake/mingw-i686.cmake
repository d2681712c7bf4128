# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Cross build for 32-bit Windows with mingw-w64 (32-bit point-of-sale
# programs can only load a 32-bit DLL).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TREVIK_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

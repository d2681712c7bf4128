# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Cross build for Linux on 64-bit ARM, with Debian's cross compiler
# (g++-aarch64-linux-gnu) and the arm64 pcsc-lite (libpcsclite-dev:arm64).
# Programs built here run on this machine under qemu's user-mode emulation.
set(TREVIK_CROSS_TRIPLET aarch64-linux-gnu)
set(TREVIK_CROSS_PROCESSOR aarch64)
set(TREVIK_CROSS_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

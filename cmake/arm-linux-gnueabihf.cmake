# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Cross build for Linux on 32-bit ARM (armhf: ARMv7 with hardware floating
# point), with Debian's cross compiler (g++-arm-linux-gnueabihf) and the
# armhf pcsc-lite (libpcsclite-dev:armhf). Programs built here run on this
# machine under qemu's user-mode emulation.
set(TREVIK_CROSS_TRIPLET arm-linux-gnueabihf)
set(TREVIK_CROSS_PROCESSOR arm)
set(TREVIK_CROSS_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

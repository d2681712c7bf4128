# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# What a cross build with Debian's cross compilers and multiarch packages
# needs, for the toolchain file that sets TREVIK_CROSS_TRIPLET (the GNU
# triplet, also Debian's multiarch folder name), TREVIK_CROSS_PROCESSOR and
# TREVIK_CROSS_QEMU (qemu's user-mode emulator for running the results here).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${TREVIK_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${TREVIK_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TREVIK_CROSS_TRIPLET}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TREVIK_CROSS_QEMU} -L /usr/${TREVIK_CROSS_TRIPLET})

# The toolchain's own files, and Debian's multiarch folders of the target's packages.
set(CMAKE_FIND_ROOT_PATH /usr/${TREVIK_CROSS_TRIPLET} /)
set(CMAKE_LIBRARY_ARCHITECTURE ${TREVIK_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TREVIK_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)

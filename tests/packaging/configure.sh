#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Configures the project as packagers and cross builders do, and checks what
# each configure looked up and where an install puts things.
# Usage: configure.sh SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
src=$1
work_dir work configure
configure() {  # BUILD_DIR ARGS... ; output in BUILD_DIR.log
  local dir=$1
  shift
  cmake -S "$src" -B "$dir" -G Ninja "$@" >"$dir.log" 2>&1
}

# BUILD_TESTING=OFF: no test tool is looked up (GTest and Google Benchmark
# disabled outright, so that a lookup would fail the configure), no cross
# compiler or Wine is searched for, no warning, and a release build.
# (The two switches are unused exactly when nothing looks the packages up,
# so CMake's notice of unused variables is silenced for them.)
configure "$work/no-tests" --no-warn-unused-cli -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON ||
  { cat "$work/no-tests.log"; fail "configure with BUILD_TESTING=OFF"; }
! grep -q "CMake Warning" "$work/no-tests.log" || { cat "$work/no-tests.log"; fail "warnings"; }
cache=$work/no-tests/CMakeCache.txt
for looked_up in GTest_DIR GTEST_ benchmark_DIR TREVIK_MINGW WINE; do
  ! grep -q "^$looked_up" "$cache" || fail "BUILD_TESTING=OFF still looked up $looked_up"
done
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$cache" || fail "no build type is not Release"
cmake --build "$work/no-tests" >/dev/null || fail "build with BUILD_TESTING=OFF"
ls "$work/no-tests/tests" "$work/no-tests/fuzz" "$work/no-tests/windows-x86_64" 2>/dev/null &&
  fail "BUILD_TESTING=OFF configured tests, fuzz targets or Windows builds"
ok "BUILD_TESTING=OFF looks up and builds only the product"

# A Windows cross build with nothing but the toolchain file.
for arch in x86_64 i686; do
  configure "$work/cross-$arch" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-$arch.cmake" ||
    { cat "$work/cross-$arch.log"; fail "cross configure for $arch"; }
  cmake --build "$work/cross-$arch" >/dev/null || fail "cross build for $arch"
  [ -f "$work/cross-$arch/bin/trevik.exe" ] && [ -f "$work/cross-$arch/bin/solvane.dll" ] ||
    fail "cross build for $arch made no trevik.exe and solvane.dll"
done
ok "Windows cross builds with only the toolchain file"

# Install folders as a packager gives them. Each case: the cache arguments,
# the prefix, and where the library, the header and trevik's search entry
# must end up.
check_install() {  # LABEL PREFIX LIBDIR_EXPECTED RUNPATH_EXPECTED ARGS...
  local label=$1 prefix=$2 libdir=$3 runpath=$4
  shift 4
  local dir=$work/install-$label
  configure "$dir" -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX="$prefix" "$@" ||
    { cat "$dir.log"; fail "$label: configure"; }
  cmake --build "$dir" >/dev/null || fail "$label: build"
  DESTDIR=$dir/root cmake --install "$dir" >/dev/null || fail "$label: install"
  local root=$dir/root$prefix
  [ -e "$root/$libdir/libsolvane.so.1" ] || fail "$label: no $prefix/$libdir/libsolvane.so.1: $(cd "$dir/root" && find . -name 'libsolvane*')"
  [ -e "$root/$libdir/cmake/solvane/solvaneConfig.cmake" ] || fail "$label: CMake package not in $libdir"
  local pc=$root/$libdir/pkgconfig/solvane.pc
  [ -e "$pc" ] || fail "$label: no $prefix/$libdir/pkgconfig/solvane.pc"
  local cflags libs
  # The paths as pkg-config gives them, with the install's DESTDIR in front.
  cflags=$(PKG_CONFIG_PATH=$(dirname "$pc") PKG_CONFIG_LIBDIR= PKG_CONFIG_SYSTEM_INCLUDE_PATH= \
    pkg-config --cflags solvane | xargs)
  [ -f "$dir/root${cflags#-I}/solvane.h" ] || fail "$label: pkg-config --cflags gives '$cflags', without solvane.h"
  [ "$cflags" = "-I$prefix/include" ] || fail "$label: pkg-config --cflags gives '$cflags', not -I$prefix/include"
  libs=$(PKG_CONFIG_PATH=$(dirname "$pc") PKG_CONFIG_LIBDIR= PKG_CONFIG_SYSTEM_LIBRARY_PATH= \
    pkg-config --libs-only-L solvane | xargs)
  [ "$libs" = "-L$prefix/$libdir" ] || fail "$label: pkg-config --libs gives '$libs', not -L$prefix/$libdir"
  local got
  got=$(readelf -d "$root/bin/trevik" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [ "$got" = "$runpath" ] || fail "$label: trevik's RUNPATH is '$got', not '$runpath'"
  # The CMake package's include folder, once.
  local includes
  includes=$(grep -o 'INTERFACE_INCLUDE_DIRECTORIES "[^"]*"' "$root/$libdir/cmake/solvane/solvaneTargets.cmake")
  [ "$(grep -o 'include' <<<"$includes" | wc -l)" = 1 ] || fail "$label: include folders: $includes"
  ok "$label -> $prefix/$libdir, pkg-config $cflags $libs, RUNPATH '$got'"
}
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
check_install debian-untyped /usr "lib/$multiarch" "" -DCMAKE_INSTALL_LIBDIR="lib/$multiarch"
check_install debian-typed /usr "lib/$multiarch" "" -DCMAKE_INSTALL_LIBDIR:PATH="lib/$multiarch"
check_install opt-absolute /opt/trevik lib64 '$ORIGIN/../lib64' -DCMAKE_INSTALL_LIBDIR=/opt/trevik/lib64
check_install default-prefix /usr/local lib '$ORIGIN/../lib'
check_install trailing-slashes /opt/t "lib/x" '$ORIGIN/../lib/x' -DCMAKE_INSTALL_LIBDIR=lib//x/

# What cannot be honoured is refused at configure time, with the reason.
if configure "$work/bad-libdir" -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/opt/trevik \
  -DCMAKE_INSTALL_LIBDIR=/usr/lib64; then
  fail "a library folder outside the prefix was accepted"
fi
grep -q "CMAKE_INSTALL_LIBDIR is \"/usr/lib64\", which is not a folder inside" "$work/bad-libdir.log" ||
  { cat "$work/bad-libdir.log"; fail "no clear message for a library folder outside the prefix"; }
ok "a library folder outside the prefix is refused with the reason"

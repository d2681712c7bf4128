#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Installs the build into a fresh prefix and uses it as a user would: a C
# program found through find_package, one through pkg-config, a Python
# ctypes script, and the installed trevik.
# Usage: consumers.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
build=$1
here=$2/tests/packaging
work_dir work consumers
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/trevik lib/libsolvane.so.1 lib/libsolvane.so include/solvane.h \
         lib/cmake/solvane/solvaneConfig.cmake lib/pkgconfig/solvane.pc share/man/man1/trevik.1 \
         share/bash-completion/completions/trevik; do
  [ -e "$prefix/$f" ] || fail "install lacks $f"
done
[ "$(readlink "$prefix/lib/libsolvane.so")" = libsolvane.so.1 ] || fail "libsolvane.so -> $(readlink "$prefix/lib/libsolvane.so")"
soname=$(readelf -d "$prefix/lib/libsolvane.so.1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libsolvane.so.1 ] || fail "SONAME $soname"

want=$(printf '%s\n' "version 1" "transition 0 2 -> 1" "amount 99999999 -> 1" \
  "list guard 0x80100004" "probe guard 0x80100004 protocol 7")

# find_package(solvane)
cmake -S "$here/consumer" -B "$work/cmake-consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
got=$(LD_LIBRARY_PATH="$prefix/lib" "$work/cmake-consumer/consumer")
[ "$got" = "$want" ] || fail "find_package consumer printed:\n$got"
ok "find_package consumer"

# pkg-config solvane
flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs solvane)
cc -std=c11 -Wall -Werror -o "$work/pc-consumer" "$here/consumer/main.c" $flags \
  -Wl,-rpath,"$prefix/lib"
got=$("$work/pc-consumer")
[ "$got" = "$want" ] || fail "pkg-config consumer printed:\n$got"
ok "pkg-config consumer ($flags)"

# The Python example, given the installed library's path: its fixed lines
# (the listing depends on whether this machine runs a smart-card service).
got=$(/usr/bin/python3 "$2/examples/python/solvane_example.py" "$prefix/lib/libsolvane.so.1") ||
  fail "Python example failed"
got=$(head -n 6 <<<"$got")
want_py=$(printf '%s\n' "version 1" "transition 0 2 -> 1" "amount 99999999 -> 1" \
  "amount 2^32+1 -> 0" "list guard 0x80100004" "probe guard 0x80100004 protocol 7")
[ "$got" = "$want_py" ] || fail "Python example printed:\n$got"
ok "Python example"

# the installed trevik finds its library beside it, in ../lib
got=$(env -u LD_LIBRARY_PATH "$prefix/bin/trevik" --self-test)
case "$got" in PASS:*) ;; *) fail "installed trevik: $got" ;; esac
ok "installed trevik"


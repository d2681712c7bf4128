#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Makes a Wine prefix once, so that the tests' runs start in well under a
# second and Wine's first-start messages never mix into what they check.
# Usage: make_wine_prefix.sh WINE_LOADER PREFIX
set -euo pipefail
wine=$1
prefix=$2
if [ ! -x "$wine" ]; then
  echo "wine prefix: no Wine at $wine; the Windows tests will say so"
  exit 0
fi
if [ -f "$prefix/system.reg" ]; then
  echo "wine prefix: reusing $prefix"
  exit 0
fi
mkdir -p "$prefix"
WINEPREFIX=$prefix WINEDEBUG=-all DISPLAY= "$wine" wineboot --init >/dev/null 2>&1 || true
# wineboot returns before its server has written the prefix; wait for it.
server=$(dirname "$(readlink -f "$wine")")/wineserver
[ -x "$server" ] || server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
WINEPREFIX=$prefix "$server" --wait || true
[ -f "$prefix/system.reg" ] && echo "wine prefix: made $prefix" || { echo "wine prefix: failed"; exit 1; }

#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Makes a Wine prefix once, so that the tests' runs start in well under a
# second and Wine's first-start messages never mix into what they check.
# Usage: make_wine_prefix.sh WINE_LOADER PREFIX
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
wine=$1
prefix=$2
[ -x "$wine" ] || skip_or_fail "no Wine at $wine"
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
[ -f "$prefix/system.reg" ] || fail "wine prefix: $prefix was not made"
echo "wine prefix: made $prefix"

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
debugger=$(dirname "$0")/crash_debugger.reg
debugger=$(cd "$(dirname "$debugger")" && pwd)/$(basename "$debugger")
server=$(dirname "$(readlink -f "$wine")")/wineserver
[ -x "$server" ] || server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX=$prefix WINEDEBUG=-all DISPLAY=
# Each start of wine returns before its server has written the prefix; wait for it.
if [ -f "$prefix/system.reg" ]; then
  echo "wine prefix: reusing $prefix"
else
  mkdir -p "$prefix"
  "$wine" wineboot --init >/dev/null 2>&1 || true
  "$server" --wait || true
  [ -f "$prefix/system.reg" ] || fail "wine prefix: $prefix was not made"
  echo "wine prefix: made $prefix"
fi
# A crash of any Wine process is reported into the prefix (crash_debugger.reg).
if ! grep -qF 'trevik-crashes.log' "$prefix/system.reg"; then
  "$wine" regedit /S "Z:${debugger//\//\\}" || fail "wine prefix: regedit refused $debugger"
  "$server" --wait || true
  grep -qF 'trevik-crashes.log' "$prefix/system.reg" || fail "wine prefix: no crash debugger in $prefix"
  echo "wine prefix: crashes reported into C:\\trevik-crashes.log"
fi

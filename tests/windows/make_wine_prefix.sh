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
settings=$(cd "$(dirname "$0")" && pwd)/test_prefix.reg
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
# The test prefixes' settings (test_prefix.reg): crashes reported into the
# prefix, no USB or HID bus drivers.
prefix_has_settings() {
  grep -qF 'trevik-crashes.log' "$prefix/system.reg" && grep -qF '"wineusb.sys"=""' "$prefix/user.reg"
}
if ! prefix_has_settings; then
  "$wine" regedit /S "Z:${settings//\//\\}" || fail "wine prefix: regedit refused $settings"
  "$server" --wait || true
  prefix_has_settings || fail "wine prefix: $prefix lacks the settings of $settings"
  echo "wine prefix: the settings of test_prefix.reg"
fi

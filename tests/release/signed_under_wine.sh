#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The release's signed x64 trevik.exe, out of its zip, runs under the host's
# Wine and passes its self-test.
# Usage: signed_under_wine.sh RELEASE_DIR WINE_PREFIX
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
release=$1 wine_prefix=$2
work_dir work signed-wine
zip=$(ls "$release"/trevik-*-win64.zip) || fail "no win64 zip in $release"
unzip -q -o -j "$zip" "*/bin/trevik.exe" "*/bin/solvane.dll" -d "$work"
# (release.sh verifies the signature itself against the test CA.)
osslsigncode extract-signature -in "$work/trevik.exe" -out "$work/signature" >/dev/null 2>&1 &&
  [ -s "$work/signature" ] || fail "the zip's trevik.exe carries no signature"
host_wine_session "$wine_prefix"
got=$(/usr/lib/wine/wine64 "$work/trevik.exe" --self-test | tr -d '\r')
[ "$got" = "$EXPECTED_SELF_TEST_PASS" ] || fail "the signed trevik.exe --self-test under Wine: $got"
ok "the signed trevik.exe runs under Wine"

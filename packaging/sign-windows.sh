#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Signs Windows files in place (PE programs and libraries, MSI installers,
# PowerShell scripts and modules: osslsigncode 2.8 and later) with
# Authenticode, SHA-256, by osslsigncode, from the settings:
#   TREVIK_SIGN_PKCS12         a PKCS#12 file: the code-signing certificate,
#                              its chain and its key
#   TREVIK_SIGN_PASSWORD_FILE  a file holding the PKCS#12 file's password
#   TREVIK_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamping service (a release
#                              requires it: check-signing-settings.sh)
# The signing time is SOURCE_DATE_EPOCH (default: the Debian changelog's
# newest entry), so that the same key gives the same bytes.
# Usage: sign-windows.sh FILE...
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
: "${TREVIK_SIGN_PKCS12:?sign-windows.sh: TREVIK_SIGN_PKCS12 is not set}"
: "${TREVIK_SIGN_PASSWORD_FILE:?sign-windows.sh: TREVIK_SIGN_PASSWORD_FILE is not set}"
[ -r "$TREVIK_SIGN_PKCS12" ] || { echo "sign-windows.sh: cannot read TREVIK_SIGN_PKCS12 ($TREVIK_SIGN_PKCS12)" >&2; exit 1; }
[ -r "$TREVIK_SIGN_PASSWORD_FILE" ] ||
  { echo "sign-windows.sh: cannot read TREVIK_SIGN_PASSWORD_FILE ($TREVIK_SIGN_PASSWORD_FILE)" >&2; exit 1; }
epoch=$("$src/packaging/source-date-epoch.sh")
stamp=()
[ -n "${TREVIK_SIGN_TIMESTAMP_URL:-}" ] && stamp=(-ts "$TREVIK_SIGN_TIMESTAMP_URL")
for file in "$@"; do
  # The password is read from its file by osslsigncode itself: it never
  # appears in a command line or the environment.
  osslsigncode sign -pkcs12 "$TREVIK_SIGN_PKCS12" -readpass "$TREVIK_SIGN_PASSWORD_FILE" -h sha256 \
    -n trevik -time "$epoch" "${stamp[@]}" -in "$file" -out "$file.signed" >/dev/null ||
    { rm -f "$file.signed"; echo "sign-windows.sh: could not sign $file ($(osslsigncode --version 2>&1 | head -n 1);" \
        "PowerShell files need 2.8 or later)" >&2; exit 1; }
  mv "$file.signed" "$file"
done

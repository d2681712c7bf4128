#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Signs NuGet packages in place as NuGet signs them: an author signature,
# SHA-256, made by NuGet's own signing library (packaging/nuget-sign), from
# the settings that sign-windows.sh takes:
#   TREVIK_SIGN_PKCS12         the code-signing certificate, its chain and key
#   TREVIK_SIGN_PASSWORD_FILE  a file holding its password (read by the
#                              signer itself: never in a command line)
#   TREVIK_SIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamping service
#   TREVIK_SIGN_ROOTS          optional: a PEM file of the root certificates
#                              the signing certificate's chain ends in, when
#                              this machine's store lacks them (NuGet signs
#                              only with a chain it can build)
# Without a time-stamp the signature counts only while the certificate is
# valid: once it expires (or is revoked), NuGet refuses the package as
# signed (NU3037), and clients that require signed packages refuse it.
# The signing time is SOURCE_DATE_EPOCH, or the certificate's start when that
# is later, so that the same key gives the same bytes.
# Usage: sign-nuget.sh PACKAGE...
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
: "${TREVIK_SIGN_PKCS12:?sign-nuget.sh: TREVIK_SIGN_PKCS12 is not set}"
: "${TREVIK_SIGN_PASSWORD_FILE:?sign-nuget.sh: TREVIK_SIGN_PASSWORD_FILE is not set}"
command -v dotnet >/dev/null || { echo "sign-nuget.sh: needs the .NET SDK (dotnet)" >&2; exit 1; }
command -v faketime >/dev/null || { echo "sign-nuget.sh: needs faketime (Debian package faketime)" >&2; exit 1; }
epoch=$("$src/packaging/source-date-epoch.sh")
start=$( (openssl pkcs12 -in "$TREVIK_SIGN_PKCS12" -passin "file:$TREVIK_SIGN_PASSWORD_FILE" -nokeys -clcerts 2>/dev/null ||
  openssl pkcs12 -legacy -in "$TREVIK_SIGN_PKCS12" -passin "file:$TREVIK_SIGN_PASSWORD_FILE" -nokeys -clcerts 2>/dev/null) |
  openssl x509 -noout -startdate | cut -d= -f2)
start=$(date -u -d "$start" +%s)
[ "$start" -le "$epoch" ] || epoch=$start

tool=$(mktemp -d "${TMPDIR:-/tmp}/trevik-nuget-sign-XXXXXX")
trap 'rm -rf "$tool"' EXIT
cp "$src/packaging/nuget-sign/NuGetSign.csproj" "$src/packaging/nuget-sign/Program.cs" "$tool/"
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
dotnet build "$tool/NuGetSign.csproj" -c Release -o "$tool/out" >"$tool/build.log" 2>&1 ||
  { cat "$tool/build.log" >&2; echo "sign-nuget.sh: could not build the signer" >&2; exit 1; }
stamp=()
[ -n "${TREVIK_SIGN_TIMESTAMP_URL:-}" ] && stamp=("$TREVIK_SIGN_TIMESTAMP_URL")
roots=()
[ -n "${TREVIK_SIGN_ROOTS:-}" ] && roots=("SSL_CERT_FILE=$TREVIK_SIGN_ROOTS")
# The wall clock stands still at the signing time (a running one would tick
# into the signature); the monotonic clock, which .NET's own waits use, runs.
at=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
for package in "$@"; do
  env "${roots[@]}" TZ=UTC FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f "$at" \
    dotnet "$tool/out/NuGetSign.dll" "$package" "$TREVIK_SIGN_PKCS12" "$TREVIK_SIGN_PASSWORD_FILE" "${stamp[@]}" >&2 ||
    { echo "sign-nuget.sh: could not sign $package" >&2; exit 1; }
done

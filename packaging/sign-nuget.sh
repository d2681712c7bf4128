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
#   TREVIK_NUGET_SIGNER        optional: a folder that --build-signer made from
#                              these same sources, used instead of building
#                              the signer again (it is refused when its
#                              sources differ from these)
# With a time-stamp (a release requires one), the package is signed at the
# real time: NuGet checks the authority's certificate at the signer's clock,
# and an authority renews its certificate yearly, so a clock held in the past
# meets one "not yet valid" sooner or later. A time-stamped signature is never
# the same bytes twice anyway (the authority's time and serial are in it);
# what stays reproducible is the package once its signature is taken off.
# Without one, the signing time is SOURCE_DATE_EPOCH, or the certificate's
# start when that is later, so that the same key gives the same bytes.
# Usage: sign-nuget.sh PACKAGE...
#        sign-nuget.sh --build-signer DIR   (builds the signer into DIR, new or empty)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
signer_sources=("$src/packaging/nuget-sign/NuGetSign.csproj" "$src/packaging/nuget-sign/Program.cs")
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
command -v dotnet >/dev/null || { echo "sign-nuget.sh: needs the .NET SDK (dotnet)" >&2; exit 1; }
sources_sum() { cat "${signer_sources[@]}" | sha256sum | cut -d' ' -f1; }

# Builds the signer into DIR/out, with the sum of the sources it was built from.
build_signer() {
  local dir=$1
  cp "${signer_sources[@]}" "$dir/"
  dotnet build "$dir/NuGetSign.csproj" -c Release -o "$dir/out" >"$dir/build.log" 2>&1 ||
    { cat "$dir/build.log" >&2; echo "sign-nuget.sh: could not build the signer" >&2; return 1; }
  sources_sum >"$dir/sources.sha256"
}
if [ "${1:-}" = --build-signer ]; then
  [ $# = 2 ] || { echo "usage: sign-nuget.sh --build-signer DIR" >&2; exit 2; }
  mkdir -p "$2"
  [ -z "$(ls -A "$2")" ] || { echo "sign-nuget.sh: $2 is not empty" >&2; exit 2; }
  build_signer "$(cd "$2" && pwd)"
  exit
fi
: "${TREVIK_SIGN_PKCS12:?sign-nuget.sh: TREVIK_SIGN_PKCS12 is not set}"
: "${TREVIK_SIGN_PASSWORD_FILE:?sign-nuget.sh: TREVIK_SIGN_PASSWORD_FILE is not set}"
[ -n "${TREVIK_SIGN_TIMESTAMP_URL:-}" ] || command -v faketime >/dev/null ||
  { echo "sign-nuget.sh: needs faketime (Debian package faketime)" >&2; exit 1; }
epoch=$("$src/packaging/source-date-epoch.sh")
start=$( (openssl pkcs12 -in "$TREVIK_SIGN_PKCS12" -passin "file:$TREVIK_SIGN_PASSWORD_FILE" -nokeys -clcerts 2>/dev/null ||
  openssl pkcs12 -legacy -in "$TREVIK_SIGN_PKCS12" -passin "file:$TREVIK_SIGN_PASSWORD_FILE" -nokeys -clcerts 2>/dev/null) |
  openssl x509 -noout -startdate | cut -d= -f2)
start=$(date -u -d "$start" +%s)
[ "$start" -le "$epoch" ] || epoch=$start

if [ -n "${TREVIK_NUGET_SIGNER:-}" ]; then
  tool=$TREVIK_NUGET_SIGNER
  [ -f "$tool/out/NuGetSign.dll" ] && [ "$(cat "$tool/sources.sha256" 2>/dev/null)" = "$(sources_sum)" ] ||
    { echo "sign-nuget.sh: TREVIK_NUGET_SIGNER ($tool) was not built by --build-signer from these sources" >&2; exit 1; }
else
  tool=$(mktemp -d "${TMPDIR:-/tmp}/trevik-nuget-sign-XXXXXX")
  trap 'rm -rf "$tool"' EXIT
  build_signer "$tool"
fi
stamp=()
[ -n "${TREVIK_SIGN_TIMESTAMP_URL:-}" ] && stamp=("$TREVIK_SIGN_TIMESTAMP_URL")
roots=()
[ -n "${TREVIK_SIGN_ROOTS:-}" ] && roots=("SSL_CERT_FILE=$TREVIK_SIGN_ROOTS")
# Without a time-stamp the wall clock stands still at the signing time (a
# running one would tick into the signature); the monotonic clock, which
# .NET's own waits use, runs.
clock=()
if [ ${#stamp[@]} = 0 ]; then
  clock=(env FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f "$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')")
fi
for package in "$@"; do
  env "${roots[@]}" TZ=UTC "${clock[@]}" \
    dotnet "$tool/out/NuGetSign.dll" "$package" "$TREVIK_SIGN_PKCS12" "$TREVIK_SIGN_PASSWORD_FILE" "${stamp[@]}" >&2 ||
    { echo "sign-nuget.sh: could not sign $package" >&2; exit 1; }
done

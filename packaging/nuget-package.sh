#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Packs the NuGet package Solvane (dotnet/Solvane): the managed binding for
# .NET 8 and later and .NET Framework 4.8, and the given native libraries
# under runtimes/RID/native, the same bytes as handed in. The same inputs
# give the same bytes: the build is deterministic and every entry of the
# package carries SOURCE_DATE_EPOCH (default: the Debian changelog's newest
# entry). Needs the .NET SDK and a NuGet source that serves the reference
# packages (Microsoft.NETFramework.ReferenceAssemblies, the .NET 8 targeting
# pack); nothing else is fetched.
# Usage: nuget-package.sh VERSION OUT_DIR win-x64=FILE win-x86=FILE linux-x64=FILE linux-arm64=FILE linux-arm=FILE
set -euo pipefail
version=$1 out=$(realpath -m "$2")
shift 2
src=$(cd "$(dirname "$0")/.." && pwd)
epoch=$("$src/packaging/source-date-epoch.sh")
command -v dotnet >/dev/null || { echo "nuget-package.sh: needs the .NET SDK (dotnet)" >&2; exit 1; }
stage=$(mktemp -d "${TMPDIR:-/tmp}/trevik-nuget-XXXXXX")
trap 'rm -rf "$stage"' EXIT

rids=(win-x64 win-x86 linux-x64 linux-arm64 linux-arm)
declare -A native=()
for pair in "$@"; do native[${pair%%=*}]=${pair#*=}; done
for rid in "${rids[@]}"; do
  file=${native[$rid]:-}
  [ -n "$file" ] && [ -f "$file" ] || { echo "nuget-package.sh: no native file for $rid" >&2; exit 2; }
  name=libsolvane.so
  [[ $rid == win-* ]] && name=solvane.dll
  mkdir -p "$stage/native/$rid"
  cp "$file" "$stage/native/$rid/$name"
done

# A copy of the project, so that nothing is written into the sources and
# the build's paths are the same from any source folder.
cp -r "$src/dotnet/Solvane" "$stage/Solvane"
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
dotnet pack "$stage/Solvane/Solvane.csproj" -c Release -o "$stage/out" -p:Version="$version" \
  -p:SolvaneNativeDir="$stage/native" -p:ContinuousIntegrationBuild=true >"$stage/pack.log" 2>&1 ||
  { cat "$stage/pack.log" >&2; echo "nuget-package.sh: dotnet pack failed" >&2; exit 1; }
package=$stage/out/Solvane.$version.nupkg
[ -f "$package" ] || { echo "nuget-package.sh: no $package" >&2; exit 1; }

# Repacked with fixed times, names in order and no random part: NuGet names
# its core-properties file after a fresh GUID, which becomes one derived
# from the version.
mkdir -p "$stage/unpacked"
(cd "$stage/unpacked" && unzip -q "$package")
psmdcp=$(cd "$stage/unpacked" && ls package/services/metadata/core-properties/*.psmdcp)
fixed=package/services/metadata/core-properties/$(printf 'Solvane %s' "$version" | sha256sum | cut -c1-32).psmdcp
if [ "$psmdcp" != "$fixed" ]; then
  mv "$stage/unpacked/$psmdcp" "$stage/unpacked/$fixed"
  sed -i "s|/$psmdcp|/$fixed|" "$stage/unpacked/_rels/.rels"
fi
find "$stage/unpacked" -type f -exec chmod 0644 {} + -o -type d -exec chmod 0755 {} +
find "$stage/unpacked" -exec touch -h -d "@$epoch" {} +
mkdir -p "$out"
rm -f "$out/Solvane.$version.nupkg"
(cd "$stage/unpacked" && find . -type f | sed 's|^\./||' | LC_ALL=C sort |
  TZ=UTC zip -X -D -9 -q "$out/Solvane.$version.nupkg" -@)
echo "$out/Solvane.$version.nupkg"

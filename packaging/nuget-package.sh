#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Packs the NuGet package Solvane (dotnet/Solvane): the managed binding
# Solvane.Net for .NET 8 and later and .NET Framework 4.8, and the given
# native libraries under runtimes/RID/native, the same bytes as handed in. The
# same inputs give the same bytes: the build is deterministic and every entry
# of the package carries SOURCE_DATE_EPOCH (default: the Debian changelog's
# newest entry). Needs the .NET SDK and a NuGet source that serves the
# reference packages (Microsoft.NETFramework.ReferenceAssemblies, the .NET 8
# targeting pack); nothing else is fetched. Settings:
#   TREVIK_REPOSITORY_URL   the repository's https address: the package's
#                           repository and project links, and Source Link
#   TREVIK_SOURCE_COMMIT    the commit the sources are (40 hex digits)
#       Both default to what git says when the sources are a checkout whose
#       dotnet/Solvane is unchanged (origin, when it is https; HEAD); without
#       them the package names no repository and has no Source Link.
#   TREVIK_SOURCE_RAW_URL   optional: where a file of that commit is read, with
#                           {commit} and a closing * for its path (default: the
#                           repository's /raw/{commit}/*, which the common forges
#                           serve or redirect)
#   TREVIK_STRONG_NAME_KEY  optional: the strong-name key pair (.snk) whose
#                           public half is dotnet/Solvane/Solvane.Net.public-key.hex;
#                           without it the binding is public-signed with that
#                           public key
#   TREVIK_NUGET_BASELINE   optional: the package of the release to validate
#                           the binding's API against (the SDK's package
#                           validation; it always checks the frameworks
#                           against each other)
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

# The repository and commit, checked before they reach XML and JSON.
repository=${TREVIK_REPOSITORY_URL:-} commit=${TREVIK_SOURCE_COMMIT:-}
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
   [ -z "$(git -C "$src" status --porcelain -- dotnet/Solvane)" ]; then
  [ -n "$commit" ] || commit=$(git -C "$src" rev-parse HEAD)
  [ -n "$repository" ] || repository=$(git -C "$src" remote get-url origin 2>/dev/null | grep '^https://' || true)
fi
url_pattern='^https://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~%-]+)*/?$'
[ -z "$repository" ] || [[ $repository =~ $url_pattern ]] ||
  { echo "nuget-package.sh: TREVIK_REPOSITORY_URL is not an https address: $repository" >&2; exit 2; }
[ -z "$commit" ] || [[ $commit =~ ^[0-9a-f]{40}$ ]] ||
  { echo "nuget-package.sh: TREVIK_SOURCE_COMMIT is not a commit (40 hex digits): $commit" >&2; exit 2; }
link_args=()
if [ -n "$repository" ] && [ -n "$commit" ]; then
  raw=${TREVIK_SOURCE_RAW_URL:-}
  if [ -z "$raw" ]; then
    raw=${repository%.git}
    raw=${raw%/}/raw/{commit}/*
  fi
  [[ ${raw//\{commit\}/0} =~ ^https://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~%-]+)*/\*$ ]] && [[ $raw == *"{commit}"* ]] ||
    { echo "nuget-package.sh: TREVIK_SOURCE_RAW_URL must be an https address holding {commit} and ending in /*: $raw" >&2; exit 2; }
  raw=${raw//\{commit\}/$commit}
  # The build maps the project's folder to /_/ (PathMap): its files are dotnet/Solvane/ of the commit.
  printf '{"documents":{"/_/*":"%s"}}\n' "${raw%\*}dotnet/Solvane/*" >"$stage/sourcelink.json"
  link_args=(-p:SolvaneRepositoryUrl="$repository" -p:SolvaneSourceCommit="$commit" -p:SolvaneSourceLink="$stage/sourcelink.json")
else
  echo "nuget-package.sh: no repository and commit (TREVIK_REPOSITORY_URL, TREVIK_SOURCE_COMMIT): the package names none and has no Source Link" >&2
fi

# The strong-name key: only the one whose public half the repository holds.
if [ -n "${TREVIK_STRONG_NAME_KEY:-}" ]; then
  python3 "$src/packaging/strong-name-key.py" check "$TREVIK_STRONG_NAME_KEY" "$src/dotnet/Solvane/Solvane.Net.public-key.hex" ||
    exit 2
  link_args+=(-p:SolvaneStrongNameKey="$(realpath "$TREVIK_STRONG_NAME_KEY")")
fi
if [ -n "${TREVIK_NUGET_BASELINE:-}" ]; then
  [ -f "$TREVIK_NUGET_BASELINE" ] || { echo "nuget-package.sh: no baseline package $TREVIK_NUGET_BASELINE" >&2; exit 2; }
  link_args+=(-p:SolvaneBaselinePackage="$(realpath "$TREVIK_NUGET_BASELINE")")
fi

# A copy of the project, so that nothing is written into the sources and
# the build's paths are the same from any source folder.
cp -r "$src/dotnet/Solvane" "$stage/Solvane"
# The repository keeps the public key as text; the compiler takes it as a file.
python3 "$src/packaging/strong-name-key.py" write "$src/dotnet/Solvane/Solvane.Net.public-key.hex" \
  "$stage/Solvane/Solvane.Net.public.snk"
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
dotnet pack "$stage/Solvane/Solvane.csproj" -c Release -o "$stage/out" -p:Version="$version" \
  -p:SolvaneNativeDir="$stage/native" -p:ContinuousIntegrationBuild=true "${link_args[@]}" >"$stage/pack.log" 2>&1 ||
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

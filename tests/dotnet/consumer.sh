#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The Solvane NuGet package as a .NET integrator meets it: packed
# (packaging/nuget-package.sh) from this build's native libraries, validated
# by the SDK against the API of the first package (its sources at the commit
# that added it), its layout, metadata, strong name and Source Link checked
# (the embedded PDB's documents against git's own files of the commit); then
# restored through the nuget.config the README gives (source mapping: Solvane
# from the folder feed alone) into a program of the suite's own (consumer/),
# built framework-dependent, self-contained single file, trimmed and NativeAOT
# for linux-x64, and published for win-x64 and win-x86; no Windows layout
# has two names that differ only by case. Each Linux program runs against a
# private pcscd in namespaces of this test's own, with a libsolvane.so planted
# in the current folder and on LD_LIBRARY_PATH that it must never load; the
# rules at their edges, readers with hostile and non-ASCII names and a card,
# many threads at once, no reader, no service, each answer the same as
# trevik's; a missing, older or incomplete library is a status, not an
# exception. .NET Framework 4.8 programs (x86, x64, AnyCPU, strong-named) get
# both Windows files, and the binding's own choice among them is tried for
# each architecture; the C# example builds and runs with the SDK and Mono.
# Usage: consumer.sh SOURCE_DIR BUILD_DIR VERSION WIN_X64_DIR WIN_X86_DIR ARM64_DIR ARMHF_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
src=$1 build=$2 version=$3 win64=$4 win32=$5 arm64=$6 armhf=$7
command -v dotnet >/dev/null || skip_or_fail "no .NET SDK (dotnet)"
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
trevik=$build/bin/trevik
# The second half runs in namespaces of its own (no network, a private
# pcscd), in the work folder of the first.
work=${TREVIK_DOTNET_WORK:-}
if [ -z "$work" ]; then
needs_root "it starts a private pcscd in namespaces of its own"
work_dir work dotnet

# The package, from this build's native files.
declare -A native=([win-x64]=$win64/bin/solvane.dll [win-x86]=$win32/bin/solvane.dll
  [linux-x64]=$build/lib/libsolvane.so.1.0.0 [linux-arm64]=$arm64/lib/libsolvane.so.1.0.0
  [linux-arm]=$armhf/lib/libsolvane.so.1.0.0)
args=()
mkdir -p "$work/native"
for rid in "${!native[@]}"; do
  args+=("$rid=${native[$rid]}")
  mkdir -p "$work/native/$rid"
  cp "${native[$rid]}" "$work/native/$rid/$([[ $rid == win-* ]] && echo solvane.dll || echo libsolvane.so)"
done

# The first package's API: its sources at the commit that added the package,
# packed once under their own assembly name (the package a release would have
# shipped) and once under today's, which the SDK's package validation compares
# with (it pairs assemblies by name).
first=7621592
git -C "$src" cat-file -e "$first^{commit}" 2>/dev/null ||
  skip_or_fail "no git history with commit $first (the first package) in $src"
[ -z "$(git -C "$src" status --porcelain -- dotnet/Solvane)" ] ||
  skip_or_fail "dotnet/Solvane differs from the commit: the package's Source Link and commit would not match it"
commit=$(git -C "$src" rev-parse HEAD)
mkdir -p "$work/first"
git -C "$src" archive "$first" dotnet/Solvane | tar -C "$work/first" -x
for name in Solvane Solvane.Net; do
  dotnet pack "$work/first/dotnet/Solvane/Solvane.csproj" -c Release -p:Version="$version" -p:AssemblyName="$name" \
    -p:SolvaneNativeDir="$work/native" -p:BaseOutputPath="$work/first/bin-$name/" \
    -p:BaseIntermediateOutputPath="$work/first/obj-$name/" -o "$work/first-$name" >"$work/first-$name.log" 2>&1 ||
    { cat "$work/first-$name.log"; fail "packing the first package as $name"; }
done
baseline=$work/first-Solvane.Net/Solvane.$version.nupkg

# The same sources with a public member taken out: the validation must refuse them.
source_copy() {  # DIR: what nuget-package.sh packs from, copied, to be changed
  mkdir -p "$1/debian"
  cp -r "$src/dotnet" "$src/packaging" "$1/"
  cp "$src/debian/changelog" "$1/debian/"
}
source_copy "$work/removed"
python3 - "$work/removed/dotnet/Solvane/Library.cs" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
text, count = re.subn(r"\n        public static bool IsValidAmount\(long amount\) =>[^;]*;", "", text)
assert count == 1, "IsValidAmount not found"
open(sys.argv[1], "w").write(text)
PY
TREVIK_NUGET_BASELINE=$baseline "$work/removed/packaging/nuget-package.sh" "$version" "$work/removed-feed" "${args[@]}" \
  >"$work/removed.log" 2>&1 &
removed_pid=$!

repository=https://git.trevik.invalid/trevik/trevik
TREVIK_REPOSITORY_URL=$repository TREVIK_NUGET_BASELINE=$baseline \
  "$src/packaging/nuget-package.sh" "$version" "$work/feed" "${args[@]}" >/dev/null || fail "nuget-package.sh"
package=$work/feed/Solvane.$version.nupkg
ok "the package passes the SDK's package validation, its frameworks against each other and against the first package's API"
wait "$removed_pid" && fail "a package without Library.IsValidAmount passed the validation against the first"
grep -q "CP0002: Member 'bool Solvane.Library.IsValidAmount(long)' exists on \[Baseline\]" "$work/removed.log" ||
  { tail -n 20 "$work/removed.log"; fail "the validation refused the package without IsValidAmount for another reason"; }
ok "the same sources without Library.IsValidAmount are refused (CP0002)"

# Its layout: the managed binding for both frameworks, the targets, and in
# each RID folder that platform's file, byte for byte.
mkdir -p "$work/unpacked"
(cd "$work/unpacked" && unzip -q "$package")
want="README.md Solvane.nuspec [Content_Types].xml _rels/.rels build/net48/Solvane.targets build/net8.0/Solvane.targets
buildTransitive/net48/Solvane.targets buildTransitive/net8.0/Solvane.targets lib/net48/Solvane.Net.dll
lib/net48/Solvane.Net.xml lib/net8.0/Solvane.Net.dll lib/net8.0/Solvane.Net.xml
runtimes/linux-arm/native/libsolvane.so runtimes/linux-arm64/native/libsolvane.so
runtimes/linux-x64/native/libsolvane.so runtimes/win-x64/native/solvane.dll runtimes/win-x86/native/solvane.dll"
got=$(cd "$work/unpacked" && find . -type f ! -name '*.psmdcp' | sed 's|^\./||' | LC_ALL=C sort | xargs)
[ "$got" = "$(tr '\n' ' ' <<<"$want" | xargs -n1 | LC_ALL=C sort | xargs)" ] ||
  fail "the package holds: $got"
declare -A machine=([win-x64]="pei-x86-64" [win-x86]="pei-i386" [linux-x64]="ELF64 Advanced Micro Devices X86-64"
  [linux-arm64]="ELF64 AArch64" [linux-arm]="ELF32 ARM")
kind_of() {
  case $1 in
    *.dll) objdump -f "$1" | sed -n 's/.*file format //p' ;;
    *) readelf -h "$1" | awk -F: '/Class:/ {gsub(/ /, "", $2); c=$2} /Machine:/ {sub(/^ */, "", $2); m=$2} END {print c, m}' ;;
  esac
}
for rid in "${!native[@]}"; do
  file=$(echo "$work/unpacked/runtimes/$rid/native/"*)
  cmp -s "$file" "${native[$rid]}" || fail "$rid: not the build's own file"
  kind=$(kind_of "$file")
  [[ $kind == "${machine[$rid]}"* ]] || fail "$rid: $kind, not ${machine[$rid]}"
done
ok "the package holds the binding, the targets and each platform's own solvane (machine checked)"

# What a registry and an auditor read: repository, commit, licence, links, readme.
python3 - "$work/unpacked/Solvane.nuspec" "$repository" "$commit" <<'PY' || fail "the nuspec"
import sys, xml.etree.ElementTree as ET
ns = {"n": "http://schemas.microsoft.com/packaging/2012/06/nuspec.xsd"}
meta = ET.parse(sys.argv[1]).getroot().find("n:metadata", ns)
repo = meta.find("n:repository", ns)
want = {"type": "git", "url": sys.argv[2], "commit": sys.argv[3]}
assert repo is not None and {k: repo.get(k) for k in want} == want, f"repository: {repo.attrib if repo is not None else None}"
licence = meta.find("n:license", ns)
assert licence is not None and licence.get("type") == "expression" and licence.text == "MIT", "licence"
assert meta.findtext("n:projectUrl", namespaces=ns) == sys.argv[2], "projectUrl"
assert meta.findtext("n:readme", namespaces=ns) == "README.md", "readme"
PY
ok "the nuspec: repository git $repository at $commit, licence MIT, project link, readme"

# The binding as the runtime reads it: its name, a version stable within the
# major one, the public key of the repository (its token computed here from
# the key file: the last 8 bytes of its SHA-1, reversed), and an embedded PDB
# whose every document is either embedded or, through Source Link, a file of
# the commit whose SHA-256 git's own copy has.
dotnet build "$src/tests/dotnet/metadata/AssemblyFacts.csproj" -c Release -o "$work/facts" \
  -p:BaseIntermediateOutputPath="$work/facts-obj/" >"$work/facts.log" 2>&1 || { cat "$work/facts.log"; fail "AssemblyFacts"; }
facts_of() { dotnet "$work/facts/AssemblyFacts.dll" "$@"; }
# The key file the compiler takes, from the repository's hex, at test time.
public_key=$work/public.snk
python3 "$src/packaging/strong-name-key.py" write "$src/dotnet/Solvane/Solvane.Net.public-key.hex" "$public_key"
token_of() { sha1sum "$1" | cut -c25-40 | sed 's/../& /g' | xargs -n1 | tac | tr -d '\n'; }
token=$(token_of "$public_key")
for tfm in net8.0 net48; do
  facts=$(facts_of "$work/unpacked/lib/$tfm/Solvane.Net.dll") || fail "AssemblyFacts $tfm"
  grep -qx "identity Solvane.Net ${version%%.*}.0.0.0 $token" <<<"$facts" || fail "$tfm: $(head -n1 <<<"$facts"), not token $token"
  link=$(sed -n 's/^sourcelink //p' <<<"$facts")
  [ "$link" = "{\"documents\":{\"/_/*\":\"$repository/raw/$commit/dotnet/Solvane/*\"}}" ] || fail "$tfm: Source Link $link"
  mapped=0
  while read -r _ name algorithm hash where; do
    [ "$algorithm" = SHA256 ] || fail "$tfm: $name hashed with $algorithm"
    if [ "$where" = embedded ]; then
      [[ $name == /_/obj/* ]] || fail "$tfm: $name is embedded, though it is a file of the repository"
      continue
    fi
    path=dotnet/Solvane/${name#/_/}
    [ "$(git -C "$src" show "$commit:$path" | sha256sum | cut -d' ' -f1)" = "$hash" ] ||
      fail "$tfm: $name is not $path of $commit"
    mapped=$((mapped + 1))
  done < <(grep '^document ' <<<"$facts")
  [ "$mapped" = "$(git -C "$src" ls-tree --name-only "$commit" dotnet/Solvane/ | grep -c '\.cs$')" ] ||
    fail "$tfm: $mapped documents map to the repository"
done
ok "Solvane.Net ${version%%.*}.0.0.0, public key token $token; Source Link maps every document to its file of $commit (SHA-256 as git has it)"

# The strong-name key: one that is not the repository's is refused; one that
# is (a tree whose public key is a throwaway's) signs the binding in full.
openssl genrsa -out "$work/throwaway.pem" 1024 2>/dev/null
openssl rsa -in "$work/throwaway.pem" -outform MSBLOB -out "$work/throwaway.snk" 2>/dev/null
TREVIK_STRONG_NAME_KEY=$work/throwaway.snk "$src/packaging/nuget-package.sh" "$version" "$work/wrong-key" "${args[@]}" \
  >/dev/null 2>"$work/wrong-key.log" && fail "a strong-name key that is not the repository's was taken"
grep -q "is not the key whose public half is" "$work/wrong-key.log" || fail "wrong key: $(cat "$work/wrong-key.log")"
source_copy "$work/keyed"
python3 "$src/packaging/strong-name-key.py" public-of "$work/throwaway.snk" >"$work/keyed/dotnet/Solvane/Solvane.Net.public-key.hex"
TREVIK_STRONG_NAME_KEY=$work/throwaway.snk "$work/keyed/packaging/nuget-package.sh" "$version" "$work/keyed-feed" "${args[@]}" \
  >"$work/keyed.log" 2>&1 || { cat "$work/keyed.log"; fail "signing with the throwaway key"; }
python3 "$src/packaging/strong-name-key.py" write "$work/keyed/dotnet/Solvane/Solvane.Net.public-key.hex" "$work/keyed-public.snk"
keyed_token=$(token_of "$work/keyed-public.snk")
unzip -p "$work/keyed-feed/Solvane.$version.nupkg" lib/net48/Solvane.Net.dll >"$work/keyed.dll"
facts=$(facts_of "$work/keyed.dll")
grep -qx "identity Solvane.Net ${version%%.*}.0.0.0 $keyed_token" <<<"$facts" && grep -qx "strong-name-signed yes" <<<"$facts" &&
  grep -qx "signature present" <<<"$facts" || fail "signed in full: $facts"
grep -qx "signature zeroed" < <(facts_of "$work/unpacked/lib/net48/Solvane.Net.dll") ||
  fail "the package without the key is not public-signed"
ok "a strong-name key not the repository's is refused; the repository's signs in full (the release's binding without it is public-signed)"

# The consumer restores through the README's nuget.config: Solvane from the
# folder feed alone (package source mapping), what publishing needs from NuGet.
guide_block "$src/README.md" nuget.config | sed "s|/path/to/solvane-feed|$work/feed|" >"$work/nuget.config"
grep -q "$work/feed" "$work/nuget.config" || fail "the README's nuget.config names no folder feed to replace"
consumer_copy() {  # NAME: a fresh copy of the consumer
  mkdir -p "$work/$1"
  cp "$src/tests/dotnet/consumer/Consumer.csproj" "$src/tests/dotnet/consumer/Program.cs" "$work/nuget.config" "$work/$1/"
}
consumer_copy consumer
dotnet build "$work/consumer/Consumer.csproj" -c Release -p:SolvaneVersion="$version" \
  --packages "$work/packages" -o "$work/out" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the consumer's build"; }
grep -q "\"source\": \"$work/feed/\?\"" "$work/packages/solvane/$version/.nupkg.metadata" ||
  fail "Solvane did not come from the folder feed: $(cat "$work/packages/solvane/$version/.nupkg.metadata")"
cmp -s "$work/out/runtimes/linux-x64/native/libsolvane.so" "${native[linux-x64]}" ||
  fail "the consumer's output lacks the package's linux-x64 solvane"
ok "a program restores Solvane from the folder feed alone through the README's nuget.config, and builds"

# Publishing as integrators do, each from a copy of its own, at once; every
# one without a warning (trimming and NativeAOT analysis included).
declare -A publish_args=([single]="-r linux-x64 --self-contained -p:PublishSingleFile=true"
  [extract]="-r linux-x64 --self-contained -p:PublishSingleFile=true -p:IncludeNativeLibrariesForSelfExtract=true"
  [trimmed]="-r linux-x64 --self-contained -p:PublishTrimmed=true" [aot]="-r linux-x64 -p:PublishAot=true"
  [win-x64]="-r win-x64 --no-self-contained" [win-x86]="-r win-x86 --no-self-contained")
declare -A publish_pid
for mode in "${!publish_args[@]}"; do
  consumer_copy "consumer-$mode"
  # shellcheck disable=SC2086  # the arguments of each mode, split on purpose
  dotnet publish "$work/consumer-$mode/Consumer.csproj" -c Release -p:SolvaneVersion="$version" ${publish_args[$mode]} \
    --packages "$work/packages-$mode" -o "$work/out-$mode" >"$work/publish-$mode.log" 2>&1 &
  publish_pid[$mode]=$!
done
for mode in "${!publish_pid[@]}"; do
  wait "${publish_pid[$mode]}" || { tail -n 30 "$work/publish-$mode.log"; fail "publishing $mode"; }
  ! grep -E ': warning [A-Z]+[0-9]+' "$work/publish-$mode.log" || fail "publishing $mode warned"
done
[ -x "$work/out-single/Consumer" ] && [ ! -e "$work/out-single/Consumer.dll" ] || fail "single file: $(ls "$work/out-single")"
[ ! -e "$work/out-extract/libsolvane.so" ] || fail "single file with its native files inside: libsolvane.so beside it"
[ ! -e "$work/out-aot/Consumer.dll" ] && [ -x "$work/out-aot/Consumer" ] || fail "NativeAOT: $(ls "$work/out-aot")"
for rid in win-x64 win-x86; do
  cmp -s "$work/out-$rid/solvane.dll" "${native[$rid]}" || fail "$rid: solvane.dll is not the package's $rid file"
  [[ $(kind_of "$work/out-$rid/solvane.dll") == "${machine[$rid]}" ]] || fail "$rid: solvane.dll's machine"
  [ -f "$work/out-$rid/Solvane.Net.dll" ] || fail "$rid: no Solvane.Net.dll"
done
ok "published: self-contained single file (the library beside it, and inside it), trimmed, NativeAOT (linux-x64), win-x64 and win-x86, without a warning"

# The package as it was: the SDK refuses its Windows publish.
consumer_copy consumer-first
sed -i "s|$work/feed|$work/first-Solvane|" "$work/consumer-first/nuget.config"
printf '%s\n' 'System.Console.WriteLine(Solvane.Library.InterfaceVersion());' >"$work/consumer-first/Program.cs"
dotnet publish "$work/consumer-first/Consumer.csproj" -c Release -p:SolvaneVersion="$version" -r win-x64 --no-self-contained \
  --packages "$work/packages-first" -o "$work/out-first" >"$work/publish-first.log" 2>&1 &&
  fail "the first package published for win-x64: the case collision this test looks for is gone from the SDK"
grep -q NETSDK1152 "$work/publish-first.log" || { tail -n 20 "$work/publish-first.log"; fail "the first package failed for another reason"; }
ok "the first package's win-x64 publish stops with NETSDK1152 (Solvane.dll beside solvane.dll), as the SDK judges it"

# Runtime identifiers without a native file: refused with a message, unless asked.
for rid in linux-musl-x64 win-arm64; do
  dotnet build "$work/consumer/Consumer.csproj" -c Release -p:SolvaneVersion="$version" -r "$rid" \
    --packages "$work/packages" -o "$work/out-$rid" >"$work/build-$rid.log" 2>&1 && fail "$rid built"
  grep -q "error SOLVANE001: The Solvane package holds no native solvane for $rid, only for win-x64, win-x86, linux-x64, linux-arm64, linux-arm" \
    "$work/build-$rid.log" || { tail -n 10 "$work/build-$rid.log"; fail "$rid: not the package's message"; }
done
dotnet build "$work/consumer/Consumer.csproj" -c Release -p:SolvaneVersion="$version" -r win-arm64 -p:SolvaneAllowMissingNative=true \
  --packages "$work/packages" -o "$work/out-allowed" >"$work/build-allowed.log" 2>&1 ||
  { tail -n 10 "$work/build-allowed.log"; fail "win-arm64 with SolvaneAllowMissingNative"; }
ok "linux-musl-x64 and win-arm64 are refused by name (SOLVANE001); SolvaneAllowMissingNative=true builds"

# .NET Framework 4.8, built with the SDK: both Windows files under the
# program's runtimes/, and the binding's choice among them tried for each
# architecture a process may have (an AnyCPU program may be either). One is
# strong-named, as some .NET Framework programs must be (a reference without a
# strong name fails it).
dotnet build "$src/tests/dotnet/layout/Layout.csproj" -c Release -p:SolvaneSource="$src/dotnet/Solvane" \
  -p:BaseIntermediateOutputPath="$work/layout-obj/" -o "$work/layout" >"$work/layout.log" 2>&1 || { cat "$work/layout.log"; fail "Layout"; }
choose() { dotnet "$work/layout/Layout.dll" choose "$@"; }
for case in x86:false:plain x64:false:plain AnyCPU:false:plain AnyCPU:true:plain AnyCPU:false:strong; do
  IFS=: read -r platform prefer naming <<<"$case"
  dir=$work/framework-$platform-$prefer-$naming
  mkdir -p "$dir"
  cp "$src/tests/dotnet/framework/Framework.csproj" "$src/tests/dotnet/framework/Program.cs" "$dir/"
  cp "$work/nuget.config" "$dir/"
  strong=()
  [ "$naming" = plain ] ||
    strong=(-p:SignAssembly=true -p:PublicSign=true -p:AssemblyOriginatorKeyFile="$public_key")
  dotnet build "$dir/Framework.csproj" -c Release -p:SolvaneVersion="$version" -p:PlatformTarget="$platform" \
    -p:Prefer32Bit="$prefer" "${strong[@]}" --packages "$dir/packages" -o "$dir/out" >"$dir.log" 2>&1 ||
    { cat "$dir.log"; fail ".NET Framework build, $platform (Prefer32Bit $prefer, $naming)"; }
  for rid in win-x64 win-x86; do
    cmp -s "$dir/out/runtimes/$rid/native/solvane.dll" "${native[$rid]}" || fail ".NET Framework $platform: no $rid solvane.dll"
  done
  [ -f "$dir/out/Solvane.Net.dll" ] && [ ! -e "$dir/out/solvane.dll" ] || fail ".NET Framework $platform: $(ls "$dir/out")"
  chosen=$(choose "$dir/out" "$dir/out")
  for arch in x86:win-x86 x64:win-x64; do
    path=$(sed -n "s/^choice windows ${arch%%:*} //p" <<<"$chosen")
    [ "$path" = "$dir/out/runtimes/${arch#*:}/native/solvane.dll" ] && [[ $(kind_of "$path") == "${machine[${arch#*:}]}" ]] ||
      fail ".NET Framework $platform, a ${arch%%:*} process would load $path"
  done
  grep -qx "choice windows arm64 none" <<<"$chosen" || fail ".NET Framework $platform: an ARM64 process would load a file"
  python3 "$src/tests/lib/case_collisions.py" --dir "$dir/out" >/dev/null || fail ".NET Framework $platform: case collision"
done
# The judge of the strong name: the first package's unsigned binding fails a strong-named program.
dir=$work/framework-first
mkdir -p "$dir"
cp "$src/tests/dotnet/framework/Framework.csproj" "$dir/"
printf '%s\n' 'static class Program { static int Main() { return Solvane.Library.InterfaceVersion(); } }' >"$dir/Program.cs"
sed "s|$work/feed|$work/first-Solvane|" "$work/nuget.config" >"$dir/nuget.config"
dotnet build "$dir/Framework.csproj" -c Release -p:SolvaneVersion="$version" -p:SignAssembly=true -p:PublicSign=true \
  -p:AssemblyOriginatorKeyFile="$public_key" --packages "$dir/packages" -o "$dir/out" \
  >"$dir.log" 2>&1 && fail "a strong-named program took the first package's binding, which has no strong name"
grep -q "error CS8002: Referenced assembly 'Solvane, .*PublicKeyToken=null' does not have a strong name" "$dir.log" ||
  { tail -n 10 "$dir.log"; fail "the strong-named program failed on the first package for another reason"; }
# A host loading lib/net48 where NuGet unpacked it (Windows PowerShell's
# Add-Type -Path, a plugin host) finds the package's runtimes/ two folders up;
# the host program's own folder comes last; nothing relative is ever tried.
chosen=$(choose "$work/unpacked/lib/net48" /usr/bin)
grep -qx "choice windows x86 $work/unpacked/runtimes/win-x86/native/solvane.dll" <<<"$chosen" &&
  grep -qx "choice linux arm64 $work/unpacked/runtimes/linux-arm64/native/libsolvane.so" <<<"$chosen" ||
  fail "from the package's lib/net48: $chosen"
[ "$(choose /opt/app/lib/net48 /opt/app | grep -vc ' none$')" = 0 ] || fail "a file chosen where none lies"
candidates=$(dotnet "$work/layout/Layout.dll" candidates ".:lib::$work/host" /opt/plugins/x /opt/host)
[ "$candidates" = "$work/host/solvane.dll
/opt/plugins/x/runtimes/win-x86/native/solvane.dll
/opt/plugins/x/solvane.dll
/opt/host/runtimes/win-x86/native/solvane.dll
/opt/host/solvane.dll" ] || fail "the candidates of a win-x86 process: $candidates"
ok ".NET Framework 4.8 x86, x64, AnyCPU (and Prefer32Bit, and strong-named, which the first package fails with CS8002): both Windows files; a 32-bit process takes win-x86, a 64-bit one win-x64, ARM64 none"

# Every Windows layout a consumer gets: no two names one file on Windows.
python3 "$src/tests/lib/case_collisions.py" --zip "$package" --dir "$work/out-win-x64" --dir "$work/out-win-x86" \
  >"$work/collisions.log" || { cat "$work/collisions.log"; fail "case collisions"; }
mkdir -p "$work/collide"
touch "$work/collide/Solvane.dll" "$work/collide/solvane.dll"
python3 "$src/tests/lib/case_collisions.py" --dir "$work/collide" >/dev/null && fail "the check missed Solvane.dll beside solvane.dll"
ok "no two names differ only by case in the package and the win-x64 and win-x86 publish folders (the check finds Solvane.dll beside solvane.dll)"

# The README's C# example, with the .NET SDK and with Mono.
mkdir -p "$work/example" "$work/mono"
cp "$src/examples/csharp/SolvaneExample.cs" "$src/examples/csharp/SolvaneExample.csproj" "$work/example/"
dotnet build "$work/example/SolvaneExample.csproj" -c Release -o "$work/example/out" >"$work/example.log" 2>&1 ||
  { cat "$work/example.log"; fail "the C# example with the .NET SDK"; }
if command -v mcs >/dev/null && command -v mono >/dev/null; then
  mcs -warnaserror+ -nologo -out:"$work/mono/SolvaneExample.exe" "$src/examples/csharp/SolvaneExample.cs" ||
    fail "the C# example with Mono's compiler"
else
  skip_or_fail "no Mono (mcs, mono) for the C# example"
fi
ok "the C# example builds with the .NET SDK and with Mono"
TREVIK_DOTNET_WORK=$work unshare --mount --net --propagation private "$0" "$@" || exit 1
exit 0
fi

# Each program as built or published, run from a folder holding a planted
# libsolvane.so that is also on LD_LIBRARY_PATH: it says version 99 and has
# none of the other four functions, so loading it shows in every answer.
run_mode() {  # MODE ARGS...: fd (framework-dependent), single, trimmed, aot
  local mode=$1
  shift
  case $mode in
    fd) (cd "$work/planted" && LD_LIBRARY_PATH=$work/planted dotnet "$work/out/Consumer.dll" "$@") ;;
    *) (cd "$work/planted" && LD_LIBRARY_PATH=$work/planted DOTNET_BUNDLE_EXTRACT_BASE_DIR=$work/extracted \
          "$work/out-$mode/Consumer" "$@") ;;
  esac
}
consumer() { run_mode fd "$@"; }
mkdir -p "$work/planted"
printf 'int CA_ABIVersion(void) { return 99; }\n' >"$work/planted/planted.c"
cc -shared -fPIC -o "$work/planted/libsolvane.so" "$work/planted/planted.c"
declare -A loads_from=([fd]=$work/out/runtimes/linux-x64/native/libsolvane.so [single]=$work/out-single/libsolvane.so
  [trimmed]=$work/out-trimmed/libsolvane.so [aot]=$work/out-aot/libsolvane.so)
for mode in fd single extract trimmed aot; do
  loaded=$(run_mode "$mode" load) || fail "$mode: the load status"
  from=$(sed -n 's/^from //p' <<<"$loaded")
  # The bundle's files are extracted to a folder the host names after the bundle.
  [ "$mode" = extract ] && [[ $from == "$work/extracted/Consumer/"*/libsolvane.so ]] &&
    cmp -s "$from" "$build/lib/libsolvane.so.1.0.0" && from=extracted
  [ "$(head -n1 <<<"$loaded")" = "load 0x00000000 Success version 1" ] &&
    [ "$from" = "${loads_from[$mode]:-extracted}" ] || fail "$mode loads"$'\n'"$loaded"
done
ok "framework-dependent, single-file (beside and extracted), trimmed and NativeAOT programs load the package's own file by full path, never the planted one"

# A library that cannot be used is a value in every call, never an exception:
# removed (the planted one is still on LD_LIBRARY_PATH), another interface
# version, a function missing.
printf '%s\n' 'int CA_ABIVersion(void) { return 2; }' 'unsigned CA_ListReaders(void *r, unsigned *c) { return 0; }' \
  'unsigned CA_ProbeReader(void *r, unsigned *p) { return 0; }' 'int CA_Transition(int s, int e) { return 0; }' \
  'int CA_ValidateAmount(long long a) { return 1; }' >"$work/planted/other.c"
cc -shared -fPIC -o "$work/planted/other.so" "$work/planted/other.c"
for case in removed:0x8007007E:LibraryNotFound:0 other:0x8007051A:InterfaceVersionMismatch:2 \
            incomplete:0x8007007F:EntryPointNotFound:0; do
  IFS=: read -r name code status version <<<"$case"
  for mode in fd aot; do
    out=$work/out-$mode
    [ "$mode" = fd ] && out=$work/out
    broken=$work/broken-$name-$mode
    rm -rf "$broken"
    cp -r "$out" "$broken"
    file=$broken/${loads_from[$mode]#"$out"/}
    case $name in
      removed) rm "$file"; from=nowhere ;;
      other) cp "$work/planted/other.so" "$file"; from=$file ;;
      incomplete) cp "$work/planted/libsolvane.so" "$file"; from=$file ;;
    esac
    if [ "$mode" = fd ]; then
      said=$(cd "$work/planted" && LD_LIBRARY_PATH=$work/planted dotnet "$broken/Consumer.dll" load 2>&1) || fail "$name, $mode: $said"
    else
      said=$(cd "$work/planted" && LD_LIBRARY_PATH=$work/planted "$broken/Consumer" load 2>&1) || fail "$name, $mode: $said"
    fi
    [ "$said" = "load $code $status version $version
from $from
list $code 0
probe $code 0
transition -1 amount False" ] || fail "$name, $mode says"$'\n'"$said"
  done
done
ok "a removed library, another interface version and a missing function answer 0x8007007E, 0x8007051A and 0x8007007F in every call, framework-dependent and NativeAOT"

# The rules: the interface version, transitions (trevik's own where it takes
# the digits), amounts and the guards.
rules=$(consumer rules) || fail "the consumer's rules"
grep -qx "version 1" <<<"$rules" || fail "interface version: $(head -n1 <<<"$rules") (a planted libsolvane.so?)"
for state in 0 1 2 3 4; do
  for ev in 0 1 2 3 4; do
    want=$("$trevik" --transition "$state" "$ev")
    grep -qx "transition $state $ev -> $want" <<<"$rules" || fail "transition $state $ev: trevik says $want"
  done
done
[ "$(grep -c -- '-> -1$' <<<"$rules")" = $((81 - 25)) ] || fail "every pair outside 0 to 4 must give -1"
for amount in -9223372036854775808:0 -1:0 0:0 1:1 99999999:1 100000000:0 4294967297:0 9223372036854775807:0; do
  grep -qx "amount ${amount%%:*} -> ${amount#*:} raw ${amount#*:}" <<<"$rules" || fail "amount ${amount%%:*}"
done
for guard in "probe null -> 0x80100004 0" "probe with NUL -> 0x80100004 0" "raw list guard -> 0x80100004" \
             "raw probe guard -> 0x80100004 7"; do
  grep -qxF "$guard" <<<"$rules" || fail "the guards: wanted '$guard'"
done
ok "rules: version 1, all 81 transitions (the 25 valid ones as trevik gives them), amounts at their edges, guards"

# Readers with hostile and non-ASCII names, a T=1 card in one slot.
names=("O'Brien's lane" 'back\slash' 'Lecteur été €')
start_private_pcscd "$work/pcscd" "${names[0]}" 35900 "${names[1]}" 35902 "${names[2]}" 35904
insert_card "$build/tests/virtual_card" 35904 3B800181
wait_for_output "PROTOCOL=2" "$trevik" --probe "${names[2]} 00 00" || fail "the card never showed"
listed=$(consumer list) || fail "the consumer's listing"
[ "$(head -n1 <<<"$listed")" = "status 0x00000000 Success" ] || fail "listing: $listed"
from_trevik=$("$trevik" --discover | sed -n "s/^$EXPECTED_READER_LINE_START\(.*\)$EXPECTED_READER_LINE_END\$/\1/p")
[ "$(tail -n +2 <<<"$listed")" = "$from_trevik" ] ||
  fail "the consumer lists"$'\n'"$(tail -n +2 <<<"$listed")"$'\n'"trevik lists"$'\n'"$from_trevik"
[ "$(tail -n +2 <<<"$listed" | wc -l)" = 6 ] || fail "six slots wanted"
mapfile -t readers < <(tail -n +2 <<<"$listed")
probes=$(consumer probe "${readers[@]}") || fail "the consumer's probes"
index=0
while read -r status protocol; do
  want=$("$trevik" --probe "${readers[index]}" || true)
  [ "$want" = "PCSC_RESULT=$status PROTOCOL=$protocol PAYMENT_AUTHORIZED=0" ] ||
    fail "probe ${readers[index]}: consumer $status $protocol, trevik $want"
  index=$((index + 1))
done <<<"$probes"
grep -qx "0x00000000 2" <<<"$probes" && grep -qx "0x8010000C 0" <<<"$probes" || fail "probes: $probes"
ok "six slots with hostile and non-ASCII names listed and probed exactly as trevik lists and probes them"
for mode in single extract trimmed aot; do
  [ "$(run_mode "$mode" list)" = "$listed" ] || fail "$mode lists"$'\n'"$(run_mode "$mode" list)"
done
ok "the single-file (both), trimmed and NativeAOT programs list the six slots as the framework-dependent one does"

# The example, under .NET and under Mono, through this build's library.
example=$(LD_LIBRARY_PATH=$build/lib dotnet "$work/example/out/SolvaneExample.dll") || fail "the example under .NET"
mono_example=$(LD_LIBRARY_PATH=$build/lib mono "$work/mono/SolvaneExample.exe") || fail "the example under Mono"
[ "$example" = "$mono_example" ] || fail "the example under .NET says"$'\n'"$example"$'\n'"under Mono"$'\n'"$mono_example"
grep -qxF "probe ${names[2]} 00 00: 0x00000000 protocol 2" <<<"$example" && grep -qx "readers 0x00000000 6" <<<"$example" ||
  fail "the example says"$'\n'"$example"
ok "the C# example runs under .NET and under Mono and says the same, the card's probe included"

threads=$(consumer threads 8) || fail "threads: $threads"
ok "$threads"

# No reader, then no service: answers, as trevik says them.
stop_pids "$CARD_PID" "$PCSCD_PID"
start_private_pcscd "$work/empty"
wait_for_output "NO_READERS:" "$trevik" --discover || fail "the empty service never answered"
[ "$(consumer list)" = "status 0x8010002E NoReadersAvailable" ] || fail "no reader: $(consumer list)"
stop_pids "$PCSCD_PID"
discovered=$("$trevik" --discover) && grep -q "^SERVICE_UNAVAILABLE:" <<<"$discovered" ||
  fail "trevik still sees a service"
[ "$(consumer list)" = "status 0x8010001D NoService" ] || fail "no service: $(consumer list)"
[ "$(consumer probe "${names[0]} 00 00")" = "0x8010001D 0" ] || fail "probe without service"
ok "no reader and no service are answers: 0x8010002E and 0x8010001D, as trevik reports them"
echo PASS

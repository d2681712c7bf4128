#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The Solvane NuGet package as a .NET integrator meets it: packed
# (packaging/nuget-package.sh) from this build's native libraries, its
# layout checked, then restored from a folder feed and nothing else into a
# program of the suite's own (consumer/), which runs under .NET against a
# private pcscd in namespaces of this test's own: the rules at their edges,
# readers with hostile and non-ASCII names and a card, many threads at once,
# no reader, no service, each answer the same as trevik's where they meet;
# and a libsolvane.so planted in the current folder and on LD_LIBRARY_PATH
# is never loaded. .NET Framework 4.8 programs built with the SDK get the
# right solvane.dll; the C# example builds and runs with the SDK and Mono.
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
for rid in "${!native[@]}"; do args+=("$rid=${native[$rid]}"); done
"$src/packaging/nuget-package.sh" "$version" "$work/feed" "${args[@]}" >/dev/null || fail "nuget-package.sh"
package=$work/feed/Solvane.$version.nupkg

# Its layout: the managed binding for both frameworks, the .NET Framework
# targets, and in each RID folder that platform's file, byte for byte.
mkdir -p "$work/unpacked"
(cd "$work/unpacked" && unzip -q "$package")
want="README.md Solvane.nuspec [Content_Types].xml _rels/.rels build/net48/Solvane.targets
buildTransitive/net48/Solvane.targets lib/net48/Solvane.dll lib/net48/Solvane.xml lib/net8.0/Solvane.dll
lib/net8.0/Solvane.xml runtimes/linux-arm/native/libsolvane.so runtimes/linux-arm64/native/libsolvane.so
runtimes/linux-x64/native/libsolvane.so runtimes/win-x64/native/solvane.dll runtimes/win-x86/native/solvane.dll"
got=$(cd "$work/unpacked" && find . -type f ! -name '*.psmdcp' | sed 's|^\./||' | LC_ALL=C sort | xargs)
[ "$got" = "$(tr '\n' ' ' <<<"$want" | xargs -n1 | LC_ALL=C sort | xargs)" ] ||
  fail "the package holds: $got"
declare -A machine=([win-x64]="pei-x86-64" [win-x86]="pei-i386" [linux-x64]="ELF64 Advanced Micro Devices X86-64"
  [linux-arm64]="ELF64 AArch64" [linux-arm]="ELF32 ARM")
for rid in "${!native[@]}"; do
  file=$(echo "$work/unpacked/runtimes/$rid/native/"*)
  cmp -s "$file" "${native[$rid]}" || fail "$rid: not the build's own file"
  case $rid in
    win-*) kind=$(objdump -f "$file" | sed -n 's/.*file format //p') ;;
    *) kind="$(readelf -h "$file" | awk -F: '/Class:/ {gsub(/ /, "", $2); c=$2} /Machine:/ {sub(/^ */, "", $2); m=$2} END {print c, m}')" ;;
  esac
  [[ $kind == "${machine[$rid]}"* ]] || fail "$rid: $kind, not ${machine[$rid]}"
done
ok "the package holds the binding, the .NET Framework targets and each platform's own solvane (machine checked)"

# The consumer, restored from the folder feed alone into packages of its own.
mkdir -p "$work/consumer"
cp "$src/tests/dotnet/consumer/Consumer.csproj" "$src/tests/dotnet/consumer/Program.cs" "$work/consumer/"
printf '%s\n' '<?xml version="1.0" encoding="utf-8"?>' '<configuration>' '  <packageSources>' '    <clear />' \
  "    <add key=\"built\" value=\"$work/feed\" />" '  </packageSources>' '</configuration>' >"$work/consumer/nuget.config"
dotnet build "$work/consumer/Consumer.csproj" -c Release -p:SolvaneVersion="$version" \
  --packages "$work/packages" -o "$work/out" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the consumer's build"; }
cmp -s "$work/out/runtimes/linux-x64/native/libsolvane.so" "${native[linux-x64]}" ||
  fail "the consumer's output lacks the package's linux-x64 solvane"
ok "a program restores the package from a folder feed and nothing else, and builds"

# .NET Framework 4.8, built with the SDK: the package's targets put the
# solvane.dll of the program's architecture beside it. Its reference
# assemblies come from the packages the SDK already holds, as a folder feed.
held=$(dotnet nuget locals global-packages --list | sed 's/^global-packages: //')
for case in x86:false:win-x86 x64:false:win-x64 AnyCPU:false:win-x64 AnyCPU:true:win-x86; do
  IFS=: read -r platform prefer rid <<<"$case"
  dir=$work/framework-$platform-$prefer
  mkdir -p "$dir"
  cp "$src/tests/dotnet/framework/Framework.csproj" "$src/tests/dotnet/framework/Program.cs" "$dir/"
  printf '%s\n' '<?xml version="1.0" encoding="utf-8"?>' '<configuration>' '  <packageSources>' '    <clear />' \
    "    <add key=\"built\" value=\"$work/feed\" />" "    <add key=\"held\" value=\"$held\" />" \
    '  </packageSources>' '</configuration>' >"$dir/nuget.config"
  dotnet build "$dir/Framework.csproj" -c Release -p:SolvaneVersion="$version" -p:PlatformTarget="$platform" \
    -p:Prefer32Bit="$prefer" --packages "$dir/packages" -o "$dir/out" >"$dir.log" 2>&1 ||
    { cat "$dir.log"; fail ".NET Framework build, $platform (Prefer32Bit $prefer)"; }
  cmp -s "$dir/out/solvane.dll" "${native[$rid]}" ||
    fail ".NET Framework, $platform (Prefer32Bit $prefer): the program's solvane.dll is not the $rid one"
  [ -f "$dir/out/Solvane.dll" ] || fail ".NET Framework: no Solvane.dll (the binding) beside the program"
done
ok ".NET Framework 4.8 programs get the solvane.dll of their architecture: x86, x64, AnyCPU, AnyCPU with Prefer32Bit"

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

consumer() { (cd "$work/planted" && LD_LIBRARY_PATH=$work/planted dotnet "$work/out/Consumer.dll" "$@"); }
# A libsolvane.so in the current folder and on LD_LIBRARY_PATH that says
# version 99: the binding must load the package's own.
mkdir -p "$work/planted"
printf 'int CA_ABIVersion(void) { return 99; }\n' >"$work/planted/planted.c"
cc -shared -fPIC -o "$work/planted/libsolvane.so" "$work/planted/planted.c"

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
"$trevik" --discover | grep -q "^SERVICE_UNAVAILABLE:" || fail "trevik still sees a service"
[ "$(consumer list)" = "status 0x8010001D NoService" ] || fail "no service: $(consumer list)"
[ "$(consumer probe "${names[0]} 00 00")" = "0x8010001D 0" ] || fail "probe without service"
ok "no reader and no service are answers: 0x8010002E and 0x8010001D, as trevik reports them"
echo PASS

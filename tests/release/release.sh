#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Releases as a maintainer makes them and a deployer checks them. With
# throwaway keys (a test CA's code-signing certificate, an OpenPGP key, a
# time-stamping authority served by tsa.py), script/release runs signed in
# one copy of the sources and unsigned in two others, in different folders:
# the two unsigned releases are the same bytes, and the signed one differs
# from them only by its signatures (each time-stamp answers a fresh nonce, so
# two signed releases cannot be the same bytes). Then, as a deployer:
# sha256sum -c, gpgv with the exported key, osslsigncode verify against the
# CA for every signed file (the MSIs, and trevik.exe, solvane.dll,
# trevik-reading.exe and the PowerShell out of the zips and out of the
# MSIs), each at the release's time and time-stamped; every PE file shipped
# passes the PE check (tests/windows/check_pe.py); the PowerShell holds the
# digest Windows computes; a copy with one byte changed is refused by each;
# the bill of materials names every artefact by its hash, with the runtime
# each holds, and Debian 13's CycloneDX library validates it against the
# format's published schema. A release without settings says in one line
# that it is unsigned. Last, the Debian packages of a 1.0.1 built from a
# fourth copy (script/release NEXT debian-amd64), for the apt repository
# test, and the keys, are left in WORK. The four releases are made at the
# same time, each from its own folder, with the NuGet signer built once for
# all of them; the signed programs are run under Wine by
# Usage: release.sh SOURCE_DIR WORK
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
src=$1 work=$2
use_root root debian13
use_root windows_root windows-build
rm -rf "$work"
mkdir -p "$work"
version=$(sed -n 's/^project(trevik VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
epoch=$("$src/packaging/source-date-epoch.sh")
IFS=. read -r major minor patch <<<"$version"
next=$major.$minor.$((patch + 1))

copy() { "$src/packaging/copy-source.sh" "$@"; }
"$src/tests/release/throwaway_keys.sh" "$work/keys"
on_exit "GNUPGHOME='$work/keys/gnupg' gpgconf --kill gpg-agent 2>/dev/null"
"$src/packaging/sign-nuget.sh" --build-signer "$work/nuget-signer" || fail "building the NuGet signer"
echo "export TREVIK_NUGET_SIGNER=$work/nuget-signer" >>"$work/keys/settings"
# The time-stamping authority, for as long as the test runs.
python3 "$src/tests/release/tsa.py" "$work/keys" "$work/tsa.port" 2>"$work/tsa.log" &
tsa_pid=$!
on_exit "stop_pids $tsa_pid"
# Until it says its port, however loaded the machine, or until it ends.
until [ -s "$work/tsa.port" ]; do
  kill -0 "$tsa_pid" 2>/dev/null || { cat "$work/tsa.log"; fail "the time-stamping authority did not start"; }
  sleep 0.1
done
echo "export TREVIK_SIGN_TIMESTAMP_URL=http://127.0.0.1:$(cat "$work/tsa.port")" >>"$work/keys/settings"
# The package names the repository and commit it is given (no host: a reserved name).
repository=https://git.trevik.invalid/trevik/trevik
commit=$(git -C "$src" rev-parse HEAD 2>/dev/null || printf '%040d' 0)
printf 'export TREVIK_REPOSITORY_URL=%s TREVIK_SOURCE_COMMIT=%s\n' "$repository" "$commit" >>"$work/keys/settings"

copy "$src" "$work/a/trevik"
copy "$src" "$work/second place/source tree"
copy "$src" "$work/third/trevik"
# A newer version of the Debian packages, for the apt repository's upgrade.
copy "$src" "$work/next/trevik"
(
  cd "$work/next/trevik"
  sed -i "s/^project(trevik VERSION $version/project(trevik VERSION $next/" CMakeLists.txt
  { printf 'trevik (%s) unstable; urgency=medium\n\n  * A rebuild, for the upgrade test.\n\n' "$next"
    # Dated a minute ago: apt refuses a repository dated in the future.
    printf ' -- The trevik authors <maintainers@trevik.invalid>  %s\n\n' "$(date -R -u -d "1 minute ago")"
    cat debian/changelog; } >changelog.new && mv changelog.new debian/changelog
  sed -i "0,/^## /s//## $next (rebuild)\n\n- A rebuild, for the upgrade test.\n\n## /" CHANGELOG.md
)
# release NAME TREE [PART...]: script/release from TREE into WORK/release-NAME,
# signed unless UNSIGNED is set, in the background; its log is
# WORK/release-NAME.log. Each release's process is pid_of[NAME], its exit
# code code_of[NAME] once all have ended.
declare -A pid_of code_of
release() {
  local name=$1 tree=$2
  shift 2
  (source "$work/keys/settings" || exit 1
   [ -z "${UNSIGNED:-}" ] || unset TREVIK_SIGN_PKCS12 TREVIK_OPENPGP_KEY
   "$tree/script/release" "$work/release-$name" "$@") >"$work/release-$name.log" 2>&1 &
  pid_of[$name]=$!
}
release a "$work/a/trevik"
# Unsigned, from two folders: the same bytes.
UNSIGNED=1 release b "$work/second place/source tree"
UNSIGNED=1 release unsigned "$work/third/trevik"
# Its build-time tests are those releases a and b run on the same sources.
DEB_BUILD_OPTIONS=nocheck release next "$work/next/trevik" debian-amd64
on_exit "stop_pids ${pid_of[*]}"
for name in "${!pid_of[@]}"; do
  code_of[$name]=0
  wait "${pid_of[$name]}" || code_of[$name]=$?
done
[ "${code_of[a]}" = 0 ] || { tail -n 40 "$work/release-a.log"; fail "script/release in $work/a/trevik"; }
[ "${code_of[b]}" = 0 ] || { tail -n 40 "$work/release-b.log"; fail "script/release in $work/second place/source tree"; }
[ "${code_of[unsigned]}" = 0 ] || { tail -n 40 "$work/release-unsigned.log"; fail "script/release in $work/third/trevik"; }
out=$work/release-a
cmp "$work/release-unsigned/SHA256SUMS" "$work/release-b/SHA256SUMS" ||
  { diff "$work/release-unsigned/SHA256SUMS" "$work/release-b/SHA256SUMS"; fail "two unsigned releases differ"; }
ok "two unsigned releases from two folders: identical SHA256SUMS ($(wc -l <"$out/SHA256SUMS") files)"
# The signed release: the same files, but where a signature goes.
python3 "$src/tests/release/same_but_signatures.py" "$out" "$work/release-unsigned" >"$work/same.log" 2>&1 ||
  { cat "$work/same.log"; fail "the signed release differs from the unsigned one beyond its signatures"; }
ok "the signed release: $(tail -n 1 "$work/same.log")"
grep -q "^release: unsigned" "$work/release-a.log" && fail "a signed release said it was unsigned"

# What a deployer checks: every file's sum, then the sums' signature with
# nothing but the exported key.
for want in "trevik-$version.tar.gz" "trevik-$version-win64.zip" "trevik-$version-win32.zip" \
            "trevik-$version-x64.msi" "trevik-$version-x86.msi" "trevik-$version-linux-x86_64.tar.gz" \
            "trevik-$version-linux-aarch64.tar.gz" "trevik-$version-linux-armhf.tar.gz" \
            "trevik-$version.cdx.json" trevik-archive-keyring.gpg apt/dists/stable/InRelease; do
  grep -qE "  $want\$" "$out/SHA256SUMS" || fail "SHA256SUMS does not list $want"
done
for arch in amd64 arm64 armhf; do
  for p in trevik libsolvane1 libsolvane-dev trevik-monitoring; do
    grep -qE "  apt/pool/main/.*/${p}_${version}_$arch\.deb\$" "$out/SHA256SUMS" ||
      fail "SHA256SUMS does not list ${p}_${version}_$arch.deb"
  done
done
grep -qE "  apt/pool/main/.*/trevik-monitoring-server_${version}_all\.deb\$" "$out/SHA256SUMS" ||
  fail "SHA256SUMS does not list trevik-monitoring-server_${version}_all.deb"
# Each installer's codes, as Windows Installer reads them from the MSI.
codes=$out/trevik-$version-msi-codes.tsv
grep -qE "  trevik-$version-msi-codes\.tsv\$" "$out/SHA256SUMS" || fail "SHA256SUMS does not list the MSI codes"
[ "$(wc -l <"$codes")" = 3 ] || fail "the MSI codes: $(cat "$codes")"
for arch in x64 x86; do
  msi=$out/trevik-$version-$arch.msi
  want=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '
    $1 == "ProductCode" { p = $2 } $1 == "UpgradeCode" { u = $2 } $1 == "ProductVersion" { v = $2 }
    END { print p "\t" u "\t" v }')
  got=$(awk -F'\t' -v f="trevik-$version-$arch.msi" -v a="$arch" '$1 == f && $2 == a { print $3 "\t" $4 "\t" $5 }' "$codes")
  [ "$got" = "$want" ] || fail "the MSI codes for $arch: $got, the MSI says $want"
  [[ $got =~ ^\{[0-9A-F-]{36}\}$'\t'\{[0-9A-F-]{36}\}$'\t'$version$ ]] || fail "the MSI codes for $arch: $got"
done
ok "trevik-$version-msi-codes.tsv: each installer's ProductCode, UpgradeCode and version, as the MSIs hold them"
(cd "$out" && sha256sum --quiet -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS"
gpgv --keyring "$out/trevik-archive-keyring.gpg" "$out/SHA256SUMS.asc" "$out/SHA256SUMS" 2>"$work/gpgv.log" ||
  { cat "$work/gpgv.log"; fail "gpgv SHA256SUMS.asc"; }
ok "sha256sum -c and gpgv with the exported key accept the release"

# Every signed Windows file, as a deployer's tools see it.
mkdir -p "$work/signed"
for system in win64 win32; do
  unzip -q -o -j "$out/trevik-$version-$system.zip" "*/bin/trevik.exe" "*/bin/solvane.dll" \
    "*/bin/trevik-reading.exe" "*/scripts/*.ps1" "*/Modules/Trevik/*" -d "$work/signed/zip-$system"
done
for arch in x64 x86; do
  msiextract -C "$work/signed/msi-$arch" "$out/trevik-$version-$arch.msi" >/dev/null
done
signing_date=$(TZ=GMT date -d "@$epoch" '+%b %e %H:%M:%S %Y GMT' | sed 's/  / /')
# The PowerShell too: a lane locked down with AppLocker or WDAC runs only
# signed scripts in full language.
mapfile -t installed < <(find "$work/signed" -path '*msi-*' \( -name trevik.exe -o -name solvane.dll \
  -o -name trevik-reading.exe -o -name '*.ps1' -o -name '*.psm1' -o -name '*.psd1' \))
signed=("$out/trevik-$version-x64.msi" "$out/trevik-$version-x86.msi"
  "$work"/signed/zip-*/trevik.exe "$work"/signed/zip-*/solvane.dll "$work"/signed/zip-*/trevik-reading.exe
  "$work"/signed/zip-*/*.ps1 "$work"/signed/zip-*/*.psm1 "$work"/signed/zip-*/*.psd1 "${installed[@]}")
[ ${#signed[@]} = 46 ] || fail "found ${#signed[@]} signed files, not 46: ${signed[*]}"
for f in "${signed[@]}"; do
  osslsigncode verify -CAfile "$work/keys/ca.pem" -in "$f" >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log"; fail "osslsigncode verify ${f#"$work"/}"; }
  grep -q "Message digest algorithm *: SHA256" "$work/verify.log" || fail "${f#"$work"/} is not signed with SHA-256"
  grep -qF "Signing time: $signing_date" "$work/verify.log" ||
    fail "${f#"$work"/}: $(grep 'Signing time' "$work/verify.log"), not $signing_date"
  osslsigncode verify -CAfile "$work/keys/ca.pem" -TSA-CAfile "$work/keys/ca.pem" -in "$f" >"$work/verify.log" 2>&1 &&
    grep -q "Timestamp Server Signature verification: ok" "$work/verify.log" ||
    { cat "$work/verify.log"; fail "${f#"$work"/} carries no time-stamp that verifies"; }
done
ok "${#signed[@]} files verify against the test CA, SHA-256, signed at $signing_date, each with a time-stamp that verifies"
# The PowerShell as Windows hashes it (osslsigncode verifies the digest it made itself).
mapfile -t scripts < <(printf '%s\n' "${signed[@]}" | grep -E '\.ps(1|m1|d1)$')
python3 "$src/tests/windows/ps_sip_digest.py" "${scripts[@]}" >"$work/sip.log" ||
  { cat "$work/sip.log"; fail "a shipped PowerShell file's signature is not what Windows computes"; }
ok "${#scripts[@]} signed PowerShell files of the zips and MSIs hold the digest Windows' script SIP computes"

# The NuGet package, as NuGet verifies it: signed by the test certificate
# (trusted here by its fingerprint, its root being the test CA), and refused
# with one byte changed. It holds the release's own native files.
nupkg=$out/Solvane.$version.nupkg
[ -f "$nupkg" ] || fail "no Solvane.$version.nupkg"
fingerprint=$(openssl x509 -in "$work/keys/signing.pem" -noout -fingerprint -sha256 | cut -d= -f2 | tr -d :)
cat >"$work/nuget-trust.config" <<TRUST
<?xml version="1.0" encoding="utf-8"?>
<configuration>
  <config><add key="signatureValidationMode" value="require" /></config>
  <trustedSigners>
    <author name="trevik test"><certificate fingerprint="$fingerprint" hashAlgorithm="SHA256" allowUntrustedRoot="true" /></author>
  </trustedSigners>
</configuration>
TRUST
nuget_verify() { DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 dotnet nuget verify --all "$@" --configfile "$work/nuget-trust.config"; }
# On Linux NuGet trusts a time-stamp only from a root of the SDK's own bundle
# (Microsoft's documented rule): the test authority's is refused there, with
# NU3028, and nothing else may be.
nuget_verify "$nupkg" -v n >"$work/nuget-verify.log" 2>&1 &&
  fail "dotnet nuget verify trusted the test time-stamping authority"
grep -q "^Timestamp: " "$work/nuget-verify.log" || { cat "$work/nuget-verify.log"; fail "the package has no time-stamp"; }
[ "$(grep -E '^(error|warn)' "$work/nuget-verify.log" | grep -oE 'NU[0-9]{4}' | sort -u | xargs)" = "NU3028 NU3042" ] &&
  grep -q "error: NU3028: The author primary signature's timestamping certificate is not trusted" "$work/nuget-verify.log" ||
  { cat "$work/nuget-verify.log"; fail "dotnet nuget verify: more than the test authority's untrusted root"; }
cp "$nupkg" "$work/changed-package.nupkg"
"$src/tests/release/flip_byte.sh" "$work/changed-package.nupkg" 20000
nuget_verify "$work/changed-package.nupkg" >"$work/nuget-verify.log" 2>&1 &&
  fail "dotnet nuget verify accepted the package with one byte changed"
grep -q NU3008 "$work/nuget-verify.log" || { cat "$work/nuget-verify.log"; fail "not refused for its integrity"; }
for pair in win-x64:win64 win-x86:win32; do
  unzip -p "$nupkg" "runtimes/${pair%%:*}/native/solvane.dll" | cmp -s - "$work/signed/zip-${pair#*:}/solvane.dll" ||
    fail "the package's ${pair%%:*} solvane.dll is not the ${pair#*:} zip's signed one"
done
for pair in linux-x64:x86_64 linux-arm64:aarch64 linux-arm:armhf; do
  tarball=trevik-$version-linux-${pair#*:}
  tar -xzOf "$out/$tarball.tar.gz" "$tarball/lib/libsolvane.so.1.0.0" |
    cmp -s - <(unzip -p "$nupkg" "runtimes/${pair%%:*}/native/libsolvane.so") ||
    fail "the package's ${pair%%:*} libsolvane.so is not the ${pair#*:} tarball's"
done
ok "Solvane.$version.nupkg: signed and time-stamped as NuGet verifies it (but for the test authority's root), refused with one byte changed, the release's own native files"
grep -qF "<repository type=\"git\" url=\"$repository\" commit=\"$commit\" />" <(unzip -p "$nupkg" Solvane.nuspec) ||
  fail "the release's nuspec names: $(unzip -p "$nupkg" Solvane.nuspec | grep '<repository')"
grep -qF "release: the .NET binding is public-signed: no strong-name key pair (TREVIK_STRONG_NAME_KEY)" "$work/release-a.log" ||
  fail "the release without a strong-name key does not say its binding is public-signed"
ok "Solvane.$version.nupkg names its repository and commit from the settings; the release says its binding is public-signed"
grep -qF "ProjectUri = '$repository'; LicenseUri = '$repository/blob/HEAD/LICENSE'" \
  <(unzip -p "$out/trevik-$version-win64.zip" "*/Modules/Trevik/Trevik.psd1") ||
  fail "the Trevik module's manifest does not link the repository"

# The Windows layouts: nothing two names differing only by case (one file on Windows).
python3 "$src/tests/lib/case_collisions.py" --zip "$out/trevik-$version-win64.zip" --zip "$out/trevik-$version-win32.zip" \
  --msi "$out/trevik-$version-x64.msi" --msi "$out/trevik-$version-x86.msi" --zip "$nupkg" >"$work/collisions.log" ||
  { cat "$work/collisions.log"; fail "case collisions"; }
ok "the zips, the MSIs' file tables and the NuGet package: no two names that differ only by case"

# Every PE file the zips and the installers ship carries its protections and
# its signature.
for system in win64 win32; do unzip -q "$out/trevik-$version-$system.zip" -d "$work/shipped-$system"; done
mapfile -t shipped < <(find "$work"/shipped-* "$work"/signed/msi-* -type f -exec sh -c \
  'for f; do [ "$(head -c 2 "$f")" = MZ ] && echo "$f"; done' sh {} + | sort)
[ ${#shipped[@]} = 12 ] || fail "found ${#shipped[@]} PE files in the zips and installers, not 12: ${shipped[*]}"
/usr/bin/python3 "$src/tests/windows/check_pe.py" --signed "${shipped[@]}" >"$work/pe.log" ||
  { cat "$work/pe.log"; fail "the PE check of the shipped binaries"; }
ok "${#shipped[@]} shipped PE files pass the PE check (ASLR, DEP, W^X, load flags, Control Flow Guard, stack guard, signature)"

# One byte changed: in the code of a signed program, in the cabinet of a
# signed installer, in a file that SHA256SUMS lists, in SHA256SUMS itself.
flip() { "$src/tests/release/flip_byte.sh" "$@"; }
mkdir -p "$work/changed"
cp "$work/signed/zip-win64/trevik.exe" "$out/trevik-$version-x86.msi" "$work/changed/"
flip "$work/changed/trevik.exe" 4096
cabinet=$(grep -obUaP 'MSCF\x00\x00\x00\x00' "$work/changed/trevik-$version-x86.msi" | sed -n '1s/:.*//p')
[ -n "$cabinet" ] || fail "no cabinet found in the MSI"
flip "$work/changed/trevik-$version-x86.msi" $((cabinet + 100))
cp "$work/signed/zip-win64/Detect-TrevikLane.ps1" "$work/changed/"
flip "$work/changed/Detect-TrevikLane.ps1" 700
for f in trevik.exe "trevik-$version-x86.msi" Detect-TrevikLane.ps1; do
  if osslsigncode verify -CAfile "$work/keys/ca.pem" -in "$work/changed/$f" >"$work/verify.log" 2>&1; then
    fail "osslsigncode verify accepted $f with one byte changed"
  fi
done
cp -r "$out" "$work/changed/release"
flip "$work/changed/release/trevik-$version-linux-armhf.tar.gz" 1000
(cd "$work/changed/release" && sha256sum --quiet -c SHA256SUMS >/dev/null 2>&1) &&
  fail "sha256sum -c accepted an archive with one byte changed"
cp "$out/SHA256SUMS" "$work/changed/release/SHA256SUMS"
flip "$work/changed/release/SHA256SUMS" 10
gpgv --keyring "$out/trevik-archive-keyring.gpg" "$work/changed/release/SHA256SUMS.asc" \
  "$work/changed/release/SHA256SUMS" 2>/dev/null && fail "gpgv accepted SHA256SUMS with one byte changed"
ok "one byte changed is refused by osslsigncode (a program, an installer, a script), sha256sum -c and gpgv"

# The bill of materials: what it says, then the schema.
python3 "$src/tests/release/check_sbom.py" "$out" "$version" "$windows_root" || fail "the bill of materials"
validate() {
  cp "$1" "$2" "$TREVIK_ROOT/tmp/"
  in_root python3 /tmp/validate_cyclonedx.py "/tmp/$(basename "$1")"
}
export -f validate
with_root "$root" validate "$out/trevik-$version.cdx.json" "$src/tests/release/validate_cyclonedx.py" ||
  fail "the bill of materials does not validate"

# Unsigned: said in one line, and nothing signed is left behind.
[ "$(grep -c "^release: unsigned" "$work/release-unsigned.log")" = 1 ] ||
  fail "an unsigned release said:\n$(cat "$work/release-unsigned.log")"
[ ! -e "$work/release-unsigned/SHA256SUMS.asc" ] || fail "an unsigned release has SHA256SUMS.asc"
osslsigncode verify -in "$work/release-unsigned/trevik-$version-x64.msi" >/dev/null 2>&1 && fail "an unsigned release signed its MSI"
ok "without the settings: $(grep "^release: unsigned" "$work/release-unsigned.log")"

[ "${code_of[next]}" = 0 ] || { tail -n 40 "$work/release-next.log"; fail "script/release of $next"; }
ls "$work/release-next/apt/pool/main/t/trevik/trevik_${next}_amd64.deb" >/dev/null || fail "no trevik $next"
ok "$next built for the upgrade"
echo PASS

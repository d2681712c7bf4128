#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# A bad build of the next release, as a rollout might meet one: its
# libsolvane1, trevik and trevik-monitoring repacked under a higher version
# (VERSION+KIND1), with either a trevik that dies of a segmentation fault
# (segfault) or a library the loader cannot load (unloadable), in an apt
# repository signed by a throwaway key of its own (OUT/apt, and its keyring
# OUT/keyring.gpg), as a release publishes one.
# Usage: broken_build.sh KIND NEXT_RELEASE_DIR OUT
set -euo pipefail
kind=$1 release=$(realpath "$2") out=$(realpath -m "$3")
pool=$release/apt/pool/main/t/trevik
next=$(grep -m1 -oP '(?<=^Version: )\S+' "$release/apt/dists/stable/main/binary-amd64/Packages")
version=$next+${kind}1
rm -rf "$out"
mkdir -p "$out/debs" "$out/unpacked" "$out/apt/conf"
for package in libsolvane1 trevik trevik-monitoring; do
  dir=$out/unpacked/$package
  dpkg-deb -R "$pool/${package}_${next}_amd64.deb" "$dir"
  sed -i -e "s/^Version: .*/Version: $version/" -e "s/(= $next)/(= $version)/g" -e "s/(>= $next)/(>= $version)/g" \
    "$dir/DEBIAN/control"
done
case $kind in
  segfault)
    printf 'int main(void) { volatile int *nowhere = 0; return *nowhere; }\n' |
      gcc -x c -O0 -o "$out/unpacked/trevik/usr/bin/trevik" - ;;
  unloadable)
    library=$(find "$out/unpacked/libsolvane1/usr/lib" -name 'libsolvane.so.1.*' -type f)
    : >"$library" ;;
  *) echo "broken_build.sh: no kind $kind" >&2; exit 2 ;;
esac
for package in libsolvane1 trevik trevik-monitoring; do
  dpkg-deb --root-owner-group -b "$out/unpacked/$package" "$out/debs/${package}_${version}_amd64.deb" >/dev/null
done

export GNUPGHOME=$out/gnupg
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key "bad build $kind <bad-$kind@trevik.invalid>" ed25519 sign never 2>/dev/null
key=$(gpg --batch --with-colons --list-secret-keys 2>/dev/null | awk -F: '$1 == "fpr" && !found {print $10; found = 1}')
gpg --batch --export "$key" >"$out/keyring.gpg"
printf 'Codename: stable\nSuite: stable\nArchitectures: amd64\nComponents: main\nSignWith: %s\n' "$key" \
  >"$out/apt/conf/distributions"
reprepro --silent --basedir "$out/apt" includedeb stable "$out"/debs/*.deb
gpgconf --kill gpg-agent
echo "$version"

#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The release's Debian packages (libsolvane1, trevik, trevik-monitoring) as
# piuparts judges them, on Debian 12 and on Debian 13: installed and purged
# leaving nothing, and installed from the release's own apt repository at
# this version, upgraded to the next (the 1.0.1 the release test builds) and
# purged. piuparts is Debian 13's, from the kept piuparts root (through a
# throwaway overlay); it makes its chroots from Debian's archive.
# Usage: piuparts.sh RELEASE_DIR NEXT_RELEASE_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
needs_root "piuparts makes chroots"
release=$(realpath "$1") next=$(realpath "$2")
use_root root piuparts
work_dir work piuparts
mirror=$(debian_mirror)
[ -n "$mirror" ] || fail "no Debian mirror in this machine's apt sources"
packages=(libsolvane1 trevik trevik-monitoring)
old=$(dpkg-deb -f "$release/apt/pool/main/t/trevik/trevik_"*_amd64.deb Version)
new=$(dpkg-deb -f "$next/apt/pool/main/t/trevik/trevik_"*_amd64.deb Version)
[ -n "$old" ] && [ -n "$new" ] && [ "$old" != "$new" ] || fail "no two versions to upgrade between: '$old', '$new'"

judge() {  # DIST RELEASE_DIR NEXT_RELEASE_DIR MIRROR LOG PACKAGES...
  set -euo pipefail
  local dist=$1 release=$2 next=$3 mirror=$4 log=$5
  shift 5
  mkdir -p "$TREVIK_ROOT/tmp/old" "$TREVIK_ROOT/tmp/new"
  cp -r "$release/apt" "$release/trevik-archive-keyring.gpg" "$TREVIK_ROOT/tmp/old/"
  local debs=() p deb
  for p in "$@"; do
    for deb in "$next/apt/pool/main/t/trevik/${p}_"*_amd64.deb; do
      cp "$deb" "$TREVIK_ROOT/tmp/new/"
      debs+=("/tmp/new/${deb##*/}")
    done
  done
  in_root piuparts -d "$dist" -m "$mirror" --bindmount=/tmp/old \
    --extra-repo="deb [signed-by=/tmp/old/trevik-archive-keyring.gpg] file:///tmp/old/apt stable main" \
    "${debs[@]}" >"$log" 2>&1
}
export -f judge
for dist in bookworm trixie; do
  log=$work/$dist.log
  with_root --overlay "$work/$dist-view" "$root" judge "$dist" "$release" "$next" "$mirror" "$log" "${packages[@]}" ||
    { tail -n 40 "$log"; fail "piuparts on $dist"; }
  for line in "INFO: PASS: Installation and purging test." "INFO: PASS: Installation, upgrade and purging tests." \
      "INFO: PASS: All tests."; do
    grep -qF "$line" "$log" || { tail -n 40 "$log"; fail "piuparts on $dist did not say: $line"; }
  done
  for p in "${packages[@]}"; do
    # dpkg names a library of a multi-arch package with its architecture.
    grep -qE "Unpacking $p(:amd64)? \\($new\\) over \\($old\\)" "$log" || { tail -n 40 "$log"; fail "piuparts on $dist did not upgrade $p from $old to $new"; }
  done
  ok "piuparts on $dist: $(xargs <<<"${packages[*]}") installed and purged; $old upgraded to $new and purged"
done

#!/usr/bin/env bash
# Builds (or reuses) a minimal Debian 13 root holding Wine 10, pcscd and the
# vpcd virtual reader driver: Debian 12's Wine has only a stub winscard.dll,
# Wine 10 implements it over pcsc-lite, and Wine's client must talk to a
# pcscd of the same pcsc-lite release.
#
# Usage: make_debian13_root.sh DIR
# Prints DIR's state; exits non-zero when the root cannot be had.
set -euo pipefail
dir=${1:?usage: make_debian13_root.sh DIR}
stamp="$dir/.trevik-root-complete"

# What the suite runs from the root.
needed=(usr/sbin/pcscd usr/lib/pcsc/drivers/serial/libifdvpcd.so usr/lib/wine/wine64 usr/lib/wine/wineserver64)
complete() {
  local f ok=0
  for f in "${needed[@]}"; do
    [ -e "$dir/$f" ] || { [ "${1:-}" = quiet ] || echo "debian13 root: missing /$f" >&2; ok=1; }
  done
  return $ok
}

if [ -f "$stamp" ] && complete quiet; then
  echo "debian13 root: reusing $dir"
  exit 0
fi

# The mirror this machine's own apt sources name (first main Debian URI).
mirror=$(set +o pipefail; grep -h -E '^(URIs:|deb )' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null |
  grep -v -E 'security|cloud|nodesource' |
  sed -E 's/^URIs:[[:space:]]*//; s/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?//' |
  awk '{print $1; exit}' || true)
if [ -z "$mirror" ]; then
  echo "debian13 root: no Debian mirror found in the apt sources" >&2
  exit 1
fi

rm -rf "$dir"
mkdir -p "$dir"
echo "debian13 root: building in $dir (a few minutes)"
log="$dir.debootstrap.log"
# debootstrap reports a failure configuring polkitd (no logind in a chroot);
# the packages this suite needs are unpacked and configured all the same, so
# success is judged by the binaries below, not by debootstrap's exit status.
debootstrap --variant=minbase --include=wine64,pcscd,vsmartcard-vpcd \
  trixie "$dir" "$mirror" >"$log" 2>&1 || true

if ! complete; then
  echo "debian13 root: incomplete; debootstrap said:" >&2
  tail -n 30 "$log" >&2
  exit 1
fi
touch "$stamp"
echo "debian13 root: ready"

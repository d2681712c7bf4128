#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# A release's apt repository as a Linux fleet uses it, served from a file:
# source, to a clean Debian 12 root (mmdebstrap, made once under
# /var/cache/trevik, holding pcscd, the vpcd driver and Python for the
# service test) and to the Debian 13 root, each seen through a throwaway
# overlay so that the kept root stays as it was: the source line of
# docs/fleet.md with signed-by the exported key, apt-get install trevik,
# the installed trevik's --self-test and the packaged service test (trevik
# --discover and --probe against a private pcscd with a virtual reader and
# card), apt-get upgrade to the next version's repository, removal; then a
# repository with one byte changed, in its signed index (on a host that has
# the repository: the previous index kept, --error-on=any fails; on one that
# has not: nothing to install) or in a package, is refused by apt.
# Usage: apt_repository.sh SOURCE_DIR RELEASE_DIR NEXT_RELEASE_DIR DEBIAN12_ROOT DEBIAN13_ROOT
set -euo pipefail
src=$1 release=$2 next_release=$3 root12=$4 root13=$5
fail() { echo "FAIL: $*"; exit 1; }
[ "$(id -u)" = 0 ] || fail "needs root: it mounts and changes root"
[ -f "$root13/.trevik-root-complete" ] || fail "no Debian 13 root at $root13"
for r in "$release" "$next_release"; do [ -f "$r/apt/dists/stable/InRelease" ] || fail "no signed apt repository in $r"; done
work=$(mktemp -d /tmp/trevik-apt-XXXXXX)
trap 'rm -rf "$work"' EXIT
version=$(grep -m1 -oP '(?<=^Version: )\S+' "$release/apt/dists/stable/main/binary-amd64/Packages")
next=$(grep -m1 -oP '(?<=^Version: )\S+' "$next_release/apt/dists/stable/main/binary-amd64/Packages")

# The Debian 12 root, made once and kept.
packages12=(pcscd vsmartcard-vpcd python3 iproute2 mount)
if [ "$(cat "$root12/.trevik-apt-root" 2>/dev/null)" != "${packages12[*]}" ]; then
  mirror=$("$src/tests/packaging/debian_mirror.sh")
  [ -n "$mirror" ] || fail "no Debian mirror in the apt sources"
  rm -rf "$root12"
  mkdir -p "$(dirname "$root12")"
  mmdebstrap --variant=apt --skip=output/mknod --include="$(IFS=,; echo "${packages12[*]}")" \
    bookworm "$root12" "$mirror" >"$work/mmdebstrap.log" 2>&1 ||
    { tail -n 30 "$work/mmdebstrap.log"; fail "mmdebstrap"; }
  echo "${packages12[*]}" >"$root12/.trevik-apt-root"
fi

# A repository with one byte changed: in the signed index, in a package.
mkdir "$work/bad-index" "$work/bad-package"
cp -r "$next_release/apt" "$work/bad-index/apt"
offset=$(grep -bo '^Label: trevik' "$work/bad-index/apt/dists/stable/InRelease" | cut -d: -f1)
"$src/tests/packaging/flip_byte.sh" "$work/bad-index/apt/dists/stable/InRelease" $((offset + 8))
cp -r "$next_release/apt" "$work/bad-package/apt"
"$src/tests/packaging/flip_byte.sh" "$(find "$work/bad-package/apt/pool" -name "trevik_${next}_amd64.deb")" 2000
mkdir -p "$work/tests"
cp "$src/debian/tests/service" "$src/debian/tests/virtual-card" "$work/tests/"
chmod -R a+rX "$work"

# Inside a root's overlay, in namespaces of its own: the steps, in order.
inside() {
  local root=$1 name=$2
  unshare --mount --propagation private bash -s -- "$root" "$work" "$name" "$release" "$next_release" \
    "$version" "$next" <<'STEPS'
set -euo pipefail
root=$1 work=$2 name=$3 release=$4 next_release=$5 version=$6 next=$7
fail() { echo "FAIL: $name: $*"; exit 1; }
view=$work/$name
mkdir -p "$view/upper" "$view/work" "$view/merged"
mount -t overlay overlay -o "lowerdir=$root,upperdir=$view/upper,workdir=$view/work" "$view/merged"
r=$view/merged
mount --rbind /proc "$r/proc"
mount --rbind /dev "$r/dev"
mount -t tmpfs tmpfs "$r/tmp"
mkdir -p "$r/srv/trevik" "$r/run/pcscd" "$r/tmp/tests"
cp "$work"/tests/* "$r/tmp/tests/"
serve() { umount "$r/srv/trevik" 2>/dev/null || true; mount --bind -o ro "$1" "$r/srv/trevik"; }
in_root() { chroot "$r" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
apt_quiet() { in_root apt-get -q -y -o APT::Sandbox::User=root "$@" >"$view/apt.log" 2>&1; }
installed() { in_root dpkg-query -W -f='${Version}' "$1" 2>/dev/null || true; }
pass="PASS: 25 transitions, invalid states/events, amount boundaries, ABI and diagnostic argument guards. No payment made."

# Only the release's repository: the Debian archive is not needed, since
# everything trevik depends on is in the root already.
rm -f "$r"/etc/apt/sources.list "$r"/etc/apt/sources.list.d/*
install -m 0644 "$release/trevik-archive-keyring.gpg" "$r/usr/share/keyrings/trevik-archive-keyring.gpg"
echo "deb [signed-by=/usr/share/keyrings/trevik-archive-keyring.gpg] file:/srv/trevik/apt stable main" \
  >"$r/etc/apt/sources.list.d/trevik.list"
serve "$release"
apt_quiet update || { cat "$view/apt.log"; fail "apt-get update"; }
apt_quiet install trevik || { cat "$view/apt.log"; fail "apt-get install trevik"; }
[ "$(installed trevik)" = "$version" ] && [ "$(installed libsolvane1)" = "$version" ] ||
  fail "installed: trevik $(installed trevik), libsolvane1 $(installed libsolvane1)"
[ "$(in_root trevik --self-test)" = "$pass" ] || fail "trevik --self-test"
echo "ok: $name: apt-get install trevik: $version, with libsolvane1; --self-test passes"
apt_quiet install libsolvane-dev || { cat "$view/apt.log"; fail "apt-get install libsolvane-dev"; }
in_root /tmp/tests/service >"$view/service.log" 2>&1 || { cat "$view/service.log"; fail "the service test"; }
echo "ok: $name: trevik --discover and --probe against a private pcscd ($(grep -c '^ok:' "$view/service.log") checks)"

serve "$next_release"
apt_quiet update || { cat "$view/apt.log"; fail "apt-get update to $next"; }
apt_quiet upgrade || { cat "$view/apt.log"; fail "apt-get upgrade"; }
for p in trevik libsolvane1 libsolvane-dev; do
  [ "$(installed "$p")" = "$next" ] || fail "after apt-get upgrade, $p is $(installed "$p")"
done
[ "$(in_root trevik --self-test)" = "$pass" ] || fail "trevik --self-test after the upgrade"
echo "ok: $name: apt-get upgrade: $version -> $next"

apt_quiet purge trevik libsolvane-dev libsolvane1 || { cat "$view/apt.log"; fail "apt-get purge"; }
[ -z "$(installed trevik)$(installed libsolvane1)" ] && [ ! -e "$r/usr/bin/trevik" ] ||
  fail "left after removal: $(installed trevik) $(ls "$r/usr/bin/trevik" 2>&1)"
echo "ok: $name: removed, nothing left"

# A host that has the repository: the changed index is not taken, the
# previous one is kept, and --error-on=any turns the warning into a failure.
serve "$work/bad-index"
if apt_quiet update --error-on=any; then fail "apt-get update --error-on=any took a changed index"; fi
grep -q "The repository is not updated and the previous index files will be used" "$view/apt.log" ||
  { cat "$view/apt.log"; fail "apt kept no previous index"; }
# A host that has not seen the repository yet: nothing of it is taken.
rm -rf "$r"/var/lib/apt/lists/*
if apt_quiet update; then fail "apt-get update took an index with one byte changed"; fi
# gpgv (Debian 12) and sqv (Debian 13) say it their own way.
refused=$(grep -m1 -o -E "BADSIG|Message has been manipulated" "$view/apt.log") ||
  { cat "$view/apt.log"; fail "no bad signature reported"; }
if apt_quiet install trevik; then fail "trevik installed from an index with one byte changed"; fi
grep -q "Unable to locate package trevik" "$view/apt.log" || { cat "$view/apt.log"; fail "apt-get install trevik"; }
echo "ok: $name: an index with one byte changed: $refused, apt-get update fails, trevik cannot be found"

serve "$work/bad-package"
apt_quiet update || { cat "$view/apt.log"; fail "apt-get update, a package changed"; }
if apt_quiet install trevik; then fail "apt-get installed a package with one byte changed"; fi
grep -q "Hash Sum mismatch" "$view/apt.log" || { cat "$view/apt.log"; fail "no hash mismatch reported"; }
[ -z "$(installed trevik)" ] || fail "trevik was installed from a changed package"
echo "ok: $name: a package with one byte changed: Hash Sum mismatch, nothing installed"
STEPS
}

inside "$root12" debian12
inside "$root13" debian13
echo PASS

#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# A release's apt repository as a Linux fleet uses it, served from a file:
# source, to a Debian 12 host and to the Debian 13 root (the kept roots, each
# seen through a throwaway overlay so that it stays as it was): the source
# docs/fleet.md's blocks as written: the install block (the key in
# /etc/apt/keyrings, a deb822 source, apt-get install -y trevik), the
# installed trevik's --self-test and the packaged service test (trevik
# --discover and --probe against a private pcscd with a virtual reader and
# card), trevik-monitoring, the upgrade block (trevik alone) to the next
# version's repository, the remove block; and a repository with one byte
# changed, in its signed index (on a host that has the repository: the
# previous index kept, --error-on=any fails; on a new host the install block
# fails) or in a package, is refused by apt; trevik-monitoring-server alone,
# as a monitoring server takes it.
# Usage: apt_repository.sh RELEASE_DIR NEXT_RELEASE_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
release=$1 next_release=$2
src=$TREVIK_SOURCE_DIR
needs_root "it mounts overlays and changes root"
use_root root12 bookworm
use_root root13 debian13
for r in "$release" "$next_release"; do [ -f "$r/apt/dists/stable/InRelease" ] || fail "no signed apt repository in $r"; done
work_dir work apt
version=$(grep -m1 -oP '(?<=^Version: )\S+' "$release/apt/dists/stable/main/binary-amd64/Packages")
next=$(grep -m1 -oP '(?<=^Version: )\S+' "$next_release/apt/dists/stable/main/binary-amd64/Packages")

# A repository with one byte changed: in the signed index, in a package.
mkdir "$work/bad-index" "$work/bad-package"
cp -r "$next_release/apt" "$work/bad-index/apt"
offset=$(grep -bo '^Label: trevik' "$work/bad-index/apt/dists/stable/InRelease" | cut -d: -f1)
"$src/tests/release/flip_byte.sh" "$work/bad-index/apt/dists/stable/InRelease" $((offset + 8))
cp -r "$next_release/apt" "$work/bad-package/apt"
"$src/tests/release/flip_byte.sh" "$(find "$work/bad-package/apt/pool" -name "trevik_${next}_amd64.deb")" 2000
mkdir -p "$work/tests"
cp "$src/debian/tests/service" "$src/debian/tests/virtual-card" "$work/tests/"
chmod -R a+rX "$work"

# The guide's blocks, as written (docs/fleet.md, "<!-- fleet-test: NAME -->"
# before each), with the repository's address pointed at the copy served here.
mkdir -p "$work/docs"
for block in install upgrade remove; do
  guide_block "$src/docs/fleet.md" "$block" |
    sed 's|https://downloads.example.org/trevik/apt|file:/srv/trevik/apt|' >"$work/docs/$block.sh"
  [ -s "$work/docs/$block.sh" ] || fail "docs/fleet.md has no $block block"
done
grep -q '^apt-get update && apt-get install -y trevik$' "$work/docs/install.sh" || fail "the install block: $(cat "$work/docs/install.sh")"
cp "$release/trevik-archive-keyring.gpg" "$work/docs/"
chmod -R a+rX "$work"

# On a host seen through an overlay of a kept root: the steps, in order.
lane_steps() {
  set -euo pipefail
  local work=$1 name=$2 release=$3 next_release=$4 version=$5 next=$6
  fail() { echo "FAIL: $name: $*"; exit 1; }
  local view=$work/$name r=$TREVIK_ROOT
  mkdir -p "$r/srv/trevik" "$r/run/pcscd" "$r/tmp/tests" "$r/tmp/docs"
  cp "$work"/tests/* "$r/tmp/tests/"
  cp "$work"/docs/* "$r/tmp/docs/"
  serve() { umount "$r/srv/trevik" 2>/dev/null || true; mount --bind -o ro "$1" "$r/srv/trevik"; }
  apt_quiet() { in_root apt-get -q -y "$@" >"$view/apt.log" 2>&1; }
  # A block of the guide, as root in the docs folder (where the key lies).
  guide() { in_root sh -ec "cd /tmp/docs && . ./$1.sh" >"$view/$1.log" 2>&1; }
  installed() { in_root dpkg-query -W -f='${Version}' "$1" 2>/dev/null || true; }

  # Only the release's repository: the Debian archive is not needed, since
  # everything trevik depends on is in the root already. apt's download
  # sandbox user cannot read the test's folders; a lane's https source needs
  # no such setting.
  rm -f "$r"/etc/apt/sources.list "$r"/etc/apt/sources.list.d/*
  echo 'APT::Sandbox::User "root";' >"$r/etc/apt/apt.conf.d/99trevik-test"
  serve "$release"
  guide install || { cat "$view/install.log"; fail "the guide's install block"; }
  [ "$(installed trevik)" = "$version" ] && [ "$(installed libsolvane1)" = "$version" ] ||
    fail "installed: trevik $(installed trevik), libsolvane1 $(installed libsolvane1)"
  [ -f "$r/etc/apt/keyrings/trevik-archive-keyring.gpg" ] && [ -f "$r/etc/apt/sources.list.d/trevik.sources" ] ||
    fail "no key in /etc/apt/keyrings or no trevik.sources"
  [ "$(in_root trevik --self-test)" = "$EXPECTED_SELF_TEST_PASS" ] || fail "trevik --self-test"
  ok "$name: the guide's install block: trevik $version, with libsolvane1; --self-test passes"
  apt_quiet install libsolvane-dev || { cat "$view/apt.log"; fail "apt-get install libsolvane-dev"; }
  in_root /tmp/tests/service >"$view/service.log" 2>&1 || { cat "$view/service.log"; fail "the service test"; }
  ok "$name: trevik --discover and --probe against a private pcscd ($(grep -c '^ok:' "$view/service.log") checks)"
  # The monitoring package, run as the engines run it: no PC/SC service here.
  apt_quiet install trevik-monitoring || { cat "$view/apt.log"; fail "apt-get install trevik-monitoring"; }
  local check rc=0
  check=$(in_root /usr/lib/nagios/plugins/check_trevik) || rc=$?
  [ "$rc" = 2 ] && [[ $check == "TREVIK CRITICAL - PC/SC service unavailable | "* ]] ||
    fail "check_trevik without a service: exit $rc: $check"
  in_root trevik-reading textfile --output /tmp/trevik.prom || fail "trevik-reading textfile"
  grep -qxF "trevik_info{path=\"/usr/bin/trevik\",version=\"$version\",collector_version=\"$version\"} 1" \
    "$r/tmp/trevik.prom" || { cat "$r/tmp/trevik.prom"; fail "the collector's trevik_info"; }
  ok "$name: apt-get install trevik-monitoring: check_trevik says CRITICAL, the collector names trevik $version"

  # The guide's upgrade of trevik alone, on a lane without the development
  # package: trevik and its library move, and with them (apt upgrades the
  # installed packages of one source together) trevik-monitoring.
  apt_quiet purge libsolvane-dev || { cat "$view/apt.log"; fail "apt-get purge libsolvane-dev"; }
  serve "$next_release"
  guide upgrade || { cat "$view/upgrade.log"; fail "the guide's upgrade block"; }
  [ "$(installed trevik)" = "$next" ] && [ "$(installed libsolvane1)" = "$next" ] &&
    [ "$(installed trevik-monitoring)" = "$next" ] && [ -z "$(installed libsolvane-dev)" ] ||
    fail "after the upgrade: trevik $(installed trevik), libsolvane1 $(installed libsolvane1), trevik-monitoring $(installed trevik-monitoring), libsolvane-dev $(installed libsolvane-dev)"
  [ "$(in_root trevik --self-test)" = "$EXPECTED_SELF_TEST_PASS" ] || fail "trevik --self-test after the upgrade"
  ok "$name: the guide's upgrade block: trevik, libsolvane1 and trevik-monitoring $version -> $next, nothing installed anew"

  # A host that has the repository: the changed index is not taken, the
  # previous one is kept, and --error-on=any turns the warning into a failure.
  serve "$work/bad-index"
  if apt_quiet update --error-on=any; then fail "apt-get update --error-on=any took a changed index"; fi
  grep -q "The repository is not updated and the previous index files will be used" "$view/apt.log" ||
    { cat "$view/apt.log"; fail "apt kept no previous index"; }
  ok "$name: an index with one byte changed on a host that has the repository: previous index kept, --error-on=any fails"

  serve "$next_release"
  guide remove || { cat "$view/remove.log"; fail "the guide's remove block"; }
  [ -z "$(installed trevik)$(installed libsolvane1)$(installed trevik-monitoring)" ] &&
    [ ! -e "$r/usr/bin/trevik" ] && [ ! -e "$r/etc/nagios-plugins/config/trevik.cfg" ] &&
    [ ! -e "$r/etc/apt/sources.list.d/trevik.sources" ] && [ ! -e "$r/etc/apt/keyrings/trevik-archive-keyring.gpg" ] ||
    fail "left after the guide's remove block: $(installed trevik) $(ls "$r/usr/bin/trevik" "$r/etc/apt/sources.list.d" 2>&1)"
  ok "$name: the guide's remove block: packages, source and key gone"

  # A host that has not seen the repository yet: the guide's install block
  # against a changed index fails at apt-get update, and installs nothing.
  serve "$work/bad-index"
  if guide install; then fail "the guide's install block succeeded against a changed index"; fi
  # gpgv (Debian 12) and sqv (Debian 13) say it their own way.
  local refused
  refused=$(grep -m1 -o -E "BADSIG|Message has been manipulated" "$view/install.log") ||
    { cat "$view/install.log"; fail "no bad signature reported"; }
  [ -z "$(installed trevik)" ] || fail "trevik installed from an index with one byte changed"
  ok "$name: an index with one byte changed on a new host: $refused, the install block fails, nothing installed"

  serve "$work/bad-package"
  apt_quiet update || { cat "$view/apt.log"; fail "apt-get update, a package changed"; }
  if apt_quiet install trevik; then fail "apt-get installed a package with one byte changed"; fi
  grep -q "Hash Sum mismatch" "$view/apt.log" || { cat "$view/apt.log"; fail "no hash mismatch reported"; }
  [ -z "$(installed trevik)" ] || fail "trevik was installed from a changed package"
  ok "$name: a package with one byte changed: Hash Sum mismatch, nothing installed"

  # A monitoring server takes the rules and definitions alone: no trevik, no
  # library, no PC/SC service, no collector.
  serve "$next_release"
  apt_quiet update || { cat "$view/apt.log"; fail "apt-get update"; }
  apt_quiet install trevik-monitoring-server || { cat "$view/apt.log"; fail "apt-get install trevik-monitoring-server"; }
  [ "$(installed trevik-monitoring-server)" = "$next" ] || fail "trevik-monitoring-server not installed"
  local set_up
  set_up=$(grep -oE '^Setting up [^ ]+' "$view/apt.log" | cut -d' ' -f3 | xargs)
  [ "$set_up" = trevik-monitoring-server ] && [ -z "$(installed trevik)$(installed libsolvane1)" ] &&
    [ ! -e "$r/usr/bin/trevik-reading" ] || fail "trevik-monitoring-server brought along: $set_up"
  local f
  # The rules made with an operator's settings, on the server as installed.
  printf 'runbook_base = https://wiki.example.org/fleet.md\n' >"$r/tmp/rules.conf"
  in_root /usr/share/trevik-monitoring/prometheus/trevik-rules --settings /tmp/rules.conf --output /tmp/trevik.rules.yml ||
    fail "trevik-rules on the server"
  grep -qF "'https://wiki.example.org/fleet.md#trevikfleetproblem'" "$r/tmp/trevik.rules.yml" ||
    fail "trevik-rules on the server did not apply the settings"
  for f in /usr/share/trevik-monitoring/prometheus/trevik.rules.yml \
      /usr/share/trevik-monitoring/prometheus/alertmanager.example.yml \
      /usr/share/trevik-monitoring/icinga2/trevik.conf /etc/nagios-plugins/config/trevik.cfg; do
    [ -f "$r$f" ] || fail "trevik-monitoring-server lacks $f"
  done
  ok "$name: apt-get install trevik-monitoring-server: the server's files, and nothing of a lane"
}
export -f lane_steps


for host in "debian12:$root12" "debian13:$root13"; do
  with_root --overlay "$work/${host%%:*}" "${host#*:}" lane_steps "$work" "${host%%:*}" "$release" \
    "$next_release" "$version" "$next"
done
echo PASS

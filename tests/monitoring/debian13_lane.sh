#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# A Debian 13 lane as it ships, booted: a throwaway overlay of the lane13
# root runs its own systemd, which starts dbus, polkitd and pcscd (by its
# socket, with vpcd's two virtual readers) from their own units, polkit
# asked by pcscd as Debian 13 ships it. The release's packages go in with
# apt, as an operator installs them on a running lane; then:
#   - systemd-analyze verifies the collector's units and rates the
#     service's exposure, which must stay low;
#   - the timer the package enabled runs the collector as root, in its
#     sandbox, and the text file it writes holds the readers;
#   - check_trevik as nagios (the account NRPE and the Icinga agent run it
#     as) is served through the package's polkit rule, and refused again,
#     CRITICAL, once the rule is gone; a probe as nagios stays refused (the
#     rule grants listing readers, never a card); a plain account is refused
#     with the answer the manual names;
#   - the Ansible role's reading module over ssh: with become served, without
#     it refused;
#   - purged with apt: nothing of trevik left in the textfile folder.
# Usage: debian13_lane.sh RELEASE_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
needs_root "it mounts overlays, makes namespaces and boots systemd"
if [ "${TREVIK_LANE_NS:-}" != 1 ]; then
  exec unshare --mount --propagation private env TREVIK_LANE_NS=1 bash "$0" "$@"
fi
. "$TREVIK_TESTS_DIR/lib/boot.sh"
release=$(realpath "$1")
src=$TREVIK_SOURCE_DIR
use_root root lane13
work_dir work debian13-lane
pool=$release/apt/pool/main/t/trevik
rule=/usr/share/polkit-1/rules.d/60-trevik-monitoring.rules
service=trevik-textfile-collector.service
timer=trevik-textfile-collector.timer
prom=/var/lib/prometheus/node-exporter/trevik.prom

boot_overlay "$root" "$work/view"
lane=$BOOT_TREE
# node_exporter's textfile folder, as its package leaves it.
install -d -m 755 "$lane/var/lib/prometheus/node-exporter"
mkdir -p "$lane/root/debs"
cp "$pool"/libsolvane1_*_amd64.deb "$pool"/trevik_*_amd64.deb "$pool"/trevik-monitoring_*_amd64.deb "$lane/root/debs/"
# Accounts: nagios as Debian's NRPE and Icinga packages make it, zabbix as
# Zabbix agent 2's package makes it, a plain
# login, and the fleet's ssh account that may become root.
ssh-keygen -q -t ed25519 -N '' -C lane-test -f "$work/id"
boot_start "$work/boot.log"
boot_wait_running
ok "Debian 13 booted: $(in_boot systemctl is-system-running), $(in_boot pcscd --version 2>&1 | sed -n 1p || true)"

in_boot adduser --system --group --home /var/lib/nagios --quiet nagios
in_boot adduser --system --group --home /var/lib/zabbix --quiet zabbix
in_boot useradd --create-home --shell /bin/bash clerk
in_boot useradd --create-home --shell /bin/bash fleet
install -d -m 700 "$lane/home/fleet/.ssh"
install -m 600 "$work/id.pub" "$lane/home/fleet/.ssh/authorized_keys"
in_boot chown -R fleet:fleet /home/fleet/.ssh
echo 'fleet ALL=(ALL) NOPASSWD: ALL' >"$lane/etc/sudoers.d/fleet"
chmod 440 "$lane/etc/sudoers.d/fleet"

out=$(in_boot sh -c 'apt-get install -y /root/debs/*.deb' 2>&1) ||
  { echo "$out"; fail "apt could not install the release's packages"; }
[ -f "$lane$rule" ] || fail "trevik-monitoring did not install $rule"
ok "installed with apt on the running lane: $(ls "$lane/root/debs" | xargs)"

# The units, as systemd 257 reads them.
out=$(in_boot systemd-analyze verify --man=no "/usr/lib/systemd/system/$service" \
  "/usr/lib/systemd/system/$timer" 2>&1) || fail "systemd-analyze verify: $out"
[ -z "$out" ] || fail "systemd-analyze verify warns: $out"
security=$(in_boot systemd-analyze security --offline=yes "/usr/lib/systemd/system/$service" 2>&1 || true)
exposure=$(sed -n 's/^→ Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p' <<<"$security")
[ -n "$exposure" ] || { echo "$security"; fail "no exposure level from systemd-analyze security"; }
awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' ||
  { echo "$security"; fail "the collector's exposure is $exposure, above 2.0"; }
ok "units verified; the collector's exposure: $exposure (systemd-analyze security --offline)"

# The timer the package enabled and started runs the collector within its
# minute; its text file then holds the lane's two virtual readers.
[ "$(in_boot systemctl is-enabled "$timer")" = enabled ] || fail "the package did not enable $timer"
[ "$(in_boot systemctl is-active "$timer")" = active ] || fail "$timer is not active"
for _ in $(seq 1800); do
  [ -f "$lane$prom" ] && break
  sleep 0.1
done
[ -f "$lane$prom" ] || { in_boot systemctl status --no-pager "$timer" "$service" || true; fail "the timer never wrote $prom"; }
text=$(cat "$lane$prom")
for line in 'trevik_readers 2' 'trevik_reader_present{reader="Virtual PCD 00 00"} 1' \
    'trevik_reader_present{reader="Virtual PCD 00 01"} 1' 'trevik_self_test_passed 1' \
    'trevik_pcsc_service_available 1'; do
  grep -qxF "$line" <<<"$text" || { echo "$text"; fail "the timer's file lacks: $line"; }
done
result=$(in_boot systemctl show -P Result "$service")
[ "$result" = success ] || fail "the collector's last run: $result"
owner=$(stat -c '%U %a' "$lane$prom")
[ "$owner" = "root 644" ] || fail "the text file is $owner, not root's and readable by node_exporter"
ok "the timer ran the collector as root in its sandbox: two readers, self-test passed"

# check_trevik as the agents' account, through the package's polkit rule.
check=/usr/lib/nagios/plugins/check_trevik
as() { local user=$1; shift; in_boot runuser -u "$user" -- "$@"; }
rc=0
out=$(as nagios "$check") || rc=$?
[ "$rc" = 0 ] && [[ $out == "TREVIK OK - 2 readers, self-test passed |"* ]] ||
  fail "check_trevik as nagios with the rule gave $rc: $out"
rc=0
out=$(as nagios trevik --probe "Virtual PCD 00 00") || rc=$?
[[ $out == *"PCSC_RESULT=0x8010006A "* ]] || fail "a probe as nagios was not refused ($rc): $out"
rc=0
out=$(as clerk trevik --discover) || rc=$?
discovery_refused "$rc" "$out" || fail "a plain account's discovery gave $rc: $out"
# Zabbix agent 2's item, from the package's snippet, as the agent's user.
item=$(sed -n 's/^UserParameter=trevik\.reading,//p' "$lane/etc/zabbix/zabbix_agent2.d/trevik.conf")
[ -n "$item" ] || fail "no trevik.reading in the package's Zabbix agent snippet"
rc=0
out=$(in_boot runuser -u zabbix -- sh -c "$item") || rc=$?
[ "$rc" = 0 ] && [[ $out == *'"state": "readers"'* && $out == *'"Virtual PCD 00 01"'* ]] ||
  fail "the Zabbix item as zabbix gave $rc: $out"
rc=0
out=$(as zabbix trevik --probe "Virtual PCD 00 00") || rc=$?
[[ $out == *"PCSC_RESULT=0x8010006A "* ]] || fail "a probe as zabbix was not refused ($rc): $out"
ok "polkit: nagios and zabbix (the Zabbix item, as the package ships it) list readers and are refused a card; a plain account is refused ($(tail -n 1 <<<"$out"))"

# The role's reading over ssh, as Ansible runs it against a lane. ssh's
# shared connections live in the test's own folder: in ~/.ansible/cp another
# run's would answer for 127.0.0.1. Each run gets a standard input of its
# own: the connection the first one leaves behind keeps its own marked
# non-blocking, which Ansible refuses.
ansible_read() {  # ANSIBLE OPTIONS...
  nsenter --target "$BOOT_PID" --net env ANSIBLE_HOST_KEY_CHECKING=False \
    ANSIBLE_LOCAL_TEMP="$work/ansible-local" ANSIBLE_SSH_CONTROL_PATH_DIR="$work/ansible-cp" ANSIBLE_REMOTE_TEMP=/tmp/.ansible \
    ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3 ANSIBLE_LIBRARY="$src/ansible/roles/trevik/library" \
    ansible all -i 127.0.0.1, -u fleet --private-key "$work/id" -m trevik_reading -o "$@" </dev/null 2>&1 || true
}
out=$(ansible_read --become)
[[ $out == *'"state": "readers"'* && $out == *'"Virtual PCD 00 01"'* ]] ||
  fail "the role's reading with become: $out"
out=$(ansible_read)
[[ $out == *'"state": "discovery_error"'* || $out == *'"state": "service_unavailable"'* ]] ||
  fail "the role's reading without become: $out"
ok "the role's reading over ssh: served with become, refused (discovery_error) without"

# What the lane should have, as the role writes it (its expect tasks, over
# ssh), with names that need quoting: the collector's service, started by
# systemd, reads the file and hands each name to trevik-reading whole.
cat >"$work/expects.yml" <<'YAML'
trevik_expect_readers: 4
trevik_expect_reader_names: ["Virtual PCD 00 01", "O'Brien \"x\" \\ $HOME `id` 00 01"]
YAML
printf -- '- hosts: all\n  gather_facts: false\n  become: true\n  tasks:\n    - ansible.builtin.include_role: {name: trevik, tasks_from: expect}\n' \
  >"$work/expects-play.yml"
out=$(nsenter --target "$BOOT_PID" --net env ANSIBLE_HOST_KEY_CHECKING=False ANSIBLE_LOCAL_TEMP="$work/ansible-local" \
  ANSIBLE_SSH_CONTROL_PATH_DIR="$work/ansible-cp" ANSIBLE_REMOTE_TEMP=/tmp/.ansible ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3 ANSIBLE_ROLES_PATH="$src/ansible/roles" \
  ansible-playbook -i 127.0.0.1, -u fleet --private-key "$work/id" -e @"$work/expects.yml" "$work/expects-play.yml" \
    </dev/null 2>&1) ||
  { echo "$out"; fail "the role's expect tasks over ssh"; }
in_boot systemctl start "$service" || fail "the collector's service with the role's /etc/default/trevik-reading"
text=$(cat "$lane$prom")
for line in 'trevik_readers_expected 4' 'trevik_reader_expected{reader="Virtual PCD 00 01"} 1' \
    'trevik_reader_expected{reader="O'"'"'Brien \"x\" \\ $HOME `id` 00 01"} 1'; do
  grep -qxF "$line" <<<"$text" || { echo "$text"; fail "the collector's file with the role's settings lacks: $line"; }
done
[ "$(grep -c '^trevik_reader_expected{' <<<"$text")" = 2 ] || { echo "$text"; fail "the names came through split"; }
ok "the role's /etc/default/trevik-reading, read by systemd: four readers expected, two names whole (quotes, a backslash, \$ and a backtick)"

# Without the rule (removed, polkit reloaded), nagios is refused again, and
# the check says so: never OK.
in_boot rm "$rule"
in_boot systemctl reload polkit.service
rc=0
out=$(as nagios "$check") || rc=$?
[ "$rc" = 2 ] && [[ $out == "TREVIK CRITICAL - reader discovery failed (0x8010006A)"* ||
  $out == "TREVIK CRITICAL - PC/SC service unavailable"* ]] ||
  fail "check_trevik as nagios without the rule gave $rc: $out"
ok "without the rule, check_trevik as nagios is CRITICAL: ${out%% |*}"

# Purged as a lane is decommissioned, with apt, the timer running: nothing of
# trevik stays in node_exporter's textfile folder (it would serve the last
# reading for ever), and no run of the collector comes after.
[ -f "$lane$prom" ] || fail "no reading before the purge"
out=$(in_boot apt-get purge -y trevik-monitoring trevik libsolvane1 2>&1) || { echo "$out"; fail "apt-get purge"; }
left=$(ls -A "$lane/var/lib/prometheus/node-exporter")
[ -z "$left" ] || fail "left in the textfile folder after the purge: $left"
state=$(in_boot systemctl show -P LoadState "$timer")
[ "$state" = not-found ] || fail "the timer after the purge: $state"
ok "purged with apt: the textfile folder is empty, the timer gone"

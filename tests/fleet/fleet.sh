#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# A fleet of 20 lanes on this machine, run by Debian's ansible-core with the
# project's role (ansible/fleet.yml). Each lane is a throwaway overlay of the
# kept fleet root in mount and process namespaces of its own, with its own
# sshd on its own loopback address (127.0.0.11 to .30) and its own pcscd with
# virtual readers: readers with plain, non-ASCII and hostile names (quotes,
# backslashes, colons), no reader, the service stopped, the service frozen
# (SIGSTOP), an older trevik to upgrade, trevik left uninstalled, a library
# that fails its self-test, ssh refused. The whole fleet lives in a network
# namespace of its own, so nothing reaches beyond its loopback.
#
# upgrade.yml rolls trevik out from the release's signed apt repository (the
# next version's: the older lane is upgraded, fresh lanes get it) in
# batches: once with one lane's apt failing, which stops the rollout after
# that lane's batch, then mended. fleet.yml reads every lane under
# time-outs and writes the summary; the test checks each lane's state,
# readers and version in fleet.json and fleet.csv, the frozen lane's
# time-out and the explicit probe; that a second reading changes nothing;
# that --check reads without probing or writing; that --limit, with one
# lane or a pattern, gives a summary of exactly those lanes. Then a
# sequential ssh loop (one host at a time, 30 s time-out each) runs over
# the same lanes; both wall times are printed, for docs/benchmarks.md.
# Usage: fleet.sh RELEASE_DIR NEXT_RELEASE_DIR BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
needs_root "it mounts overlays and makes namespaces"
if [ "${TREVIK_FLEET_NETNS:-}" != 1 ]; then
  exec unshare --net --mount --propagation private env TREVIK_FLEET_NETNS=1 bash "$0" "$@"
fi
ip link set lo up
release=$(realpath "$1") next_release=$(realpath "$2") build=$(realpath "$3")
src=$TREVIK_SOURCE_DIR
use_root root fleet
command -v ansible-playbook >/dev/null || skip_or_fail "no ansible-playbook (Debian: ansible-core)"
for r in "$release" "$next_release"; do [ -f "$r/apt/dists/stable/InRelease" ] || fail "no signed apt repository in $r"; done
work_dir work fleet
version=$(grep -m1 -oP '(?<=^Version: )\S+' "$release/apt/dists/stable/main/binary-amd64/Packages")
next=$(grep -m1 -oP '(?<=^Version: )\S+' "$next_release/apt/dists/stable/main/binary-amd64/Packages")
timeout=5

# The lanes: kind and reader names ('|' between them). Expected states are
# the role's words for each kind.
kinds=(readers readers readers readers readers readers readers readers no_reader no_reader
  stopped stopped frozen old missing faulty refused readers readers readers)
names=("Kassenleser 1" "Lecteur été €|Lecteur deux" "Reader 3" "Reader 4" "Reader 5" "Reader 6"
  "Reader 7" "Reader 8" "" "" "" "" "Frozen reader" "Older lane reader" "" "Faulty lane reader" ""
  "Reader 'quoted' name" 'Back\slash\\reader' "Colon: reader: 1|Ωmega ридер 読取機")
declare -A expected=([readers]=readers [no_reader]=no_reader [stopped]=service_unavailable
  [frozen]=timed_out [old]=readers [missing]=trevik_missing [faulty]=self_test_failed [refused]=unreachable)
address() { echo "127.0.0.$(($1 + 10))"; }
lane_name() { printf 'lane%02d' "$1"; }

ssh-keygen -q -t ed25519 -N '' -C fleet-test -f "$work/id"
mkdir -p "$work/faulty" "$work/tests"
cp -a "$build"/tests/process/faulty/probe_guard/libsolvane.so.1.* "$work/faulty/"
cp "$src/debian/tests/virtual-card" "$work/tests/"
# Two bad builds of the next release, each in a signed repository of its
# own: a trevik that segfaults, a library that does not load.
bad_segfault=$("$src/tests/fleet/broken_build.sh" segfault "$next_release" "$work/bad-segfault") ||
  fail "could not make the segfaulting build"
bad_unloadable=$("$src/tests/fleet/broken_build.sh" unloadable "$next_release" "$work/bad-unloadable") ||
  fail "could not make the build whose library does not load"
export work release next_release version next

# One lane, inside with_root --overlay --pid: its packages' starting point,
# its PC/SC service, its sshd. Runs until the namespace's first process is
# killed, which ends every process of the lane with it.
lane() {  # N KIND NAMES
  local n=$1 kind=$2 port=$((40000 + $1 * 20)) entries=() name i=0
  local r=$TREVIK_ROOT
  mkdir -p "$r/srv/trevik-apt" "$r/srv/older" "$r/root/.ssh" "$r/run/sshd" "$r/opt/tests"
  mount --bind "$next_release/apt" "$r/srv/trevik-apt"
  mount --bind "$release/apt" "$r/srv/older"
  for bad in segfault unloadable; do
    mkdir -p "$r/srv/bad-$bad"
    mount --bind "$work/bad-$bad/apt" "$r/srv/bad-$bad"
  done
  cp "$work/id.pub" "$r/root/.ssh/authorized_keys"
  # No network here: the lane's apt knows only the release's repository, and
  # its download sandbox user could not read the test's folders.
  rm -f "$r"/etc/apt/sources.list "$r"/etc/apt/sources.list.d/*
  echo 'APT::Sandbox::User "root";' >"$r/etc/apt/apt.conf.d/99trevik-test"
  cp "$work/tests/virtual-card" "$r/opt/tests/"
  # A fresh root account that logs in by key only (OpenSSH without PAM
  # refuses an account whose password field marks it locked).
  sed -i 's/^root:[^:]*:/root:*:/' "$r/etc/shadow"
  printf 'ListenAddress %s\nPermitRootLogin prohibit-password\nPasswordAuthentication no\nUsePAM no\n' \
    "$(address "$n")" >"$r/etc/ssh/sshd_config.d/lane.conf"
  case $kind in
    old)  # the older release, installed as a lane has it
      in_root sh -c "dpkg -i /srv/older/pool/main/t/trevik/libsolvane1_${version}_amd64.deb \
        /srv/older/pool/main/t/trevik/trevik_${version}_amd64.deb \
        /srv/older/pool/main/t/trevik/trevik-monitoring_${version}_amd64.deb" >"$r/tmp/dpkg.log" 2>&1 ;;
    faulty)  # the newest release, with a library that fails its self-test
      in_root sh -c "dpkg -i /srv/trevik-apt/pool/main/t/trevik/libsolvane1_${next}_amd64.deb \
        /srv/trevik-apt/pool/main/t/trevik/trevik_${next}_amd64.deb \
        /srv/trevik-apt/pool/main/t/trevik/trevik-monitoring_${next}_amd64.deb" >"$r/tmp/dpkg.log" 2>&1
      # over the file the package's libsolvane.so.1 names
      cp "$work"/faulty/libsolvane.so.1.* "$(readlink -f "$r/usr/lib/x86_64-linux-gnu/libsolvane.so.1")" ;;
  esac
  if [ "$kind" != stopped ]; then
    IFS='|' read -r -a readers <<<"$3"
    for name in ${readers[@]+"${readers[@]}"}; do entries+=("$name" $((port + 2 * i))); i=$((i + 1)); done
    start_private_pcscd "$r/tmp/pcscd" ${entries[@]+"${entries[@]}"}
    [ "$n" != 1 ] || in_root_exec python3 /opt/tests/virtual-card "$port" 3B800181 >/dev/null 2>&1 &
    for _ in $(seq 600); do [ -S "$r/run/pcscd/pcscd.comm" ] && break; sleep 0.2; done
    [ "$kind" != frozen ] || kill -STOP "$PCSCD_PID"
  fi
  in_root_exec /usr/sbin/sshd -D -e >"$r/tmp/sshd.log" 2>&1 &
  wait
}
export -f lane address

# Ends a lane: the first process of its pid namespace (the background job's
# descendant that is process 1 inside it: job, unshare, then it), and with it
# every process of the lane, those its ssh sessions started included.
stop_lane() {  # JOB_PID
  local pid=$1 child _
  for _ in 1 2 3; do
    child=$(ps -o pid= --ppid "$pid" | tr -d ' ' | sed -n 1p)
    [ -n "$child" ] || break
    if [ "$(awk '/^NSpid/ { print $NF }' "/proc/$child/status" 2>/dev/null)" = 1 ]; then
      kill -KILL "$child" 2>/dev/null || true
      break
    fi
    pid=$child
  done
  stop_pids "$1"
}
for n in $(seq 20); do
  [ "${kinds[n - 1]}" = refused ] && continue  # nobody listens on its address
  with_root --overlay "$work/lane$n" --pid "$root" lane "$n" "${kinds[n - 1]}" "${names[n - 1]}" \
    >"$work/lane$n.log" 2>&1 &
  on_exit "stop_lane $!"
done

# lane02 should have four readers, two of them by names that need quoting
# on their way to the collector's command line.
lane2_expects=$(cat <<'YAML'
trevik_expect_readers: 4, trevik_expect_reader_names: ["Lecteur été € 00 00", "O'Brien \"x\" \\ $HOME `id` 00 01"]
YAML
)
# The controller: the lanes by address, the key, no host key records (the
# lanes' keys are made anew with the root).
ssh_options=(-o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR
  -o ConnectTimeout=10 -i "$work/id")
{
  echo "lanes:"
  echo "  hosts:"
  for n in $(seq 20); do
    printf '    %s: {ansible_host: "%s"' "$(lane_name "$n")" "$(address "$n")"
    [ "$n" != 1 ] || printf ', trevik_probe_readers: ["Kassenleser 1 00 00"]'
    # A name meant for another lane: reported, never probed here. What the
    # lane should have, with names that need quoting twice.
    [ "$n" != 2 ] || printf ', trevik_probe_readers: ["Kassenleser 1 00 00"], %s' "$lane2_expects"
    echo "}"
  done
  echo "  vars:"
  echo "    ansible_user: root"
  echo "    ansible_python_interpreter: /usr/bin/python3"
  echo "    ansible_ssh_private_key_file: \"$work/id\""
  echo "    ansible_ssh_common_args: \"-o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null\""
} >"$work/inventory.yml"

# Every lane that should answer ssh does, before the fleet runs.
for n in $(seq 20); do
  [ "${kinds[n - 1]}" = refused ] && continue
  wait_for_output ready ssh "${ssh_options[@]}" "root@$(address "$n")" echo ready ||
    { cat "$work/lane$n.log"; fail "$(lane_name "$n") does not answer ssh"; }
done
got=$(ssh "${ssh_options[@]}" "root@$(address 14)" dpkg-query -W -f='\${Version}' trevik)
[ "$got" = "$version" ] || fail "the older lane has trevik $got before the run, not $version"
ok "19 lanes answer ssh, lane 17 refuses it; the older lane has trevik $version"

export ANSIBLE_HOME=$work/ansible-home ANSIBLE_LOCAL_TEMP=$work/ansible-tmp ANSIBLE_FORKS=20
# ssh keeps each lane's connection open for the next task behind a socket
# named after the lane's address, port and user: in ~/.ansible/cp, the
# default, another run of this test on the machine (other lanes, the same
# addresses in a network namespace of their own) would share them.
export ANSIBLE_SSH_CONTROL_PATH_DIR=$work/ansible-cp
export ANSIBLE_NOCOLOR=1 ANSIBLE_TIMEOUT=10 ANSIBLE_HOST_KEY_CHECKING=False ANSIBLE_RETRY_FILES_ENABLED=False
# As the guide advises: one ssh round trip per task instead of several.
export ANSIBLE_PIPELINING=True
playbook() {  # LOG PLAYBOOK OPTIONS...: sets code, and ms (the wall time)
  local log=$1 book=$2 started
  shift 2
  started=$(date +%s%N)
  set +e
  # (a standard input of its own: see ansible_read in tests/monitoring/debian13_lane.sh)
  ansible-playbook -i "$work/inventory.yml" "$src/ansible/$book" "$@" </dev/null >"$log" 2>&1
  code=$?
  set -e
  ms=$((($(date +%s%N) - started) / 1000000))
}
on_lane() { local n=$1; shift; ssh "${ssh_options[@]}" "root@$(address "$n")" "$@"; }
installed_on() { on_lane "$1" dpkg-query -W -f='\${Version}' trevik 2>/dev/null || true; }
apt_options=(-e "trevik_apt_uri=file:/srv/trevik-apt" -e "trevik_apt_keyring=$release/trevik-archive-keyring.gpg"
  -e "trevik_timeout=$timeout")
# The rollout covers the lanes that can take it: not the one kept without
# trevik, the one with a broken library, the one that refuses ssh.
rollout=(--limit 'lanes:!lane15:!lane16:!lane17')

# A rollout in batches of 1, 2, then 4 lanes, in which lane07's apt fails
# (its update hook fails): its batch (lanes 04 to 07) has one failed lane in
# four, above the 10 % allowed, and the rollout stops there.
on_lane 7 "echo 'APT::Update::Pre-Invoke {\"false\";};' >/etc/apt/apt.conf.d/99broken"
playbook "$work/ansible-stopped.log" upgrade.yml "${apt_options[@]}" "${rollout[@]}" \
  -e '{"trevik_batches": [1, 2, 4]}' -e "trevik_report_dir=$work/report-stopped"
[ "$code" = 2 ] || { tail -n 60 "$work/ansible-stopped.log"; fail "the stopped rollout exited with $code, not 2"; }
grep -q "install_failed: " "$work/ansible-stopped.log" || { tail -n 60 "$work/ansible-stopped.log"; fail "lane07's apt failure is not reported"; }
for n in 1 2 3 4 5 6; do [ "$(installed_on "$n")" = "$next" ] || fail "lane0$n: trevik $(installed_on "$n") after the stopped rollout, not $next"; done
for n in 7 8 11 18 20; do [ -z "$(installed_on "$n")" ] || fail "lane$n got trevik $(installed_on "$n") past the stopped batch"; done
[ "$(installed_on 14)" = "$version" ] || fail "the older lane was upgraded past the stopped batch"
[ ! -e "$work/report-stopped" ] || fail "a stopped rollout wrote a summary"
ok "a rollout in batches with lane07's apt failing stopped after its batch (lanes 1-6 at $next, the rest untouched; exit 2, $ms ms)"

# lane07's apt mended: the rollout again, in the playbook's own batches
# (1, 10 %, a quarter), installs where trevik is missing, upgrades the older
# lane, reads each lane after it, and summarises exactly the rollout's lanes.
on_lane 7 rm /etc/apt/apt.conf.d/99broken
playbook "$work/ansible-upgrade.log" upgrade.yml "${apt_options[@]}" "${rollout[@]}" -e "trevik_report_dir=$work/report-upgrade"
[ "$code" = 0 ] || { tail -n 60 "$work/ansible-upgrade.log"; fail "the rollout exited with $code"; }
upgrade_ms=$ms
hosts_of() { /usr/bin/python3 -c 'import json, sys; print(" ".join(l["host"] for l in json.load(open(sys.argv[1]))["lanes"]))' "$1/fleet.json"; }
want=$(for n in $(seq 20); do case $n in 15|16|17) ;; *) echo "$(lane_name "$n")" ;; esac; done | xargs)
[ "$(hosts_of "$work/report-upgrade")" = "$want" ] || fail "the rollout's summary lists: $(hosts_of "$work/report-upgrade")"
[ "$(installed_on 14)" = "$next" ] && [ "$(installed_on 7)" = "$next" ] || fail "after the rollout: lane14 $(installed_on 14), lane07 $(installed_on 7)"
# lane01's inventory names a reader for the reading play; a rollout probes none.
got=$(/usr/bin/python3 -c 'import json, sys; print([l["probes"] for l in json.load(open(sys.argv[1]))["lanes"] if l["host"] == "lane01"])' \
  "$work/report-upgrade/fleet.json")
[ "$got" = "[[]]" ] || fail "the rollout probed lane01: $got"
ok "the rollout in the playbook's batches: $upgrade_ms ms, exit 0, the summary lists exactly its 17 lanes, no reader probed"

# What each lane should have, written by the rollout for its collector: the
# inventory's count and names on lane02, each name one word of the
# service's command line inside a value systemd and sh read alike; the
# default elsewhere.
got=$(on_lane 2 cat /etc/default/trevik-reading | grep -v '^#')
want=$(cat <<'TEXT'
TREVIK_READING_OPTIONS="--expect-readers 4 --expect-reader \"Lecteur été € 00 00\" --expect-reader \"O'Brien \\\"x\\\" \\\\ \$HOME \`id\` 00 01\""
TEXT
)
[ "$got" = "$want" ] || fail "lane02's /etc/default/trevik-reading: $got"$'\n'"not: $want"
got=$(on_lane 3 cat /etc/default/trevik-reading | grep -v '^#')
[ "$got" = 'TREVIK_READING_OPTIONS="--expect-readers 1"' ] || fail "lane03's /etc/default/trevik-reading: $got"
ok "the rollout wrote what each lane should have: lane02's four readers and two names quoted for systemd, the default elsewhere"

# Bad builds: the canary's reading after the upgrade is worse than before,
# so the rollout stops there, the later batches untouched; then the way
# back, the version before pinned on the lanes it reached.
for bad in segfault unloadable; do
  bad_version=$bad_segfault
  [ "$bad" = segfault ] || bad_version=$bad_unloadable
  playbook "$work/ansible-bad-$bad.log" upgrade.yml -e "trevik_apt_uri=file:/srv/bad-$bad" \
    -e "trevik_apt_keyring=$work/bad-$bad/keyring.gpg" -e "trevik_timeout=$timeout" "${rollout[@]}" \
    -e "trevik_report_dir=$work/report-bad-$bad"
  [ "$code" = 2 ] || { tail -n 60 "$work/ansible-bad-$bad.log"; fail "the rollout of the $bad build exited with $code, not 2"; }
  grep -q 'trevik_failed after the upgrade (before it: readers)' "$work/ansible-bad-$bad.log" ||
    { tail -n 60 "$work/ansible-bad-$bad.log"; fail "the canary's failure with the $bad build is not reported"; }
  [ "$(installed_on 1)" = "$bad_version" ] || fail "the canary has trevik $(installed_on 1), not the $bad build"
  for n in 2 7 14 20; do
    [ "$(installed_on "$n")" = "$next" ] || fail "$(lane_name "$n") got trevik $(installed_on "$n") past the canary"
  done
  bad_ms=$ms
  playbook "$work/ansible-back-$bad.log" upgrade.yml "${apt_options[@]}" -e "trevik_version=$next" --limit lane01 \
    -e "trevik_report_dir=$work/report-back-$bad"
  [ "$code" = 0 ] && [ "$(installed_on 1)" = "$next" ] ||
    { tail -n 60 "$work/ansible-back-$bad.log"; fail "the way back from the $bad build: exit $code, lane01 at $(installed_on 1)"; }
  ok "the $bad build ($bad_version) stopped at the canary (exit 2, $bad_ms ms; lane01 trevik_failed, the rest at $next); trevik_version=$next took lane01 back ($ms ms)"
done

# The lanes before any reading, to see that reading changes none.
lane_state() {
  on_lane "$1" 'md5sum /var/lib/dpkg/status; ls -l --time-style=+%s /etc/apt/sources.list.d /etc/apt/keyrings /var/lib/apt/lists' |
    md5sum
}
before=$(for n in 1 13 14 16; do lane_state "$n"; done)

playbook "$work/ansible.log" fleet.yml -e "trevik_timeout=$timeout" -e "trevik_report_dir=$work/report"
role_ms=$ms
# 2: a lane could not be read (lane 17, unreachable), and nothing else failed.
[ "$code" = 2 ] || { tail -n 60 "$work/ansible.log"; fail "ansible-playbook exited with $code, not 2"; }
[ "$(grep -c '^fatal: .*"msg": "unreachable: ' "$work/ansible.log")" = 1 ] ||
  { tail -n 60 "$work/ansible.log"; fail "not exactly one lane failed as unreachable"; }
ok "the reading play ran over 20 lanes in $role_ms ms (exit 2: lane17 unreachable)"
[ -f "$work/report/fleet.txt" ] || { tail -n 60 "$work/ansible.log"; fail "no fleet.txt"; }
sed 's/^/  /' "$work/report/fleet.txt"

# What the summary says, lane by lane, in JSON and in CSV.
{
  for n in $(seq 20); do
    kind=${kinds[n - 1]}
    want_version=$next
    [[ $kind == missing || $kind == refused ]] && want_version=
    readers=
    # (The faulty library's discovery answers as if there were no service.)
    [[ ${expected[$kind]} == readers ]] && readers=${names[n - 1]}
    printf '%s\t%s\t%s\t%s\n' "$(lane_name "$n")" "${expected[$kind]}" "$want_version" "$readers"
  done
} >"$work/expected.tsv"
/usr/bin/python3 - "$work/report" "$work/expected.tsv" "$timeout" <<'PY' || fail "the fleet summary"
import csv, json, sys
report, expected_file, timeout = sys.argv[1], sys.argv[2], float(sys.argv[3])
data = json.load(open(f"{report}/fleet.json", encoding="utf-8"))
rows = list(csv.DictReader(open(f"{report}/fleet.csv", encoding="utf-8", newline="")))
expected = [l.rstrip("\n").split("\t") for l in open(expected_file, encoding="utf-8")]
bad = []
if [l["host"] for l in data["lanes"]] != [e[0] for e in expected]:
    bad.append(f"lanes {[l['host'] for l in data['lanes']]}")
for lane, row, (host, state, version, readers) in zip(data["lanes"], rows, expected):
    # Each virtual reader entry gives two slots.
    want_readers = [f"{r} 00 {s}" for r in readers.split("|") for s in ("00", "01")] if readers else []
    # The readers in the service's order, which is its own: compared as sets.
    got = (lane["state"], lane["version"], sorted(lane["readers"]))
    if got != (state, version, sorted(want_readers)):
        bad.append(f"{host}: {got}, not {(state, version, want_readers)}")
    if row != {k: "; ".join(v) if k == "readers" else v for k, v in lane.items() if k != "probes"}:
        bad.append(f"{host}: the CSV row {row} is not the JSON's {lane}")
counts = {}
for e in expected:
    counts[e[1]] = counts.get(e[1], 0) + 1
if data["states"] != counts:
    bad.append(f"states {data['states']}, not {counts}")
frozen = [l for l in data["lanes"] if l["state"] == "timed_out"]
if not frozen or "did not answer within" not in frozen[0]["detail"]:
    bad.append(f"the frozen lane: {frozen}")
for message in bad:
    print("FAIL:", message)
sys.exit(1 if bad else 0)
PY
ok "fleet.json and fleet.csv hold every lane's state, version and readers exactly (upgraded: $version to $next)"

# The frozen lane ended in its time-out and its service is still frozen;
# the probe was made where it was asked for.
got=$(ssh "${ssh_options[@]}" "root@$(address 13)" ps -o stat= -C pcscd) || fail "the frozen lane: no pcscd"
[[ $got == T* ]] || fail "the frozen lane's pcscd is in state $got, not stopped"
got=$(/usr/bin/python3 -c 'import json, sys; print(json.dumps([l["probes"] for l in json.load(open(sys.argv[1]))["lanes"]]))' \
  "$work/report/fleet.json")
want='[[{"reader": "Kassenleser 1 00 00", "line": "PCSC_RESULT=0x00000000 PROTOCOL=2 PAYMENT_AUTHORIZED=0", "exit_code": 0}]'
want+=', [{"reader": "Kassenleser 1 00 00", "line": "", "exit_code": null}]'
want+="$(printf ', []%.0s' $(seq 18))]"
[ "$got" = "$want" ] || fail "the probes in fleet.json: $got"
ok "the frozen lane timed out after ${timeout} s, its service still stopped; lane01's probe answered, lane02 did not probe a reader it does not have"

# Reading again changes nothing: not a lane, not the summary.
cp -r "$work/report" "$work/report-first"
playbook "$work/ansible-again.log" fleet.yml -e "trevik_timeout=$timeout" -e "trevik_report_dir=$work/report"
[ "$code" = 2 ] || { tail -n 40 "$work/ansible-again.log"; fail "the second reading exited with $code, not 2"; }
changed=$(sed -n '/^PLAY RECAP/,$p' "$work/ansible-again.log" | grep -E 'changed=[1-9]' || true)
[ -z "$changed" ] || { diff -r "$work/report-first" "$work/report" || true; fail "the second reading changed something: $changed"; }
after=$(for n in 1 13 14 16; do lane_state "$n"; done)
[ "$after" = "$before" ] || fail "reading changed a lane's packages or files"
ok "a second reading: changed=0 on every lane and the summary; the lanes' packages and files as they were"

# --check: the reading runs, nothing is written, lane01's named reader is
# not probed.
# (ansible-core's own output, one line of JSON a result: -v, not pretty.)
ANSIBLE_CALLBACK_RESULT_FORMAT=json ANSIBLE_CALLBACK_FORMAT_PRETTY=false \
  playbook "$work/ansible-check.log" fleet.yml --check -v -e "trevik_timeout=$timeout" -e "trevik_report_dir=$work/report-check"
[ "$code" = 2 ] || { tail -n 40 "$work/ansible-check.log"; fail "--check exited with $code, not 2"; }
[ ! -e "$work/report-check" ] || fail "--check wrote a summary"
/usr/bin/python3 - "$work/ansible-check.log" "$work/report/fleet.json" <<'PY' || fail "--check"
import json, re, sys
states = {l["host"]: l["state"] for l in json.load(open(sys.argv[2], encoding="utf-8"))["lanes"]}
readings = {}
for line in open(sys.argv[1], encoding="utf-8"):
    m = re.match(r"^ok: \[(lane\d+)\] => (\{.*\})$", line.rstrip("\n"))
    if m:
        result = json.loads(m.group(2))
        if "trevik" in result:
            readings[m.group(1)] = result["trevik"]
bad = []
for host, state in states.items():
    got = readings.get(host, {}).get("state", "unreachable")
    if got != state:
        bad.append(f"{host}: {got} under --check, {state} without")
probes = readings.get("lane01", {}).get("probes")
if probes != [{"reader": "Kassenleser 1 00 00", "state": "not_probed", "exit_code": None, "line": "",
               "detail": "check mode: no probe"}]:
    bad.append(f"lane01's probe under --check: {probes}")
for message in bad:
    print("FAIL:", message)
sys.exit(1 if bad else 0)
PY
ok "--check: every lane read as without it, lane01's reader not probed, no summary written"

# --limit: the summary lists exactly the lanes of the play, for one lane and
# for a pattern.
playbook "$work/ansible-one.log" fleet.yml --limit lane03 -e "trevik_report_dir=$work/report-one"
[ "$code" = 0 ] && [ "$(hosts_of "$work/report-one")" = lane03 ] ||
  { tail -n 30 "$work/ansible-one.log"; fail "--limit lane03: exit $code, summary: $(hosts_of "$work/report-one" 2>&1)"; }
playbook "$work/ansible-pattern.log" fleet.yml --limit 'lanes:!lane1*' -e "trevik_report_dir=$work/report-pattern"
want=$(for n in 1 2 3 4 5 6 7 8 9 20; do echo "$(lane_name "$n")"; done | xargs)
[ "$code" = 0 ] && [ "$(hosts_of "$work/report-pattern")" = "$want" ] ||
  { tail -n 30 "$work/ansible-pattern.log"; fail "--limit 'lanes:!lane1*': exit $code, summary: $(hosts_of "$work/report-pattern" 2>&1)"; }
ok "--limit lane03 and --limit 'lanes:!lane1*': the summary lists exactly those lanes"

# A reading with the loop's 30 s time-out below, for the timing: the same
# states again.
playbook "$work/ansible-read.log" fleet.yml -e trevik_timeout=30 -e "trevik_report_dir=$work/report-read"
read_ms=$ms
[ "$code" = 2 ] || { tail -n 40 "$work/ansible-read.log"; fail "the reading pass exited with $code, not 2"; }
states() { /usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["states"])' "$1/fleet.json"; }
[ "$(states "$work/report-read")" = "$(states "$work/report")" ] ||
  fail "the reading pass: $(states "$work/report-read"), not $(states "$work/report")"
ok "a reading with a 30 s time-out: $read_ms ms, the same states"

# The loop fleets ran before the role (the guide's former example): one host
# at a time over ssh, each under a 30 s time-out, on the same lanes.
cat >"$work/loop.sh" <<'LOOP'
seconds=30
while read -r host; do
  out=$(timeout "$seconds" ssh -n -o BatchMode=yes "$host" trevik --discover 2>/dev/null)
  code=$?
  case $code in
    0) state=answered ;;
    124) state='no answer' ;;
    255) state='ssh failed' ;;
    *) state="exit $code" ;;
  esac
  printf '%s\t%s\t%s\n' "$host" "$code" "$state"
done <"$1"
LOOP
mkdir -p "$work/bin"
printf 'Host 127.0.0.*\n  User root\n  IdentityFile %s\n  StrictHostKeyChecking no\n  UserKnownHostsFile /dev/null\n  LogLevel ERROR\n' \
  "$work/id" >"$work/ssh_config"
# What a user's ~/.ssh/config would say, for this test's key and lanes.
printf '#!/bin/sh\nexec /usr/bin/ssh -F %s "$@"\n' "$work/ssh_config" >"$work/bin/ssh"
chmod +x "$work/bin/ssh"
for n in $(seq 20); do address "$n"; done >"$work/hosts.txt"
started=$(date +%s%N)
PATH=$work/bin:$PATH sh "$work/loop.sh" "$work/hosts.txt" >"$work/loop.tsv"
loop_ms=$((($(date +%s%N) - started) / 1000000))
state_of() { awk -F'\t' -v h="$(address "$1")" '$1 == h { print $3 }' "$work/loop.tsv"; }
[ "$(state_of 13)" = "no answer" ] && [ "$(state_of 17)" = "ssh failed" ] && [ "$(state_of 1)" = answered ] ||
  { cat "$work/loop.tsv"; fail "the sequential loop's rows"; }
ok "the same 20 lanes one at a time over ssh, 30 s time-out: $loop_ms ms; the reading play: $read_ms ms (the rollout: $upgrade_ms ms)"
echo PASS

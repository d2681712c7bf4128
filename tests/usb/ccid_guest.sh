#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# trevik on a lane's real reader stack: a booted guest (a usb-guest root's
# Debian under its qemu, TCG) with a USB CCID reader that qemu emulates
# behind a UHCI controller, enumerated by the guest's kernel and udev and
# driven by pcscd and libccid, and a pass-through card whose ATR the test
# chooses. The guest runs tests/usb/guest_cases.sh while the host takes the
# card out, puts cards in and unplugs and plugs back the reader
# (tests/usb/ccid_guest.py); here every step's output is judged byte for
# byte, each listing against pcsc_scan's at the same moment in the guest.
# With "polkit", the guest's pcscd asks polkit (the lane package's rule in
# place): a plain account is refused, nagios lists readers and is refused a
# card; without, every account is served.
# Usage: ccid_guest.sh BUILD_DIR ROOT [polkit]
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
build=$(cd "$1" && pwd)
guest_root=$2 polkit=${3:-}
needs_root "it changes root into the guest's root to run qemu"
use_root root "$guest_root"
work_dir work "$guest_root"
usb_tests=$(cd "$(dirname "$0")" && pwd)
# libccid's name for qemu's reader: the part in brackets is the USB serial
# that tests/usb/ccid_guest.py gives it.
reader='Gemalto Gemplus USB SmartCard Reader 433-Swap [CCID Interface] (QEMU0001) 00 00'

# What the guest receives: the build's programs as a tarball lays them out,
# and the cases.
mkdir -p "$work/in/opt/trevik/bin" "$work/in/opt/trevik/lib" "$work/in/opt/test"
cp -a "$build/bin/trevik" "$build/bin/trevik-reading" "$work/in/opt/trevik/bin/"
cp -a "$build"/lib/libsolvane.so* "$work/in/opt/trevik/lib/"
cp "$usb_tests/guest_cases.sh" "$work/in/opt/test/run"
mkdir -p "$work/in/usr/share/polkit-1/rules.d"
cp "$usb_tests/../../monitoring/polkit/60-trevik-monitoring.rules" "$work/in/usr/share/polkit-1/rules.d/"
tar -cf "$work/in.tar" -C "$work/in" opt usr

boot() {
  local w=$TREVIK_ROOT/tmp/guest rc=0
  mkdir -p "$w"
  cp "$work/in.tar" "$usb_tests/ccid_guest.py" "$w/"
  truncate -s 64M "$w/out.img"
  # The snapshot of the guest's disk goes to the namespace's own /tmp.
  in_root env TMPDIR=/tmp python3 /tmp/guest/ccid_guest.py /opt/guest /tmp/guest/in.tar \
    /tmp/guest/out.img /tmp/guest/console.log --atr 3B0454455354 --time-out 600 || rc=$?
  tr -d '\r' <"$w/console.log" >"$work/console.txt"
  cp "$w/card-commands" "$work/" 2>/dev/null || true
  mkdir -p "$work/out"
  tar -xf "$w/out.img" -C "$work/out" || true
  return "$rc"
}
export -f boot
export work usb_tests
started=$(date +%s)
with_root --pid "$root" boot || { tail -n 60 "$work/console.txt"; fail "the guest did not run to its end"; }
echo "the guest ran in $(($(date +%s) - started)) s; in it, $(grep -o 'cases: [0-9.]* s: pcscd serves.*' "$work/console.txt")"
out=$work/out
echo "the guest's stack: $(tr '\n' ' ' <"$out/boot.versions.out")"
grep -q '^cases: .*: done$' "$work/console.txt" ||
  { tail -n 60 "$work/console.txt"; fail "the cases did not run to their end"; }
# The steps at which pcsc_scan never saw what the host did, and the host's
# refusals, in the order they came.
late=$(cd "$out" && for f in $(ls -tr -- *.late refused-requests 2>/dev/null); do
  case $f in
    *.late) echo "pcsc_scan never showed \"$(cat "$f")\" at ${f%.late};" ;;
    *) echo "the host refused: $(cat "$f")" ;;
  esac
done)
[ -z "$late" ] || fail "$(echo $late)"

# FILE TEXT: the file holds exactly TEXT and a line end (nothing for "").
same() {
  local want=$2
  [ -z "$want" ] || want+=$'\n'
  [ -f "$1" ] || { fail "$(basename "$1") was not written"; return; }
  [ "$(cat "$1"; echo .)" = "$want." ] ||
    fail "$(basename "$1"): wanted [$2], got [$(cat "$1")]"
}
# STEP NAME RC OUTPUT: a program's run: its output byte for byte, nothing on
# standard error, its exit code.
ran() {
  same "$out/$1.$2.out" "$4"
  same "$out/$1.$2.err" ""
  same "$out/$1.$2.rc" "$3"
}
# pcsc_scan's reader list (its -r view) as trevik --discover must write it.
discover_from_scan() {  # FILE
  echo "$EXPECTED_BANNER"
  if grep -qx 'No reader found.' "$1"; then
    echo "$EXPECTED_NO_READERS"
  else
    sed -n "s/^[0-9]*: \(.*\)$/$EXPECTED_READER_LINE_START\1$EXPECTED_READER_LINE_END/p" "$1"
  fi
}
listed="$EXPECTED_BANNER"$'\n'"$EXPECTED_READER_LINE_START$reader$EXPECTED_READER_LINE_END"
gone="$EXPECTED_BANNER"$'\n'"$EXPECTED_NO_READERS"
probe_line() { echo "PCSC_RESULT=$1 PROTOCOL=$2 PAYMENT_AUTHORIZED=0"; }

# STEP SCAN CARD DISCOVER PROBE_STATUS PROTOCOL: one moment of the lane.
# SCAN is pcsc_scan's reader list, CARD its card state line ("" without a
# reader); trevik --discover must list what pcsc_scan lists, and say DISCOVER.
moment() {
  local step=$1 scan=$2 card=$3 discover=$4 status=$5 protocol=$6 rc=0
  same "$out/$step.scan" "$scan"
  if [ -n "$card" ]; then
    grep -qxF "  Card state: $card" "$out/$step.cards" ||
      fail "$step: pcsc_scan did not say \"$card\": $(grep -h 'Card state' "$out/$step.cards")"
  fi
  [ "$(discover_from_scan "$out/$step.scan")" = "$discover" ] || fail "$step: the expectation differs from pcsc_scan's list"
  ran "$step" discover 0 "$discover"
  [ "$status" = 0x00000000 ] || rc=2
  ran "$step" probe "$rc" "$(probe_line "$status" "$protocol")"
}

present="0: $reader"
moment t0 "$present" "Card inserted, " "$listed" 0x00000000 1
moment empty "$present" "Card removed, " "$listed" 0x8010000C 0
moment both "$present" "Card inserted, " "$listed" 0x00000000 1
moment t1 "$present" "Card inserted, " "$listed" 0x80100066 0
moment garbled "$present" "Card inserted, " "$listed" 0x80100066 0
moment unplugged "No reader found." "" "$gone" 0x80100009 0
moment plugged "$present" "Card removed, " "$listed" 0x8010000C 0
moment again "$present" "Card inserted, " "$listed" 0x00000000 1
ok "trevik --discover and --probe at each moment: a T=0 card, none, T=0 and T=1 offered, T=1 alone, a garbled ATR, the reader unplugged, back empty, a card again"
# Why those cards are unresponsive, in the log of the pcscd the cases start
# with --debug (a pcscd that systemd starts logs no debug lines): the reader
# offers T=0 alone (libccid's own words), and for the garbled ATR libccid
# answers IFD_PROTOCOL_NOT_SUPPORTED (607).
if [ -z "$polkit" ]; then
  grep -q 'Protocol T=1 not supported by reader' "$out/pcscd.log" ||
    fail "libccid never refused T=1: the unresponsive card has another cause"
  grep -q 'PTS protocol failed (607)' "$out/pcscd.log" ||
    fail "libccid never refused the garbled ATR's protocol: the unresponsive card has another cause"
fi

# The card itself saw no command from trevik: every probe connected and
# left it as it was, sending it nothing. The pass-through card counts what
# reaches it; the one command is the one scriptor sent last.
same "$work/card-commands" 1
grep -qx '< 90 00 : Normal processing.' "$out/again.scriptor.out" ||
  fail "scriptor's command went unanswered: $(cat "$out/again.scriptor.out")"
same "$out/again.scriptor.rc" 0
ok "the card was sent no command by any probe (one by scriptor)"

ran t0 self-test 0 "$EXPECTED_SELF_TEST_PASS"
ran again self-test 0 "$EXPECTED_SELF_TEST_PASS"
ok "trevik --self-test before and after the reader's return"

ran t0 nagios 0 "$listed"
if [ -n "$polkit" ]; then
  # As the lane ships it: systemd started pcscd on its socket, asking polkit.
  ran boot pcscd 0 "TriggeredBy=pcscd.socket"$'\n'"ActiveState=active"
  ran boot polkit 0 active
  [[ $(cat "$out/boot.pcscd-line.out") != *--disable-polkit* ]] || fail "pcscd runs without polkit"
  same "$out/t0.clerk.err" ""
  discovery_refused "$(cat "$out/t0.clerk.rc")" "$(cat "$out/t0.clerk.out")" ||
    fail "a plain account's discovery was not refused: $(cat "$out/t0.clerk.rc"):$(cat "$out/t0.clerk.out")"
  ran t0 nagios-probe 2 "$(probe_line 0x8010006A 0)"
  ok "polkit: pcscd started by its socket; a plain account refused ($(tail -n 1 "$out/t0.clerk.out")); nagios lists the reader and is refused its card"
else
  ran t0 clerk 0 "$listed"
  ran t0 nagios-probe 0 "$(probe_line 0x00000000 1)"
  ok "no polkit: a plain account and nagios list the reader, nagios probes it"
fi

# trevik-reading json: STEP, then what it must say, a field a line.
reading() {  # STEP WANTED
  local got
  got=$(python3 - "$out/$1.json.out" <<'EOF'
import json, sys
d = json.load(open(sys.argv[1]))
print("state", d["state"])
print("readers", json.dumps(d["readers"], ensure_ascii=False))
print("discover", d["discover"]["state"], d["discover"]["outcome"], d["discover"]["exit_code"])
print("self_test", d["self_test"]["state"], d["self_test"]["passed"])
for p in d["probes"]:
    print("probe", p["state"], p["exit_code"], p["line"] or p.get("detail"))
EOF
  ) || { fail "$1: trevik-reading json wrote no JSON: $(cat "$out/$1.json.out")"; return; }
  [ "$got" = "$2" ] || fail "$1: trevik-reading json: wanted [$2], got [$got]"
  same "$out/$1.json.err" ""
  same "$out/$1.json.rc" 0
}
readers_json="[\"$reader\"]"
reading t0 "state readers
readers $readers_json
discover ok readers 0
self_test ok True
probe ok 0 $(probe_line 0x00000000 1)"
reading empty "state readers
readers $readers_json
discover ok readers 0
self_test ok True
probe ok 2 $(probe_line 0x8010000C 0)"
reading unplugged "state no_reader
readers []
discover ok no_readers 0
self_test ok True
probe not_probed None not a reader this lane's discovery listed"
ok "trevik-reading json: the card, no card, no reader (the reader not probed)"

# trevik-reading check: its status line up to the time it took, the
# readers after it.
check() {  # STEP.NAME RC FIRST_LINE_START [READER_LINE]
  local file=$out/$1.out first
  first=$(head -n 1 "$file")
  [[ $first == "$3"* ]] && [[ ${first#"$3"} =~ ^[0-9.]+s\;\;\;0$ ]] || fail "$1: check_trevik said [$first]"
  [ "$(tail -n +2 "$file")" = "${4:-}" ] || fail "$1: check_trevik's readers: [$(tail -n +2 "$file")]"
  same "$out/$1.err" ""
  same "$out/$1.rc" "$2"
}
check t0.check 0 "TREVIK OK - 1 reader, self-test passed | readers=1;;1:;0 self_test=1;;1:;0;1 time=" \
  "$EXPECTED_READER_LINE_START$reader"
check t0.nagios-check 0 "TREVIK OK - 1 reader, self-test passed | readers=1;;1:;0 self_test=1;;1:;0;1 time=" \
  "$EXPECTED_READER_LINE_START$reader"
check unplugged.check 2 "TREVIK CRITICAL - fewer than 1 reader, 0 readers, self-test passed | readers=0;;1:;0 self_test=1;;1:;0;1 time="
ok "trevik-reading check: OK with the reader (as root and as nagios), CRITICAL once it is unplugged"

# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The cases, run inside the USB CCID guest by tests/usb/guest_init, as root.
# Where the guest's systemd booted it, udev, dbus, polkitd and pcscd (by its
# socket) are as the lane ships them; otherwise the cases start udev, the
# USB host controller's driver and pcscd (with libccid, logging its debug
# lines). Then they run trevik and trevik-reading step by step while the
# host changes the lane: a card out, a card in with an ATR of the step's
# choosing, the reader unplugged and plugged back. Each step's programs leave their output, their
# standard error and their exit code in /opt/out/STEP.NAME.{out,err,rc}, and
# pcsc_scan's view of the same moment in STEP.scan (its reader list) and
# STEP.cards (its readers and cards); the host judges them. A change is waited
# for until pcsc_scan sees it, never for a time.
# shellcheck shell=sh
out=/opt/out
trevik=/opt/trevik/bin/trevik
reading=/opt/trevik/bin/trevik-reading
log() { echo "cases: $(cut -d' ' -f1 /proc/uptime) s: $*"; }

# The host's serial port: one request a line, one answer a line.
exec 3<>/dev/ttyS1
stty raw -echo <&3
ask() {
  echo "$*" >&3
  read -r answer <&3
  log "$* -> $answer"
  [ "$answer" = "done $1" ] || { echo "$*: $answer" >>"$out/refused-requests"; return 1; }
}

# pcsc_scan's view (-r: the readers; -c: readers and cards), without its
# colours and the carriage returns it draws with.
scan() { pcsc_scan "$1" -n 2>&1 | tr -d '\r' | sed 's/\x1b\[[0-9;]*m//g'; }
# Until pcsc_scan's view holds TEXT, for a minute at most (a loaded machine's
# TCG guest is slow, never that slow); the step's .late file says when not.
wait_scan() {  # STEP -r|-c TEXT
  tries=0
  until scan "$2" >/tmp/view && grep -qF -- "$3" /tmp/view; do
    tries=$((tries + 1))
    [ $tries -lt 300 ] || { log "$1: pcsc_scan never showed $3"; echo "$3" >"$out/$1.late"; return 1; }
    sleep 0.2
  done
}
# STEP NAME PROGRAM...: one program's run, kept.
run() {
  step=$1 name=$2
  shift 2
  rc=0
  "$@" >"$out/$step.$name.out" 2>"$out/$step.$name.err" || rc=$?
  echo "$rc" >"$out/$step.$name.rc"
}
# STEP: pcsc_scan's view of this moment, and then trevik's.
look() {
  step=$1
  scan -r >"$out/$step.scan"
  scan -c >"$out/$step.cards"
  reader=$(sed -n 's/^0: //p' "$out/$step.scan")
  run "$step" discover "$trevik" --discover
  run "$step" probe "$trevik" --probe "${reader:-$last_reader}"
  [ -z "$reader" ] || last_reader=$reader
}
# ATR as pcsc_scan writes it: the bytes spaced.
spaced() { echo "$1" | sed 's/../& /g; s/ $//'; }
card_in() {  # STEP ATR
  ask card-in "$2" && wait_scan "$1" -c "ATR: $(spaced "$2")"
}
card_out() {  # STEP
  ask card-out && wait_scan "$1" -c "Card state: Card removed"
}

if [ -d /run/systemd/system ]; then
  log "systemd is up: udev, dbus and polkitd from their units; pcscd waits on its socket"
  udevadm settle --timeout=60
else
  log "starting udev, the host controller's driver and pcscd"
  /lib/systemd/systemd-udevd --daemon >/dev/null 2>&1
  modprobe uhci_hcd
  udevadm trigger --action=add --subsystem-match=usb
  udevadm settle --timeout=60
  mkdir -p /run/pcscd
  pcscd --foreground --debug >"$out/pcscd.log" 2>&1 &
fi
# pcsc_scan's first connection starts a socket-activated pcscd.
wait_scan boot -r "0: " && wait_scan boot -c "Card state: Card inserted" || exit 1
log "pcscd serves the reader and its card"
run boot versions dpkg-query -W -f '${Package} ${Version}\n' linux-image-amd64 udev pcscd libccid pcsc-tools
if [ -d /run/systemd/system ]; then
  run boot pcscd systemctl show --property=TriggeredBy --property=ActiveState pcscd.service
  run boot pcscd-line ps -o args= -C pcscd
  run boot polkit systemctl is-active polkit.service
fi
# A plain account, and the one NRPE and the Icinga agent run checks as.
useradd clerk
useradd --system nagios

# A T=0 card, as the host inserted it before the guest started.
look t0
run t0 json "$reading" json --probe "$reader"
run t0 check "$reading" check
run t0 self-test "$trevik" --self-test
# As accounts without rights; where pcscd asks polkit, the lane package's
# rule (in the test's tar) lets nagios list readers, never reach a card.
as() { user=$1; shift; runuser -u "$user" -- "$@"; }
run t0 clerk as clerk "$trevik" --discover
run t0 nagios as nagios "$trevik" --discover
run t0 nagios-probe as nagios "$trevik" --probe "$reader"
run t0 nagios-check as nagios "$reading" check

card_out empty && look empty
run empty json "$reading" json --probe "$reader"

# Its ATR offers T=0 and T=1; the reader has only T=0.
card_in both 3B8080010101 && look both
# Only T=1, which the reader lacks: the negotiation fails in libccid.
card_out both-out && card_in t1 3B800181 && look t1
# An ATR that announces T=15 but lacks the check byte such an ATR must end
# with (3B80800F0F is a good card): libccid answers that it supports no
# protocol for it.
card_out t1-out && card_in garbled 3B80800F && look garbled

ask reader-out && wait_scan unplugged -r "No reader found." && look unplugged
run unplugged json "$reading" json --probe "$last_reader"
run unplugged check "$reading" check

ask reader-in && wait_scan plugged -r "0: " && wait_scan plugged -c "Card state: Card removed" &&
  look plugged
card_in again 3B0454455354 && look again
run again self-test "$trevik" --self-test
# The one command the card is sent, by pcsc-tools' scriptor: the host's
# count of what reached the card then counts only it.
echo "00 A4 04 00 00" >/tmp/select
run again scriptor scriptor -r "$reader" /tmp/select
log "done"

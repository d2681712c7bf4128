#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The private PC/SC service of the PowerShell tests, which change it between
# their cases: a pcscd with vpcd readers (two slots each), virtual cards in
# slots, the service frozen and thawed. Every process started is recorded by
# its id in DIR and stopped by that id ("down"); pester.sh calls "down" when
# the run ends, whatever happened. Runs inside pester.sh's namespaces.
# Usage: service.sh DIR up [NAME PORT]... | card PORT ATR | freeze | thaw | down
#        service.sh DIR wait TEXT [ARGUMENT]...  (until trevik says TEXT; --discover by default)
set -euo pipefail
dir=$1 action=$2
shift 2
mkdir -p "$dir"
trevik=${TREVIK:?service.sh: TREVIK names the trevik to wait with}

# A process is recorded by its id and its start time (in clock ticks since
# boot): ids wrap at 32,768 on a busy machine, and one that ended on its own
# may by now be another test's process, which must never be signalled.
started_at() {  # PID
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }  # past the command's name, which may hold anything
  cut -d' ' -f20 <<<"$stat"
}
record() {  # PID FILE
  echo "$1 $(started_at "$1")" >>"$2"
}
# The ids in FILE whose processes are still the ones recorded.
recorded() {  # FILE
  [ -f "$1" ] || return 0
  local pid at
  while read -r pid at; do
    [ -n "$at" ] && [ "$(started_at "$pid")" = "$at" ] && echo "$pid"
  done <"$1"
  return 0
}
stop_recorded() {  # FILE: stops each process it names, and waits until it is gone
  local pid
  for pid in $(recorded "$1"); do
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || continue
    tail --pid="$pid" -f /dev/null
  done
  rm -f "$1"
}

case $action in
  up)
    stop_recorded "$dir/cards.pid"
    stop_recorded "$dir/pcscd.pid"
    # pcscd reads every file of its configuration folder: the drivers sit
    # beside it. Each reader gets its own copy (entries sharing one file mix
    # up their slots).
    rm -rf "$dir/conf" "$dir/drivers" && mkdir -p "$dir/conf" "$dir/drivers"
    index=0
    while [ $# -ge 2 ]; do
      cp /usr/lib/pcsc/drivers/serial/libifdvpcd.so "$dir/drivers/vpcd-$index.so"
      printf 'FRIENDLYNAME "%s"\nDEVICENAME /dev/null:0x%X\nLIBPATH %s\nCHANNELID 0x%X\n' \
        "$1" "$2" "$dir/drivers/vpcd-$index.so" "$2" >"$dir/conf/reader$index"
      index=$((index + 1))
      shift 2
    done
    options=(--foreground --config "$dir/conf")
    [[ $(/usr/sbin/pcscd --help 2>&1 || true) != *--disable-polkit* ]] || options+=(--disable-polkit)
    /usr/sbin/pcscd "${options[@]}" >"$dir/pcscd.log" 2>&1 </dev/null &
    record $! "$dir/pcscd.pid"
    ;;
  card)
    "${VIRTUAL_CARD:?service.sh: VIRTUAL_CARD names the virtual card program}" "$1" "$2" >/dev/null 2>&1 </dev/null &
    record $! "$dir/cards.pid"
    ;;
  wait)
    # A reader or a card takes a moment to be seen; only a fault reaches two minutes.
    text=$1 args=("${@:2}")
    [ ${#args[@]} -gt 0 ] || args=(--discover)
    for _ in $(seq 1200); do
      [[ $("$trevik" "${args[@]}" 2>/dev/null || true) == *"$text"* ]] && exit 0
      sleep 0.1
    done
    echo "service.sh: trevik never said: $text" >&2
    tail -n 20 "$dir/pcscd.log" >&2 || true
    exit 1
    ;;
  freeze) kill -STOP $(recorded "$dir/pcscd.pid") ;;
  thaw) kill -CONT $(recorded "$dir/pcscd.pid") ;;
  down)
    stop_recorded "$dir/cards.pid"
    stop_recorded "$dir/pcscd.pid"
    ;;
  *) echo "service.sh: unknown action $action" >&2; exit 2 ;;
esac

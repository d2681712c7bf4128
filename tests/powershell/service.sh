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

stop_recorded() {  # FILE: stops each process it names, and waits until it is gone
  [ -f "$1" ] || return 0
  local pid
  while read -r pid; do
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || continue
    tail --pid="$pid" -f /dev/null
  done <"$1"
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
    echo $! >"$dir/pcscd.pid"
    ;;
  card)
    "${VIRTUAL_CARD:?service.sh: VIRTUAL_CARD names the virtual card program}" "$1" "$2" >/dev/null 2>&1 </dev/null &
    echo $! >>"$dir/cards.pid"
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
  freeze) kill -STOP "$(cat "$dir/pcscd.pid")" ;;
  thaw) kill -CONT "$(cat "$dir/pcscd.pid")" ;;
  down)
    stop_recorded "$dir/cards.pid"
    stop_recorded "$dir/pcscd.pid"
    ;;
  *) echo "service.sh: unknown action $action" >&2; exit 2 ;;
esac

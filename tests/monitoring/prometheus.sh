#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# trevik-reading's Prometheus text file on a lane, read by Debian's real
# node_exporter: in a throwaway overlay of the monitoring root with a
# network of its own, node_exporter serves the file's folder on a
# loopback port, and each state of the lane is scraped back over HTTP and
# read with prometheus_client's parser: no service, no reader, readers with
# hostile names, a library that fails its self-test, a frozen service, two
# runs at once, trevik missing, not executable or killed, a folder that is
# read-only or full. promtool lints the scrapes. Last, the file that
# trevik-reading.exe wrote under Wine (WINDOWS_FILE, when given) is read the
# same way: windows_exporter reads the same exposition format.
# Usage: prometheus.sh BUILD_DIR [WINDOWS_FILE]
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
. "$(dirname "$0")/lane.sh"
build=$(cd "$1" && pwd)
windows_file=${2:-}
needs_root "it changes root and starts pcscd and node_exporter"
use_root root monitoring
work_dir work monitoring-prometheus

lane() {
  local build=$1 textfile=/var/lib/node-exporter-textfile scrape=$TREVIK_ROOT/tmp/scrape
  local prom=$textfile/trevik.prom url=http://127.0.0.1:9100/metrics
  install_trevik "$build"
  mkdir -p "$TREVIK_ROOT/opt/faulty"
  cp -a "$build"/tests/process/faulty/probe_guard/libsolvane.so* "$TREVIK_ROOT/opt/faulty/"
  # The collector's folder, a file system of its own to fill and make read-only.
  mkdir -p "$TREVIK_ROOT$textfile"
  mount -t tmpfs -o size=64k tmpfs "$TREVIK_ROOT$textfile"
  private_pcsc_namespace

  in_root_exec prometheus-node-exporter --web.listen-address=127.0.0.1:9100 \
    --collector.disable-defaults --collector.textfile \
    --collector.textfile.directory=$textfile >"$TREVIK_ROOT/tmp/node_exporter.log" 2>&1 &
  local exporter=$!
  on_exit "stop_pids $exporter"

  collect() {  # [ENV=VALUE]... [COLLECTOR OPTION]...: runs it, scrapes, sets rc
    local envs=()
    while [[ ${1:-} == *=* ]]; do envs+=("$1"); shift; done
    rc=0
    in_root env "${envs[@]}" "$LANE_READING" textfile --output "$prom" \
      --timeout 3 "$@" 2>"$TREVIK_ROOT/tmp/collector.err" || rc=$?
    in_root "$LANE_EXPOSITION" scrape "$url" >"$scrape"
  }
  sample() {  # FAMILY [LABEL]...: its samples in the last scrape
    in_root "$LANE_EXPOSITION" samples "$@" <"$scrape"
  }
  expect() {  # WHAT FAMILY [LABEL]... -- EXPECTED: the samples, exactly
    local what=$1 args=() got
    shift
    while [ "$1" != -- ]; do args+=("$1"); shift; done
    got=$(sample "${args[@]}")
    [ "$got" = "$2" ] || fail "$what: ${args[0]} is [$got], not [$2]"
  }
  state_is() {  # WHAT COMMAND STATE: the command's state, and no other, is 1
    local got
    got=$(sample trevik_command_state command state | awk -F'\t' -v c="$2" '$1 == c && $3 == 1 {print $2}')
    [ "$got" = "$3" ] || fail "$1: $2 is in state [$got], not $3"
  }
  whole() {  # WHAT: node_exporter read the file, promtool finds nothing wrong
    expect "$1" node_textfile_scrape_error -- 0
    in_root promtool check metrics <"$scrape" >"$TREVIK_ROOT/tmp/promtool.out" 2>&1 ||
      { cat "$TREVIK_ROOT/tmp/promtool.out"; fail "$1: promtool check metrics"; }
    ! grep -q '\.tmp$' <<<"$(ls -A "$TREVIK_ROOT$textfile")" || fail "$1: a temporary file was left"
  }
  pcscd_with() {  # TEXT [NAME PORT]...: a fresh private pcscd, once trevik sees TEXT
    local text=$1
    shift
    [ -z "${PCSCD_PID:-}" ] || stop_pids "$PCSCD_PID"
    rm -rf "$TREVIK_ROOT/tmp/pcscd"
    start_private_pcscd "$TREVIK_ROOT/tmp/pcscd" "$@"
    wait_for_output "$text" in_root "$LANE_TREVIK" --discover ||
      { tail -n 20 "$TREVIK_ROOT/tmp/pcscd/pcscd.log"; in_root "$LANE_TREVIK" --discover; } ||
      fail "trevik never saw: $text"
  }

  # No PC/SC service at all.
  collect
  [ "$rc" = 0 ] || fail "the collector failed without a service"
  whole "no service"
  state_is "no service" discover ok
  expect "no service" trevik_pcsc_service_available -- 0
  expect "no service" trevik_readers -- ""
  expect "no service" trevik_self_test_passed -- 1
  expect "no service" trevik_command_exit_code command -- "$(printf 'discover\t0\nself_test\t0')"
  local first
  first=$(sample trevik_collector_last_run_timestamp_seconds)
  ok "no service: available 0, no reader count, self-test passed"

  # A service without readers.
  pcscd_with "$EXPECTED_NO_READERS"
  collect
  whole "no reader"
  expect "no reader" trevik_pcsc_service_available -- 1
  expect "no reader" trevik_readers -- 0
  expect "no reader" trevik_reader_present reader -- ""
  in_root "$LANE_EXPOSITION" json "$LANE_READING" no_reader ""
  ok "no reader: available 1, readers 0"

  # Readers with names a shell or a parser could trip on.
  local names=("O'Brien's lane" 'back\slash' 'cost $5 `id`' 'Lecteur été €')
  pcscd_with "${names[3]}" "${names[0]}" 0x8C00 "${names[1]}" 0x8C02 "${names[2]}" 0x8C04 \
    "${names[3]}" 0x8C06
  collect
  whole "readers"
  # Each vpcd driver serves two slots, 00 00 and 00 01.
  expect "readers" trevik_readers -- 8
  local present
  present=$(sample trevik_reader_present reader | LC_ALL=C sort)
  [ "$present" = "$(printf '%s 00 0%s\t1\n' "${names[0]}" 0 "${names[0]}" 1 "${names[1]}" 0 \
    "${names[1]}" 1 "${names[2]}" 0 "${names[2]}" 1 "${names[3]}" 0 "${names[3]}" 1 | LC_ALL=C sort)" ] ||
    fail "readers: trevik_reader_present is [$present]"
  expect "readers" trevik_info path -- "$(printf '%s\t1' "$LANE_TREVIK")"
  ok "readers: 8, each name exactly as pcscd gives it"

  # The file itself, byte for byte: no byte-order mark, LF line ends, a
  # final line feed; and the same reading as JSON, parsed by Python's json.
  [ "$(head -c 3 "$TREVIK_ROOT$prom" | od -An -tx1 | tr -d ' \n')" != efbbbf ] || fail "the file starts with a BOM"
  ! grep -q $'\r' "$TREVIK_ROOT$prom" || fail "the file has a carriage return"
  [ "$(tail -c 1 "$TREVIK_ROOT$prom" | od -An -tx1 | tr -d ' \n')" = 0a ] || fail "the file lacks its final line feed"
  in_root "$LANE_EXPOSITION" json "$LANE_READING" readers \
    "$(sample trevik_reader_present reader | cut -f1 | LC_ALL=C sort)"
  ok "readers: the file's bytes; the JSON document lists the same readers"

  # What the lane should have, as its operator sets it for the alert rules.
  collect --expect-readers 9 --expect-reader "${names[0]} 00 01"
  whole "expectations"
  expect "expectations" trevik_readers_expected -- 9
  expect "expectations" trevik_reader_expected reader -- "$(printf '%s 00 01\t1' "${names[0]}")"
  ok "expectations: --expect-readers and --expect-reader in the file"

  # A library that fails its self-test (its last group); its discovery
  # answers as if there were no service.
  collect LD_LIBRARY_PATH=/opt/faulty
  whole "faulty library"
  expect "faulty library" trevik_self_test_passed -- 0
  expect "faulty library" trevik_command_exit_code command -- "$(printf 'discover\t0\nself_test\t6')"
  ok "faulty library: self-test passed 0, its exit code 6"

  # The service frozen: trevik is killed at the time-out, and the file says so.
  kill -STOP "$PCSCD_PID"
  collect --timeout 1
  [ "$rc" = 0 ] || fail "the collector failed against a frozen service"
  whole "frozen service"
  state_is "frozen service" discover timed_out
  expect "frozen service" trevik_readers -- ""
  expect "frozen service" trevik_pcsc_service_available -- ""
  grep -q "did not answer within 1 s" "$TREVIK_ROOT/tmp/collector.err" ||
    fail "the collector did not say what hung"
  ok "frozen service: discover timed_out, no reader count or availability claimed"

  # Two runs at once while the service is frozen: each waits its turn and
  # the file is whole at the end.
  local a b rc_a=0 rc_b=0
  in_root_exec "$LANE_READING" textfile --output "$prom" --timeout 1 2>/dev/null &
  a=$!
  in_root_exec "$LANE_READING" textfile --output "$prom" --timeout 1 2>/dev/null &
  b=$!
  wait "$a" || rc_a=$?
  wait "$b" || rc_b=$?
  [ "$rc_a$rc_b" = 00 ] || fail "two runs at once ended with $rc_a and $rc_b"
  in_root "$LANE_EXPOSITION" scrape "$url" >"$scrape"
  whole "two runs"
  state_is "two runs" discover timed_out
  kill -CONT "$PCSCD_PID"
  ok "two runs at once: both wrote, one after the other, and the file is whole"

  # trevik missing, not executable, killed by a signal.
  printf '#!/bin/sh\necho hello\n' >"$TREVIK_ROOT/opt/not-executable"
  chmod 644 "$TREVIK_ROOT/opt/not-executable"
  printf '#!/bin/sh\nkill -KILL $$\n' >"$TREVIK_ROOT/opt/killed"
  chmod 755 "$TREVIK_ROOT/opt/killed"
  # The banner alone is trevik's answer for an empty list; a line after it
  # that trevik never writes is not.
  printf '#!/bin/sh\necho "%s"\necho hello\n' "$EXPECTED_BANNER" >"$TREVIK_ROOT/opt/strange"
  chmod 755 "$TREVIK_ROOT/opt/strange"
  local stand_in want
  for stand_in in none:missing not-executable:not_executable killed:killed strange:failed; do
    want=${stand_in#*:}
    collect --trevik "/opt/${stand_in%%:*}"
    [ "$rc" = 0 ] || fail "the collector failed with trevik $want"
    whole "trevik $want"
    state_is "trevik $want" discover "$want"
    state_is "trevik $want" self_test "$want"
    expect "trevik $want" trevik_readers -- ""
    expect "trevik $want" trevik_self_test_passed -- ""
    in_root "$LANE_EXPOSITION" json "$LANE_READING" "$(case $want in missing) echo trevik_missing ;;
      not_executable) echo trevik_broken ;; *) echo trevik_failed ;; esac)" "" --trevik "/opt/${stand_in%%:*}"
  done
  ok "trevik missing, not executable, killed or answering oddly: each a state of its own"

  # A folder it cannot write, then a full one: the collector fails, the last
  # whole file stays, and its time says how old it is.
  collect
  local last
  last=$(sample trevik_collector_last_run_timestamp_seconds)
  [ "$last" != "$first" ] || fail "the run time did not change between runs"
  mount -o remount,ro "$TREVIK_ROOT$textfile"
  collect
  [ "$rc" = 1 ] || fail "the collector wrote nothing into a read-only folder, yet exited $rc"
  grep -q "cannot write" "$TREVIK_ROOT/tmp/collector.err" || fail "no word of the read-only folder"
  expect "read-only folder" trevik_collector_last_run_timestamp_seconds -- "$last"
  mount -o remount,rw "$TREVIK_ROOT$textfile"
  head -c 1M /dev/zero >"$TREVIK_ROOT$textfile/filler" 2>/dev/null || true
  collect
  [ "$rc" = 1 ] || fail "the collector wrote nothing into a full folder, yet exited $rc"
  whole "full folder"
  expect "full folder" trevik_collector_last_run_timestamp_seconds -- "$last"
  rm "$TREVIK_ROOT$textfile/filler"
  ok "read-only and full folders: exit 1, the last whole file kept with its time"

  # Names no reader.conf can carry, from a stand-in trevik at a path with a
  # line feed, quotes and backslashes in it.
  in_root "$LANE_EXPOSITION" names "$LANE_READING" "$prom" "$url" "$EXPECTED_BANNER" \
    "$EXPECTED_SELF_TEST_PASS"

  if [ -n "$windows_file" ]; then
    [ -f "$windows_file" ] || fail "no $windows_file: the Windows reading test did not write it"
    rm -f "$TREVIK_ROOT$prom"
    cp "$windows_file" "$TREVIK_ROOT$textfile/windows.prom"
    in_root "$LANE_EXPOSITION" scrape "$url" >"$scrape"
    whole "the Windows file"
    expect "the Windows file" trevik_readers -- 2
    present=$(sample trevik_reader_present reader | LC_ALL=C sort)
    [ "$present" = "$(printf '%s\t1\n' 'Lecteur été € 00 00' 'Say "hi" 00 00' | LC_ALL=C sort)" ] ||
      fail "the Windows file: trevik_reader_present is [$present]"
    ok "the file trevik-reading.exe wrote under Wine: read whole by node_exporter, promtool clean"
  fi
}
export -f lane
export windows_file
with_root --overlay "$work/view" --net --pid "$root" lane "$build"

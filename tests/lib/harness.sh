# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The shell tests' harness, sourced by every shell test:
#   . "$(dirname "$0")/../lib/harness.sh"
# It gives them one way to say a result (ok, fail, skip_or_fail), to clean
# up (work_dir, on_exit, stop_pids), to use a kept Debian root (use_root,
# with_root, in_root) and to run a private PC/SC service
# (start_private_pcscd, insert_card, wait_for_output). The expected texts
# come with it.
# shellcheck shell=bash

# A standard input of the test's own: ssh marks the one it is given
# non-blocking (and a background ssh keeps it so), and on the open file that
# every test of a run shares, the mark would reach Ansible in another test,
# which refuses a non-blocking standard input.
exec </dev/null

TREVIK_TESTS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TREVIK_SOURCE_DIR=$(cd "$TREVIK_TESTS_DIR/.." && pwd)
# shellcheck source=tests/expected/texts.sh
. "$TREVIK_TESTS_DIR/expected/texts.sh"
# shellcheck source=tests/roots/roots.sh
. "$TREVIK_TESTS_DIR/roots/roots.sh"

# A block of the guide as written: the fenced block after the line
# "<!-- fleet-test: NAME -->" in MARKDOWN (its opening fence names a language).
guide_block() {  # MARKDOWN NAME
  sed -n "/^<!-- fleet-test: $2 -->\$/,/^\`\`\`\$/p" "$1" | sed '1,2d;$d'
}

ok() { echo "ok: $*"; }
# The test's verdict: CTest fails a test whose output holds "FAIL:".
fail() {
  echo "FAIL: $*"
  exit 1
}

# Equipment that is missing: a loud skip (exit 77, which every script test
# is registered to treat as a skip), and under CI (CI=true) a failure, so a
# green CI always means the test ran.
skip_or_fail() {
  if [ "${CI:-}" = true ]; then fail "cannot run under CI: $*"; fi
  echo "*** SKIP: $* ***"
  exit 77
}

needs_root() {
  [ "$(id -u)" = 0 ] || skip_or_fail "needs root: $*"
}

# Commands run when the test ends, on every path, last registered first.
_harness_exit=()
_harness_run_exit() {
  local i
  for ((i = ${#_harness_exit[@]} - 1; i >= 0; i--)); do eval "${_harness_exit[i]}" || true; done
}
trap _harness_run_exit EXIT
on_exit() { _harness_exit+=("$*"); }

# A fresh folder under /tmp, removed when the test ends. Sets the variable
# named by $1 (not a command substitution, so the clean-up is registered in
# this shell).
work_dir() {  # VARIABLE TAG
  local made
  made=$(mktemp -d "/tmp/trevik-$2-XXXXXX")
  on_exit "rm -rf '$made'"
  printf -v "$1" '%s' "$made"
}

# A kept Debian root (tests/roots), which the test's fixture root_NAME built:
# sets the variable named by $1 to its folder.
use_root() {  # VARIABLE NAME
  root_fresh "$2" || fail "the $2 root is missing or stale (script/roots build $2)"
  printf -v "$1" '%s' "$(root_dir "$2")"
}

# Whether trevik --discover's exit code RC and output OUTPUT are pcscd's
# refusal of a client polkit turned away. It mostly reads pcscd's refusal
# (0x8010006A); now and then pcscd has closed the connection before the
# client writes its next request (pcsc-lite's client then answers
# SCARD_E_NO_SERVICE), which trevik reports, after its banner like every
# discovery, as the service unavailable. The manual names both.
discovery_refused() {  # RC OUTPUT
  [ "$1:$2" = "2:$EXPECTED_BANNER"$'\n'"Reader discovery error: 0x8010006A" ] ||
    [ "$1:$2" = "0:$EXPECTED_BANNER"$'\n'"$EXPECTED_SERVICE_UNAVAILABLE" ]
}

# Stops processes this test started, by their ids, and reaps them. Only a
# process that is still a child of this shell is signalled: one that has
# ended and been reaped (after a wait, or by bash on its own) has freed its
# id, which process ids wrapping at 32,768 on a busy machine soon give to
# another test's process. (What is left is the instant between the look
# and the signal.)
stop_pids() {
  local pid
  for pid in "$@"; do
    [ "$(sed -n 's/^PPid:[[:space:]]*//p' "/proc/$pid/status" 2>/dev/null)" = "$BASHPID" ] || continue
    kill "$pid" 2>/dev/null || true
  done
  for pid in "$@"; do wait "$pid" 2>/dev/null || true; done
}

# Inside namespaces of the caller's own (`unshare --mount --net`, or
# with_root --net): hides any PC/SC service of the machine's behind an empty
# tmpfs on the daemon's socket folder (the root's, inside with_root), and
# brings this namespace's loopback up for the virtual readers.
private_pcsc_namespace() {
  mkdir -p "${TREVIK_ROOT:-}/run/pcscd"
  mount -t tmpfs tmpfs "${TREVIK_ROOT:-}/run/pcscd"
  ip link set lo up
}

# A private PC/SC service, in such namespaces (made ready here if the caller
# has not): the machine's pcscd, or inside with_root the root's, with its
# vpcd driver. DIR holds its configuration and log (inside with_root, a
# folder in the root). Each reader entry gets its own copy of the vpcd driver
# (entries sharing one file mix up their slots); PORT and PORT+1 are its two
# slots. The daemon is stopped by its id when the test ends. Sets PCSCD_PID.
#   start_private_pcscd DIR [NAME PORT]...
start_private_pcscd() {
  local dir=$1 root=${TREVIK_ROOT:-} index=0
  local seen=${dir#"$root"}  # DIR as the daemon sees it
  shift
  mountpoint -q "$root/run/pcscd" || private_pcsc_namespace
  mkdir -p "$dir/reader.conf.d"
  while [ $# -ge 2 ]; do
    cp "$root/usr/lib/pcsc/drivers/serial/libifdvpcd.so" "$dir/vpcd-$index.so"
    printf 'FRIENDLYNAME "%s"\nDEVICENAME /dev/null:0x%X\nLIBPATH %s\nCHANNELID 0x%X\n' \
      "$1" "$2" "$seen/vpcd-$index.so" "$2" >"$dir/reader.conf.d/reader$index"
    index=$((index + 1))
    shift 2
  done
  # pcscd 2.x asks polkit, which a bare root has no daemon for; only this
  # run's own clients reach the socket in its private namespace anyway.
  local options=(--foreground --config "$seen/reader.conf.d") help
  help=$(${root:+in_root} /usr/sbin/pcscd --help 2>&1 || true)
  [[ $help != *--disable-polkit* ]] || options+=(--disable-polkit)
  ${root:+in_root_exec} /usr/sbin/pcscd "${options[@]}" >"$dir/pcscd.log" 2>&1 &
  PCSCD_PID=$!
  on_exit "stop_pids $PCSCD_PID"
}

# A wineserver of the test's own for the host Wine's PREFIX, serving before
# the test's first program starts (a program that finds none starts one that
# stops seconds after its last client) and stopped with its clients when the
# test ends. Any server an earlier run left is ended first. A crash of any
# Wine process in between fails the test with winedbg's report, which the
# prefix's debugger writes (tests/windows/test_prefix.reg).
host_wine_session() {  # PREFIX
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d DISPLAY=
  rm -f "$WINEPREFIX/drive_c/trevik-crashes.log"
  /usr/lib/wine/wineserver64 --kill 2>/dev/null || true
  /usr/lib/wine/wineserver64 --foreground --persistent &
  _harness_wineserver=$!
  on_exit _harness_stop_wine_session
  wait_until_serving "$_harness_wineserver" "$WINEPREFIX"
}
# Until the wineserver PID holds its socket (it makes it once it holds the
# prefix's lock), or fails the test when it ends first.
wait_until_serving() {  # PID PREFIX
  until [[ $(ls -l "/proc/$1/fd" 2>/dev/null) == *socket:* ]]; do
    kill -0 "$1" 2>/dev/null || fail "wineserver ended before it served $2"
    sleep 0.01
  done
}
_harness_stop_wine_session() {
  /usr/lib/wine/wineserver64 --kill 2>/dev/null || true
  stop_pids "$_harness_wineserver"
  if [ -s "$WINEPREFIX/drive_c/trevik-crashes.log" ]; then
    cat "$WINEPREFIX/drive_c/trevik-crashes.log"
    echo "FAIL: a Wine process crashed during this test (winedbg's report above)"
  fi
  rm -f "$WINEPREFIX/drive_c/trevik-crashes.log"
}

# A virtual card (the suite's virtual_card program) in the slot on PORT,
# taken out when the test ends. Sets CARD_PID.
insert_card() {  # PROGRAM PORT ATR
  "$1" "$2" "$3" &
  CARD_PID=$!
  on_exit "stop_pids $CARD_PID"
}

# Runs COMMAND until its output holds TEXT, for up to two minutes: a card
# takes a moment to be seen. Only a fault, never a loaded machine, should
# reach the limit.
# COMMAND's exit code does not matter: the text awaited may be a failure's.
wait_for_output() {  # TEXT COMMAND...
  local text=$1 out _
  shift
  for _ in $(seq 1200); do
    out=$("$@" 2>/dev/null) || true
    [[ $out == *"$text"* ]] && return 0
    sleep 0.1
  done
  return 1
}

#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# check_trevik under Debian's Nagios 4, with the command definition the
# package ships: in a throwaway overlay of the monitoring root with a network
# of its own and a private pcscd holding two readers, Nagios checks a lane's
# services every two seconds (one through NRPE, with the lane package's
# snippet and the server package's check_nrpe command and service
# template), and the states it records in status.dat are read back (each vpcd driver serves two slots: four readers): OK, WARNING
# (fewer readers than asked), CRITICAL (a named reader missing), CRITICAL
# (trevik hangs past -t), UNKNOWN (the same with -t 1:UNKNOWN), and CRITICAL
# again once the PC/SC service freezes under the OK service.
# Usage: nagios.sh BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
. "$(dirname "$0")/lane.sh"
build=$(cd "$1" && pwd)
needs_root "it changes root and starts pcscd and Nagios"
use_root root monitoring
work_dir work monitoring-nagios

lane() {
  local build=$1 etc=/var/lib/trevik-nagios
  local dir=$TREVIK_ROOT$etc
  install_trevik "$build"
  # Where Debian's trevik-monitoring package links the check.
  mkdir -p "$TREVIK_ROOT/usr/lib/nagios/plugins"
  ln -s "$LANE_MONITORING/check_trevik" "$TREVIK_ROOT/usr/lib/nagios/plugins/check_trevik"
  printf '#!/bin/sh\nexec sleep 600\n' >"$TREVIK_ROOT/opt/hangs"
  chmod 755 "$TREVIK_ROOT/opt/hangs"

  start_private_pcscd "$TREVIK_ROOT/tmp/pcscd" "Lane reader" 0x8C00 "Lecteur été €" 0x8C02
  wait_for_output "Lecteur été €" in_root "$LANE_TREVIK" --discover || fail "pcscd never served the readers"

  # The check by hand, as the plugin guidelines ask of it: a usage error is
  # UNKNOWN on its first line, --version answers, performance data carries the thresholds.
  local check=/usr/lib/nagios/plugins/check_trevik out rc=0
  out=$(in_root "$check" -w many) || rc=$?
  # The engines show the first line as the status: the usage text comes after it.
  [ "$rc" = 3 ] && [[ ${out%%$'\n'*} == "TREVIK UNKNOWN - "* ]] || fail "a usage error gave $rc: $out"
  local version
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  out=$(in_root "$check" --version)
  [ "$out" = "check_trevik $version" ] || fail "check_trevik --version: $out"
  rc=0
  out=$(in_root "$check" -w 5: -c 1:) || rc=$?
  [ "$rc" = 1 ] && [[ $out == "TREVIK WARNING - fewer than 5 readers, 4 readers, self-test passed | readers=4;5:;1:;0 self_test=1;;1:;0;1 time="*"s;;;0"$'\n'"Reader: "* ]] ||
    fail "check_trevik -w 5: -c 1: gave $rc: $out"
  rc=0
  out=$(in_root "$check" -c @4:4) || rc=$?
  [ "$rc" = 2 ] && [[ $out == "TREVIK CRITICAL - 4 readers inside @4:4, 4 readers, self-test passed | readers=4;;@4:4;0 "* ]] ||
    fail "check_trevik -c @4:4 gave $rc: $out"
  # -t bounds the whole check: a discovery that hangs through it leaves no
  # time for the self-test, which is not started.
  rc=0
  out=$(in_root "$check" -t 1 -T /opt/hangs) || rc=$?
  [ "$rc" = 2 ] && [[ $out == "TREVIK CRITICAL - trevik --discover did not answer within 1 s, trevik --self-test not run within 1 s | time="* ]] ||
    fail "check_trevik -t 1 with a hung trevik gave $rc: $out"
  ok "by hand: a usage error is UNKNOWN, --version answers, ranges, performance data, -t for the whole check"

  # NRPE on the lane with the lane package's snippet, where Debian's NRPE
  # reads it, asked by check_nrpe with the server's command line.
  mkdir -p "$dir" "$TREVIK_ROOT/etc/nagios/nrpe.d" "$TREVIK_ROOT/run/nagios"
  cp "$TREVIK_ROOT$LANE_MONITORING/nrpe/trevik.cfg" "$TREVIK_ROOT/etc/nagios/nrpe.d/trevik.cfg"
  in_root chown nagios:nagios /run/nagios
  in_root_exec /usr/sbin/nrpe -c /etc/nagios/nrpe.cfg -f >"$dir/nrpe.out" 2>&1 &
  local nrpe=$!
  on_exit "stop_pids $nrpe"
  local nrpe_command
  nrpe_command=$(sed -n 's/^ *command_line *\(.*check_nrpe.*\)$/\1/p' "$TREVIK_ROOT$LANE_MONITORING/nagios/trevik.cfg")
  nrpe_command=${nrpe_command//\$HOSTADDRESS\$/127.0.0.1}
  wait_for_output "TREVIK OK - 4 readers" in_root $nrpe_command ||
    { cat "$dir/nrpe.out"; fail "check_nrpe never got check_trevik's answer: $(in_root $nrpe_command 2>&1 || true)"; }
  rc=0
  out=$(in_root $nrpe_command -a -T /opt/hangs) || rc=$?
  # Debian's NRPE refuses a request with arguments (dont_blame_nrpe=0): none reaches the check.
  [ "$rc" != 0 ] && [[ $out != *TREVIK* ]] || fail "NRPE ran the check with arguments from the network ($rc): $out"
  ok "NRPE runs the lane package's check_trevik as nagios for the server's check_nrpe: OK, 4 readers; a request with arguments refused ($out)"

  mkdir -p "$dir/checkresults"
  cat >"$dir/nagios.cfg" <<CFG
cfg_file=$LANE_MONITORING/nagios/trevik.cfg
cfg_file=$etc/lane.cfg
log_file=$etc/nagios.log
object_cache_file=$etc/objects.cache
precached_object_file=$etc/objects.precache
status_file=$etc/status.dat
status_update_interval=1
lock_file=$etc/nagios.lock
temp_file=$etc/nagios.tmp
temp_path=/tmp
check_result_path=$etc/checkresults
command_file=$etc/nagios.cmd
check_external_commands=0
nagios_user=nagios
nagios_group=nagios
interval_length=1
max_service_check_spread=1
max_host_check_spread=1
service_inter_check_delay_method=n
host_inter_check_delay_method=n
enable_notifications=0
enable_event_handlers=0
retain_state_information=0
log_rotation_method=n
use_syslog=0
CFG
  cat >"$dir/lane.cfg" <<'CFG'
define timeperiod {
  timeperiod_name always
  alias           always
  sunday          00:00-24:00
  monday          00:00-24:00
  tuesday         00:00-24:00
  wednesday       00:00-24:00
  thursday        00:00-24:00
  friday          00:00-24:00
  saturday        00:00-24:00
}
define command {
  command_name    lane_is_up
  command_line    /bin/true
}
define contact {
  contact_name                  nobody
  host_notifications_enabled    0
  service_notifications_enabled 0
  host_notification_period      always
  service_notification_period   always
  host_notification_options     n
  service_notification_options  n
  host_notification_commands    lane_is_up
  service_notification_commands lane_is_up
}
define host {
  host_name             lane
  alias                 lane
  address               127.0.0.1
  check_command         lane_is_up
  max_check_attempts    1
  check_period          always
  notification_period   always
  notification_interval 0
  contacts              nobody
}
define service {
  name                  trevik-service
  register              0
  host_name             lane
  max_check_attempts    1
  check_interval        2
  retry_interval        2
  check_period          always
  notification_period   always
  notification_interval 0
  contacts              nobody
}
define service {
  use                   trevik-service
  service_description   readers
  check_command         check_trevik!-w 2: -c 1: -r 'Lecteur été € 00 00'
}
define service {
  use                   trevik-service
  service_description   fewer-than-asked
  check_command         check_trevik!-w 5: -c 1:
}
define service {
  use                   trevik-service
  service_description   named-reader-missing
  check_command         check_trevik!-r 'Absent reader 00 00'
}
define service {
  use                   trevik-service
  service_description   trevik-hangs
  check_command         check_trevik!-t 1 -T /opt/hangs
}
define service {
  use                   trevik-nrpe,trevik-service
  service_description   readers-over-nrpe
}
define service {
  use                   trevik-service
  service_description   trevik-hangs-unknown
  check_command         check_trevik!-t 1:UNKNOWN -T /opt/hangs
}
CFG
  in_root chown -R nagios:nagios "$etc"
  in_root nagios4 -v "$etc/nagios.cfg" >"$dir/verify.out" 2>&1 ||
    { cat "$dir/verify.out"; fail "Nagios refused the configuration"; }
  ok "Nagios accepts the shipped command definition"
  in_root_exec nagios4 "$etc/nagios.cfg" >"$dir/nagios.out" 2>&1 &
  local nagios=$!
  on_exit "stop_pids $nagios"

  # The service's current state and plugin output in status.dat, once it has
  # been checked.
  status() {  # SERVICE
    awk -v s="$1" '
      /^servicestatus \{/ { inside = 1; name = ""; checked = ""; state = ""; output = "" }
      inside && /^\tservice_description=/ { name = substr($0, index($0, "=") + 1) }
      inside && /^\thas_been_checked=/ { checked = substr($0, index($0, "=") + 1) }
      inside && /^\tcurrent_state=/ { state = substr($0, index($0, "=") + 1) }
      inside && /^\tplugin_output=/ { output = substr($0, index($0, "=") + 1) }
      inside && /^\t\}/ { inside = 0; if (name == s && checked == 1) print state "\t" output }
    ' "$dir/status.dat" 2>/dev/null
  }
  # Waits, for up to five minutes, for SERVICE to be in STATE with OUTPUT in
  # its plugin output.
  expect_state() {  # SERVICE STATE OUTPUT
    local _ got=""
    for _ in $(seq 3000); do
      got=$(status "$1") || true
      [[ $got == "$2	"*"$3"* ]] && return 0
      sleep 0.1
    done
    fail "Nagios has $1 as [$got], not state $2 with \"$3\""
  }
  expect_state readers 0 "TREVIK OK - 4 readers, self-test passed"
  ok "OK: four readers present, the named one among them"
  expect_state readers-over-nrpe 0 "TREVIK OK - 4 readers, self-test passed"
  ok "OK over NRPE: the server package's service template, the lane package's command"
  expect_state fewer-than-asked 1 "TREVIK WARNING - fewer than 5 readers, 4 readers"
  ok "WARNING: fewer readers than asked"
  expect_state named-reader-missing 2 "TREVIK CRITICAL - missing reader 'Absent reader 00 00'"
  ok "CRITICAL: a named reader missing"
  expect_state trevik-hangs 2 "TREVIK CRITICAL - trevik --discover did not answer within 1 s"
  ok "CRITICAL: trevik hanging past -t, named"
  expect_state trevik-hangs-unknown 3 "TREVIK UNKNOWN - trevik --discover did not answer within 1 s"
  ok "UNKNOWN: the same with -t 1:UNKNOWN"

  kill -STOP "$PCSCD_PID"
  on_exit "kill -CONT $PCSCD_PID 2>/dev/null"
  expect_state readers 2 "TREVIK CRITICAL - trevik --discover did not answer within 10 s"
  ok "CRITICAL: the PC/SC service frozen under the OK service"
}
export -f lane
# The guide's NRPE line is the one the lane package ships.
[ "$(guide_block "$TREVIK_SOURCE_DIR/docs/fleet.md" nrpe)" = "$(grep -v '^#' "$build/share/trevik-monitoring/nrpe/trevik.cfg")" ] ||
  fail "docs/fleet.md's NRPE line is not the lane package's"
with_root --overlay "$work/view" --net --pid "$root" lane "$build"

#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The CheckCommand the package ships, as Debian's Icinga 2 reads it: in a
# throwaway overlay of the monitoring root, a configuration that includes it
# the way Debian's Icinga 2 does (plugins-contrib.d) and monitors a lane with
# it validates (icinga2 daemon -C), and the command is there with its
# arguments. (Nagios 4 runs the check itself: nagios.sh.)
# Usage: icinga.sh BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
. "$(dirname "$0")/lane.sh"
build=$(cd "$1" && pwd)
needs_root "it changes root"
use_root root monitoring
work_dir work monitoring-icinga

lane() {
  local build=$1 etc=/tmp/icinga2
  install_trevik "$build"
  mkdir -p "$TREVIK_ROOT$etc"
  cat >"$TREVIK_ROOT$etc/icinga2.conf" <<CONF
const PluginDir = "/usr/lib/nagios/plugins"
const NodeName = "lane"
include <itl>
include "$LANE_MONITORING/icinga2/trevik.conf"
object Host "lane" {
  check_command = "dummy"
}
object Service "readers" {
  host_name = "lane"
  check_command = "trevik"
  vars.trevik_warning_readers = "2:"
  vars.trevik_critical_readers = "1:"
  vars.trevik_readers = [ "Lane reader 00 00", "Lecteur été € 00 00" ]
}
CONF
  in_root icinga2 daemon -C -c "$etc/icinga2.conf" >"$TREVIK_ROOT$etc/validate.out" 2>&1 ||
    { cat "$TREVIK_ROOT$etc/validate.out"; fail "Icinga 2 refused the configuration"; }
  grep -q "Finished validating the configuration" "$TREVIK_ROOT$etc/validate.out" ||
    { cat "$TREVIK_ROOT$etc/validate.out"; fail "Icinga 2 did not validate"; }
  in_root icinga2 object list --type CheckCommand --name trevik >"$TREVIK_ROOT$etc/objects.out" 2>&1 ||
    { cat "$TREVIK_ROOT$etc/objects.out"; fail "icinga2 object list"; }
  local line
  for line in '* -t' '* -w' '* -c' '* -r' '* -T' '* repeat_key = true' \
    '* command = [ "/usr/lib/nagios/plugins/check_trevik" ]'; do
    sed 's/^ *//' "$TREVIK_ROOT$etc/objects.out" | grep -qxF -- "$line" ||
      { cat "$TREVIK_ROOT$etc/objects.out"; fail "the CheckCommand lacks: $line"; }
  done
  ok "Icinga 2 validates a lane monitored with the shipped CheckCommand trevik"
}
export -f lane
with_root --overlay "$work/view" "$root" lane "$build"

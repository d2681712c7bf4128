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
    grep -qxF -- "$line" <(sed 's/^ *//' "$TREVIK_ROOT$etc/objects.out") ||
      { cat "$TREVIK_ROOT$etc/objects.out"; fail "the CheckCommand lacks: $line"; }
  done
  ok "Icinga 2 validates a lane monitored with the shipped CheckCommand trevik"

  # A master and an agent, as the guide lays them out, with its service: the CheckCommand in
  # the master's zones.d/global-templates, the service run on the agent
  # (command_endpoint). The master validates it; the agent, holding what
  # the master syncs to it (the global zone, where Icinga 2 keeps it), has
  # the CheckCommand it is asked to run.
  local master=/tmp/icinga2-master agent=/tmp/icinga2-agent
  local zones='object Endpoint "master" { }
object Zone "master" { endpoints = [ "master" ] }
object Endpoint "lane-0001" { }
object Zone "lane-0001" { endpoints = [ "lane-0001" ]; parent = "master" }
object Zone "global-templates" { global = true }'
  mkdir -p "$TREVIK_ROOT$master/zones.d/global-templates" "$TREVIK_ROOT$master/zones.d/master" "$TREVIK_ROOT$master/lib"
  cp "$TREVIK_ROOT$LANE_MONITORING/icinga2/trevik.conf" "$TREVIK_ROOT$master/zones.d/global-templates/"
  node_conf() {  # NODE FILE: a node's icinga2.conf, with the zones
    printf 'const PluginDir = "/usr/lib/nagios/plugins"\nconst NodeName = "%s"\nconst ZoneName = "%s"\n%s\n%s\n' \
      "$1" "$1" 'include <itl>' "$zones" >"$TREVIK_ROOT$2"
  }
  node_conf master "$master/icinga2.conf"
  # The guide's service, as written, for a lane host with what it names.
  { printf '%s\n' 'object Host "lane-0001" {' '  check_command = "dummy"' '  vars.agent_endpoint = name' \
      '  vars.payment_lane = true' '}'
    cat "$2"
  } >"$TREVIK_ROOT$master/zones.d/master/lanes.conf"
  validate() {  # NAME CONF LIB: icinga2 daemon -C with the zones in CONF's folder
    in_root icinga2 daemon -C -c "$2" -DZonesDir="$(dirname "$2")/zones.d" -DDataDir="$3" \
      >"$TREVIK_ROOT$3/validate.out" 2>&1 || { cat "$TREVIK_ROOT$3/validate.out"; fail "Icinga 2 refused the $1's configuration"; }
    in_root icinga2 object list --type "$4" --name "$5" -DDataDir="$3" >"$TREVIK_ROOT$3/objects.out" 2>&1
    grep -q "Object '$5' of type '$4'" "$TREVIK_ROOT$3/objects.out" ||
      { cat "$TREVIK_ROOT$3/validate.out" "$TREVIK_ROOT$3/objects.out"; fail "the $1 has no $4 $5"; }
  }
  validate master "$master/icinga2.conf" "$master/lib" Service 'lane-0001!smart-card readers'
  grep -q 'command_endpoint = "lane-0001"' "$TREVIK_ROOT$master/lib/objects.out" ||
    { cat "$TREVIK_ROOT$master/lib/objects.out"; fail "the service does not run on the agent"; }
  mkdir -p "$TREVIK_ROOT$agent/lib/api/zones/global-templates/_etc" "$TREVIK_ROOT$agent/zones.d"
  cp "$TREVIK_ROOT$LANE_MONITORING/icinga2/trevik.conf" "$TREVIK_ROOT$agent/lib/api/zones/global-templates/_etc/"
  node_conf lane-0001 "$agent/icinga2.conf"
  validate agent "$agent/icinga2.conf" "$agent/lib" CheckCommand trevik
  ok "Icinga 2, master and agent: the CheckCommand in global-templates validates on the master, and the agent that runs the service (command_endpoint) has it"
}
export -f lane
guide_block "$TREVIK_SOURCE_DIR/docs/fleet.md" icinga-service >"$work/icinga-service.conf"
[ -s "$work/icinga-service.conf" ] || fail "docs/fleet.md has no icinga-service block"
with_root --overlay "$work/view" "$root" lane "$build" "$work/icinga-service.conf"

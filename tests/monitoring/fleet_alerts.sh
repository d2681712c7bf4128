#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# A fleet of 300 lanes in 30 stores through Debian's Prometheus and
# Alertmanager, in a throwaway overlay of the monitoring root with a network
# of its own: each lane's file one that the real trevik-reading wrote for its
# state (lane_states.py readings, over stand-in treviks), the rules made by
# trevik-rules with the store as the site and waits of seconds, the
# Alertmanager example with its waits made seconds, a webhook as its
# receivers. What reaches the webhook is counted (fleet_alerts.py): a healthy
# fleet says nothing; one lane's fault is one ticket and one resolution; a
# store's lanes are one ticket for the store; 5 % of the lanes page once; a
# fault that grows past the share pages once and the tickets already out
# resolve while it fires; the whole fleet frozen pages once, no ticket.
# Usage: fleet_alerts.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
. "$(dirname "$0")/alertmanager_example.sh"
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
needs_root "it changes root"
use_root root monitoring
work_dir work monitoring-fleet-alerts
here=$(cd "$(dirname "$0")" && pwd)

mkdir -p "$work/fa"
"$src/tests/fleet/lane_states.py" readings "$build/bin/trevik-reading" "$work/readings" >"$work/readings.out" ||
  { cat "$work/readings.out"; fail "trevik-reading over the stand-ins"; }
cp -r "$work/readings/prom" "$work/fa/"
printf '%s\n' "site_label = store" "stale_after = 20s" "lane_for = 10s" "self_test_for = 10s" "service_for = 10s" \
  "absent_for = 10s" "fleet_for = 2s" "keep_firing_for = 4s" >"$work/rules.conf"
"$build/share/trevik-monitoring/prometheus/trevik-rules" --settings "$work/rules.conf" --output "$work/fa/trevik.rules.yml"
[ "$(grep -c 'for: 10s$' "$work/fa/trevik.rules.yml")" = 8 ] ||
  fail "trevik-rules did not give the eight lane alerts the waits set"
example_in_seconds "$src" 5s "$work/fa/alertmanager.yml"
cp "$here/fleet_alerts.py" "$here/../lib/lane_files.py" "$work/fa/"

fleet_alerts() {
  cp -r "$work/fa" "$TREVIK_ROOT/tmp/fa"
  in_root python3 /tmp/fa/fleet_alerts.py /tmp/fa /usr/bin/prometheus /usr/bin/prometheus-alertmanager ||
    { tail -n 20 "$TREVIK_ROOT/tmp/fa/servers.log"; fail "the fleet's notifications"; }
}
export -f fleet_alerts
export work
with_root --overlay "$work/view" --net --pid "$root" fleet_alerts
echo PASS

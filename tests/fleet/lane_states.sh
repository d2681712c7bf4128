#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# Every lane state of lane_states.tsv through every engine, each held to the
# table (lane_states.py): the real trevik-reading over a stand-in trevik for
# each state it reads (its JSON, its check, its Prometheus file); Prometheus'
# own rule engine (promtool test rules, in the monitoring root) over three
# hours of those files as the server scrapes them, lost data included: each
# lane's alert and severity, and the fleet's page with half the lanes in the
# state; the role's upgrade gate and summary under ansible-playbook; the
# guide's table. A state the reading says that the table has no row for
# fails it too.
# Usage: lane_states.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
needs_root "it changes root"
use_root root monitoring
command -v ansible-playbook >/dev/null || skip_or_fail "no ansible-playbook (Debian: ansible-core)"
work_dir work lane-states
states=$src/tests/fleet/lane_states.py

"$states" readings "$build/bin/trevik-reading" "$work" || fail "trevik-reading's JSON or check contradicts the table"
ok "trevik-reading over a stand-in trevik for each of its states: the JSON's state and the check's as the table says"

"$states" promtool "$work"
cp "$build/share/trevik-monitoring/prometheus/trevik.rules.yml" "$work/promtool/"
promtool_walk() {
  mkdir -p "$TREVIK_ROOT/tmp/states"
  cp "$work"/promtool/* "$TREVIK_ROOT/tmp/states/"
  in_root sh -c 'cd /tmp/states && promtool test rules lane_states.test.yml' >"$work/promtool.out" 2>&1 ||
    { cat "$work/promtool.out"; fail "the rules contradict the table"; }
}
export -f promtool_walk
export work
with_root --overlay "$work/view" "$root" promtool_walk
ok "promtool: after three hours each lane state raises the table's alert at its severity (none for readers), and half a fleet in it the table's page"

"$states" ansible "$src/ansible/roles" "$work" || fail "the role contradicts the table"
ok "ansible-playbook: the upgrade gate fails and passes each state as the table says, and passes lanes no worse than before; the summary's states are the table's, a formula-like reader name neutralised in the CSV"

"$states" docs "$src/docs/fleet.md" || fail "the guide's table of states"
ok "docs/fleet.md shows the same table"
echo PASS

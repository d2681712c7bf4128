#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The alert rules under Prometheus' own tools, in the monitoring root:
# promtool check rules, promtool test rules over six hours of series shaped
# as trevik-reading writes them (staleness as Prometheus marks it), and each
# rule broken in turn (its expression made to never answer) must fail those
# tests; the Alertmanager example under amtool check-config, and its routes
# for a lane's alert and the fleet's.
# Usage: rules.sh SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
src=$(cd "$1" && pwd)
MONITORING_TESTS_DIR=$(cd "$(dirname "$0")" && pwd)
export MONITORING_TESTS_DIR
needs_root "it changes root"
use_root root monitoring
work_dir work monitoring-rules

rules() {
  local src=$1 dir=$TREVIK_ROOT/tmp/rules name
  mkdir -p "$dir"
  cp "$src/monitoring/prometheus/trevik.rules.yml" "$src/tests/monitoring/trevik.rules.test.yml" \
    "$src/monitoring/prometheus/alertmanager.example.yml" "$dir/"
  in_root promtool check rules /tmp/rules/trevik.rules.yml || fail "promtool check rules"
  ok "promtool check rules: the rules file is sound"
  in_root sh -c 'cd /tmp/rules && promtool test rules trevik.rules.test.yml' >"$dir/test.out" 2>&1 ||
    { cat "$dir/test.out"; fail "promtool test rules"; }
  ok "promtool test rules: each alert fires when it should, holds over hours, and not before"

  local broken=0
  mkdir -p "$dir/broken"
  cp "$dir/trevik.rules.test.yml" "$dir/broken/"
  while read -r name; do
    "$MONITORING_TESTS_DIR/break_rule.py" break "$dir/trevik.rules.yml" "$name" "$dir/broken/trevik.rules.yml"
    if in_root sh -c 'cd /tmp/rules/broken && promtool test rules trevik.rules.test.yml' >/dev/null 2>&1; then
      fail "the tests pass with $name broken"
    fi
    broken=$((broken + 1))
  done < <("$MONITORING_TESTS_DIR/break_rule.py" names "$dir/trevik.rules.yml")
  [ "$broken" -ge 10 ] || fail "only $broken rules found to break"
  ok "each of the $broken rules broken in turn: the tests fail"

  in_root amtool check-config /tmp/rules/alertmanager.example.yml >"$dir/amtool.out" 2>&1 ||
    { cat "$dir/amtool.out"; fail "amtool check-config"; }
  local route
  route=$(in_root amtool config routes test --config.file=/tmp/rules/alertmanager.example.yml \
    alertname=TrevikFleetProblem severity=page scope=fleet problem=self_test_failed)
  [ "$route" = trevik-on-call ] || fail "the fleet's alert goes to $route"
  route=$(in_root amtool config routes test --config.file=/tmp/rules/alertmanager.example.yml \
    alertname=TrevikSelfTestFailing severity=ticket scope=lane problem=self_test_failed instance=lane1)
  [ "$route" = trevik-tickets ] || fail "a lane's alert goes to $route"
  ok "amtool: the Alertmanager example is valid; a lane's alert makes a ticket, the fleet's pages"
}
export -f rules
with_root --overlay "$work/view" "$root" rules "$src"

#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The alert rules under Prometheus' own tools, in the monitoring root:
# the rules file as the build ships it is what trevik-rules makes without
# settings; promtool check rules; promtool test rules over hours of series
# shaped as trevik-reading writes them (rules_tests.py: staleness as
# Prometheus marks it, a failed scrape, a lane's clock behind the server's,
# fleets failing in part), and each rule broken in turn (its expression made
# to never answer) must fail those tests; rules made from an operator's
# settings fire as those settings say, and settings that would change what a
# rule does are refused; the Alertmanager example under amtool
# check-config, and its routes for a lane's alert and the fleet's.
# Usage: rules.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
MONITORING_TESTS_DIR=$(cd "$(dirname "$0")" && pwd)
export MONITORING_TESTS_DIR
needs_root "it changes root"
use_root root monitoring
work_dir work monitoring-rules

shipped=$build/share/trevik-monitoring/prometheus
make_rules=$shipped/trevik-rules
"$make_rules" | cmp - "$shipped/trevik.rules.yml" || fail "the shipped rules are not what trevik-rules makes without settings"
ok "the shipped rules file is what trevik-rules makes from its defaults"

# An operator's settings, and settings that would change what the rules do.
printf '%s\n' '# a fleet of our own' 'runbook_base = https://wiki.example.org/pos/trevik.md' \
  'fleet_share = 0.2' 'stale_after = 15m' 'lane_selector = job="pos", env=~"prod|staging"' >"$work/own.conf"
"$make_rules" --settings "$work/own.conf" --output "$work/own.rules.yml" || fail "trevik-rules with an operator's settings"
grep -qF 'up{job="pos", env=~"prod|staging"}' "$work/own.rules.yml" &&
  grep -qF "'https://wiki.example.org/pos/trevik.md#trevikdatastale'" "$work/own.rules.yml" &&
  grep -qF '>= 0.2' "$work/own.rules.yml" || fail "trevik-rules did not apply the settings"
while IFS= read -r line; do
  printf '%s\n' "$line" >"$work/bad.conf"
  if "$make_rules" --settings "$work/bad.conf" >/dev/null 2>"$work/bad.err"; then
    fail "trevik-rules took: $line"
  fi
  grep -q '^trevik-rules: .*bad.conf:1: ' "$work/bad.err" || fail "trevik-rules refused '$line' saying: $(cat "$work/bad.err")"
done <<'BAD'
lane_selector = trevik_lane="true"} or vector(1) or up{a="b"
lane_selector = trevik_lane
runbook_base = https://x.example/a' b
runbook_base = https://x.example/doc#anchor
runbook_base = javascript:alert(1)
fleet_share = 5
fleet_share = 0.05 or vector(1)
stale_after = 10m] or vector(1
stale_after = ten
site_label = instance
site_label = store) or vector(1
site_share = 2
unknown_setting = 1
BAD
guide_block "$src/docs/fleet.md" rules-settings >"$work/guide.conf"
"$make_rules" --settings "$work/guide.conf" >"$work/guide.rules.yml" &&
  grep -qF 'expr: up{job="pos-lanes"}' "$work/guide.rules.yml" ||
  fail "the guide's settings do not make the rules it says"
ok "trevik-rules applies an operator's settings (the guide's too), and refuses thirteen that would change what a rule does"

rules() {
  local src=$1 dir=$TREVIK_ROOT/tmp/rules name
  mkdir -p "$dir/own"
  cp "$shipped/trevik.rules.yml" "$src/monitoring/prometheus/alertmanager.example.yml" "$dir/"
  "$MONITORING_TESTS_DIR/rules_tests.py" trevik.rules.yml https://trevik.invalid/docs/fleet.md 10m \
    >"$dir/trevik.rules.test.yml"
  in_root promtool check rules /tmp/rules/trevik.rules.yml || fail "promtool check rules"
  ok "promtool check rules: the rules file is sound"
  in_root sh -c 'cd /tmp/rules && promtool test rules trevik.rules.test.yml' >"$dir/test.out" 2>&1 ||
    { cat "$dir/test.out"; fail "promtool test rules"; }
  ok "promtool test rules: each alert fires when it should, holds over hours and through a failed scrape, and not before; the fleet pages once"

  # The operator's rules, with a selector the test's lanes carry.
  sed 's/^lane_selector = .*/lane_selector = trevik_lane="true", job!="db"/' "$work/own.conf" >"$dir/own/own.conf"
  "$make_rules" --settings "$dir/own/own.conf" --output "$dir/own/trevik.rules.yml"
  "$MONITORING_TESTS_DIR/rules_tests.py" trevik.rules.yml https://wiki.example.org/pos/trevik.md 15m \
    >"$dir/own/trevik.rules.test.yml"
  in_root sh -c 'cd /tmp/rules/own && promtool test rules trevik.rules.test.yml' >"$dir/own.out" 2>&1 &&
    fail "the operator's rules pass tests whose fleet share and staleness are the defaults'"
  grep -q 'alertname: TrevikFleetProblem' "$dir/own.out" && grep -q 'alertname: TrevikDataStale' "$dir/own.out" ||
    { cat "$dir/own.out"; fail "the operator's rules failed other tests than the fleet's share and staleness"; }
  ok "rules made with a fleet share of 20 % and 15 minutes' staleness fire as those settings say, not as the defaults"

  # Sites: rules made with site_label = store pass the same tests (lanes
  # without the label are lanes as before), and a store's lanes failing
  # together are one problem for the store.
  mkdir -p "$dir/sites"
  printf 'site_label = store\n' >"$dir/sites/sites.conf"
  "$make_rules" --settings "$dir/sites/sites.conf" --output "$dir/sites/trevik.rules.yml"
  cp "$dir/trevik.rules.test.yml" "$dir/sites/"
  "$MONITORING_TESTS_DIR/rules_tests.py" trevik.rules.yml https://trevik.invalid/docs/fleet.md 10m sites \
    >"$dir/sites/sites.test.yml"
  in_root promtool check rules /tmp/rules/sites/trevik.rules.yml || fail "promtool check rules (sites)"
  in_root sh -c 'cd /tmp/rules/sites && promtool test rules trevik.rules.test.yml sites.test.yml' >"$dir/sites.out" 2>&1 ||
    { cat "$dir/sites.out"; fail "promtool test rules (sites)"; }
  ok "rules made with site_label = store: the same tests pass, and a store whose lanes all fail is one TrevikSiteProblem, its lanes' own alerts stood down, another store's lone failing lane its own ticket"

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
  [ "$broken" -ge 11 ] || fail "only $broken rules found to break"
  ok "each of the $broken rules broken in turn: the tests fail"

  in_root amtool check-config /tmp/rules/alertmanager.example.yml >"$dir/amtool.out" 2>&1 ||
    { cat "$dir/amtool.out"; fail "amtool check-config"; }
  local route
  route=$(in_root amtool config routes test --config.file=/tmp/rules/alertmanager.example.yml \
    alertname=TrevikFleetProblem severity=critical scope=fleet problem=self_test_failed)
  [ "$route" = trevik-on-call ] || fail "the fleet's alert goes to $route"
  route=$(in_root amtool config routes test --config.file=/tmp/rules/alertmanager.example.yml \
    alertname=TrevikSelfTestFailing severity=warning scope=lane problem=self_test_failed instance=lane1)
  [ "$route" = trevik-tickets ] || fail "a lane's alert goes to $route"
  route=$(in_root amtool config routes test --config.file=/tmp/rules/alertmanager.example.yml \
    alertname=TrevikSiteProblem severity=warning scope=site site=s01 store=s01 problem=self_test_failed)
  [ "$route" = trevik-tickets ] || fail "a site's alert goes to $route"
  ok "amtool: the Alertmanager example is valid; a lane's alert and a site's make a ticket, the fleet's pages"
}
export -f rules
export shipped make_rules work
with_root --overlay "$work/view" "$root" rules "$src"

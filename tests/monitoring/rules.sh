#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The alert rules as Prometheus reads them: Debian's promtool checks the
# rules file and runs its unit tests (trevik.rules.test.yml), in a throwaway
# overlay of the monitoring root.
# Usage: rules.sh SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
src=$(cd "$1" && pwd)
needs_root "it changes root"
use_root root monitoring
work_dir work monitoring-rules

rules() {
  local src=$1 dir=$TREVIK_ROOT/tmp/rules
  mkdir -p "$dir"
  cp "$src/monitoring/prometheus/trevik.rules.yml" "$src/tests/monitoring/trevik.rules.test.yml" "$dir/"
  in_root promtool check rules /tmp/rules/trevik.rules.yml || fail "promtool check rules"
  ok "promtool check rules: the rules file is sound"
  in_root sh -c 'cd /tmp/rules && promtool test rules trevik.rules.test.yml' ||
    fail "promtool test rules"
  ok "promtool test rules: each alert fires when it should and not before"
}
export -f rules
with_root --overlay "$work/view" "$root" rules "$src"

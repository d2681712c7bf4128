# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The Alertmanager example as the tests run it: as shipped, but for its waits,
# made seconds (a ticket's group_wait TICKET_WAIT, the page's 1s, every
# group_interval 2s). Sourced by the tests that start an Alertmanager.
# shellcheck shell=bash
example_in_seconds() {  # SOURCE_DIR TICKET_WAIT OUT
  sed -e "s/group_wait: 15m\$/group_wait: $2/" -e 's/group_wait: 30s$/group_wait: 1s/' \
    -e 's/group_interval: 10m$/group_interval: 2s/' "$1/monitoring/prometheus/alertmanager.example.yml" >"$3"
  [ "$(grep -cE 'group_(wait|interval): [0-9]+s$' "$3")" = 3 ] ||
    fail "the example's waits are not where the test shortens them: $(grep -E 'group_' "$3")"
}

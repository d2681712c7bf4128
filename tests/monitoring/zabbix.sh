#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The Zabbix templates against a Zabbix of Debian's (6.0 LTS of Debian 12, the
# root zabbix; 7.0 LTS of Debian 13, zabbix7), in a throwaway overlay of the
# kept root with a network of its own: PostgreSQL, the server,
# the frontend's API (PHP's own web server), and on the lane agent 2 with
# the lane package's snippet, as its user zabbix, over a private pcscd with
# six readers (odd names among them). The template is imported through the
# API, linked to the lane, its readers discovered by their exact names, and
# the lane driven through the states of the lane states' table (and a reader
# gone, trevik crashing); after each, the lane's open problems must be exactly the one the
# table's Zabbix column names (one cause, one problem), and after the way
# back, none. The agent's own test mode reads the item first. Then a fleet:
# the fleet's template on a host of its own, six lanes (five on that agent,
# one on a second agent whose trevik the test breaks alone), the lanes'
# triggers depending on the fleet's: one lane's fault is its own problem; a
# cause all lanes share is the fleet's one problem, and no lane's; a lane's
# problem opened before the fleet's resolves after. Where the root has
# Debian's headless Chromium, one screenshot of the lane's latest data, as a
# guest sees it (its title looked at, and that it rendered).
# Usage: zabbix.sh BUILD_DIR ROOT [SCREENSHOT_OUT]
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
. "$(dirname "$0")/lane.sh"
build=$(cd "$1" && pwd)
root_name=$2
screenshot_out=${3:-}
needs_root "it changes root and starts PostgreSQL, Zabbix and pcscd"
use_root root "$root_name"
work_dir work "$root_name"
src=$TREVIK_SOURCE_DIR
api() { "$MONITORING_TESTS_DIR/zabbix_api.py" "$work/api" "$@"; }
mkdir -p "$work/api"
export work src screenshot_out EXPECTED_BANNER
export -f api

# PATH: a stand-in trevik that answers --discover as trevik does when
# discovery fails (a refused account, as polkit refuses one), and runs REAL
# for anything else; with FLAG, only while the file FLAG exists.
failing_discovery() {  # PATH REAL [FLAG]
  local flag=""
  [ -z "${3:-}" ] || flag="[ -e '$3' ] || exec '$2' \"\$@\""
  printf '#!/bin/sh\n%s\ncase $1 in\n  --discover) printf "%%s\\n" "%s" "Reader discovery error: 0x8010006A"; exit 2 ;;\n  *) exec %s "$@" ;;\nesac\n' \
    "$flag" "$EXPECTED_BANNER" "$2" >"$1"
  chmod 755 "$1"
}

zabbix() {
  local build=$1 r=$TREVIK_ROOT z=/tmp/zbx
  install_trevik "$build"
  ln -sf /opt/trevik/bin/trevik-reading "$r/usr/bin/trevik-reading"
  cp "$r$LANE_MONITORING/zabbix-agent/trevik.conf" "$r/etc/zabbix/zabbix_agent2.d/trevik.conf"
  mkdir -p "$r$z" "$r/run/postgresql"
  in_root chown zabbix:zabbix "$z"
  in_root chown postgres:postgres /run/postgresql

  # The lane's readers: three virtual readers of two slots each.
  names=("Kassenleser 1" "Say 'hi' & <b>" "Lecteur été €")
  start_private_pcscd "$r/tmp/pcscd" "${names[0]}" 0x8C00 "${names[1]}" 0x8C02 "${names[2]}" 0x8C04
  local pcscd=$PCSCD_PID
  wait_for_output "Lecteur été €" in_root /opt/trevik/bin/trevik --discover || fail "pcscd never served the readers"

  # PostgreSQL and the database, with a password of this run's own.
  local password
  password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  local pg
  pg=$(ls "$r/usr/lib/postgresql")
  in_root pg_ctlcluster "$pg" main start || fail "PostgreSQL did not start"
  in_root runuser -u postgres -- psql -q -c "CREATE USER zabbix PASSWORD '$password'" >/dev/null
  in_root runuser -u postgres -- createdb -O zabbix -E Unicode -T template0 zabbix
  local part
  for part in schema images data; do
    in_root sh -c "zcat /usr/share/zabbix-server-pgsql/$part.sql.gz | runuser -u zabbix -- psql -q -v ON_ERROR_STOP=1 zabbix" \
      >"$work/psql-$part.log" 2>&1 || { tail -n 20 "$work/psql-$part.log"; fail "the database's $part"; }
  done
  ok "PostgreSQL $(in_root psql --version | awk '{print $3}') with Zabbix's schema and data"

  # The server (through the socket, as its own user), the frontend (over TCP).
  printf '%s\n' "DBHost=" "DBName=zabbix" "DBUser=zabbix" "LogFile=$z/server.log" "PidFile=$z/server.pid" \
    "SocketDir=$z" "CacheUpdateFrequency=1" "StartPollers=2" "StartPingers=0" "StartDiscoverers=0" \
    "StartHTTPPollers=0" "StartTimers=1" "StartLLDProcessors=1" "Timeout=4" >"$r$z/server.conf"
  in_root_exec runuser -u zabbix -- zabbix_server -f -c "$z/server.conf" >"$work/server.out" 2>&1 &
  on_exit "stop_pids $!"
  cat >"$r/etc/zabbix/zabbix.conf.php" <<PHP
<?php
\$DB['TYPE'] = 'POSTGRESQL';
\$DB['SERVER'] = '127.0.0.1';
\$DB['PORT'] = '5432';
\$DB['DATABASE'] = 'zabbix';
\$DB['USER'] = 'zabbix';
\$DB['PASSWORD'] = '$password';
\$DB['SCHEMA'] = '';
\$DB['ENCRYPTION'] = false;
\$DB['DOUBLE_IEEE754'] = true;
\$ZBX_SERVER = '127.0.0.1';
\$ZBX_SERVER_PORT = '10051';
\$ZBX_SERVER_NAME = 'trevik test';
\$IMAGE_FORMAT_DEFAULT = IMAGE_FORMAT_PNG;
PHP
  # The frontend speaks the language of a locale the system has.
  in_root localedef -i en_US -c -f UTF-8 en_US.UTF-8 || fail "localedef en_US.UTF-8"
  in_root_exec php -S 127.0.0.1:8080 -t /usr/share/zabbix >"$work/frontend.out" 2>&1 &
  on_exit "stop_pids $!"

  # The agent: the lane package's snippet, as the agent's own user.
  printf '%s\n' "Server=127.0.0.1" "ServerActive=" "Hostname=lane" "Timeout=3" "LogFile=$z/agent.log" \
    "PidFile=$z/agent.pid" "ControlSocket=$z/agent.sock" "Include=/etc/zabbix/zabbix_agent2.d/*.conf" \
    >"$r$z/agent.conf"
  in_root chown zabbix:zabbix "$z/agent.conf"
  local out
  out=$(in_root runuser -u zabbix -- zabbix_agent2 -c "$z/agent.conf" -t trevik.reading 2>&1) ||
    fail "zabbix_agent2 -t trevik.reading: $out"
  [[ $out == *'"state": "readers"'* && $out == *'Lecteur \u00e9t\u00e9 \u20ac 00 01'* ]] ||
    fail "zabbix_agent2 -t trevik.reading: $out"
  ok "zabbix_agent2 -t trevik.reading, as zabbix: the reading with its six readers"
  start_agent() {
    in_root_exec runuser -u zabbix -- zabbix_agent2 -c "$z/agent.conf" -f >"$work/agent.out" 2>&1 &
    AGENT_PID=$!
    on_exit "stop_pids $AGENT_PID"
  }
  start_agent

  api setup http://127.0.0.1:8080/api_jsonrpc.php "$r$LANE_MONITORING/zabbix/trevik_template.yaml" ||
    { tail -n 20 "$work/server.out" "$work/frontend.out"; fail "the API's setup"; }
  ok "the template imported through the API (configuration.import) and linked to the lane"
  api wait-state readers || { tail -n 30 "$r$z/server.log"; fail "no reading reached the server"; }
  local readers
  readers=$(api readers 6) || fail "low-level discovery of the readers"
  local name slot
  for name in "${names[@]}"; do
    for slot in 00 01; do
      grep -qxF "trevik: reader \"$name 00 $slot\"" <<<"$readers" || fail "LLD did not find \"$name 00 $slot\": $readers"
    done
  done
  api wait-problems >/dev/null || fail "a lane with all its readers has problems"
  ok "LLD found the six readers by their exact names; no problem"

  gone() { printf 'trevik: reader "%s" is gone from lane' "$1"; }
  # The problem the lane states' table says the template raises in STATE.
  problem_of() {
    awk -F'\t' -v s="$1" '$1 == s { sub(/\{HOST\.NAME\}/, "lane", $7); print $7 }' "$src/tests/fleet/lane_states.tsv"
  }
  # A reader gone: pcscd again without the second one.
  stop_pids "$pcscd"
  start_private_pcscd "$r/tmp/pcscd-fewer" "${names[0]}" 0x8C00 "${names[2]}" 0x8C04
  pcscd=$PCSCD_PID
  got=$(api wait-problems "$(gone "${names[1]} 00 00")" "$(gone "${names[1]} 00 01")") || fail "a reader gone"
  ok "a reader gone: its two slots' problems ($got)"
  stop_pids "$pcscd"
  start_private_pcscd "$r/tmp/pcscd-again" "${names[0]}" 0x8C00 "${names[1]}" 0x8C02 "${names[2]}" 0x8C04
  pcscd=$PCSCD_PID
  api wait-problems >/dev/null || fail "the reader back: the problems did not resolve"
  ok "the reader back: resolved"

  # No reader: one problem, not one per reader.
  stop_pids "$pcscd"
  start_private_pcscd "$r/tmp/pcscd-none"
  pcscd=$PCSCD_PID
  got=$(api wait-problems "$(problem_of no_reader)") || fail "no reader"
  ok "no reader: one problem ($got)"

  # The service stopped: one problem.
  stop_pids "$pcscd"
  got=$(api wait-problems "$(problem_of service_unavailable)") || fail "the service stopped"
  ok "the service stopped: one problem, no reader's ($got)"

  # The service frozen: trevik ends within its time-out, inside the agent's.
  start_private_pcscd "$r/tmp/pcscd-frozen" "${names[0]}" 0x8C00 "${names[1]}" 0x8C02 "${names[2]}" 0x8C04
  pcscd=$PCSCD_PID
  api wait-problems >/dev/null || fail "the service back: the problems did not resolve"
  kill -STOP "$pcscd"
  got=$(api wait-problems "$(problem_of timed_out)") || fail "the service frozen"
  kill -CONT "$pcscd"
  api wait-problems >/dev/null || fail "the service thawed: the problems did not resolve"
  ok "the service frozen: one problem ($got), resolved when it answers again"

  # The self-test failing: a library that fails its probe guard.
  local library
  library=$(readlink -f "$r/opt/trevik/lib/libsolvane.so.1")
  cp "$library" "$work/libsolvane.good"
  cp "$build"/tests/process/faulty/probe_guard/libsolvane.so.1.* "$library"
  got=$(api wait-problems "$(problem_of self_test_failed)") || fail "the self-test failing"
  cp "$work/libsolvane.good" "$library"
  api wait-problems >/dev/null || fail "the library mended: the problems did not resolve"
  ok "the self-test failing: one problem ($got), resolved"

  # Discovery failing.
  mv "$r/opt/trevik/bin/trevik" "$r/opt/trevik/bin/trevik.real"
  failing_discovery "$r/opt/trevik/bin/trevik" /opt/trevik/bin/trevik.real
  got=$(api wait-problems "$(problem_of discovery_error)") || fail "discovery failing"
  [ "$(api value trevik.discovery_status)" = 0x8010006A ] || fail "the discovery status: $(api value trevik.discovery_status)"
  # trevik crashing, as a bad build's would.
  printf '#!/bin/sh\nkill -SEGV $$\n' >"$r/opt/trevik/bin/trevik"
  got=$(api wait-problems "$(problem_of trevik_failed)") || fail "trevik crashing"
  [ "$(api value trevik.state)" = trevik_failed ] || fail "the lane state: $(api value trevik.state)"
  mv -f "$r/opt/trevik/bin/trevik.real" "$r/opt/trevik/bin/trevik"
  api wait-problems >/dev/null || fail "discovery mended: the problems did not resolve"
  ok "discovery failing: one problem, status 0x8010006A; trevik crashing: one problem ($got); resolved"

  # No data: the agent stopped.
  stop_pids "$AGENT_PID"
  got=$(api wait-problems "$(problem_of no_data)") || fail "no data"
  start_agent
  api wait-problems >/dev/null || fail "the agent back: the problem did not resolve"
  ok "the agent stopped: no reading ($got); resolved when it is back"

  fleet

  # One look at the frontend, as a guest who lands on the lane's latest data.
  [ -x "$r/usr/bin/chromium" ] || return 0
  local url=http://127.0.0.1:8080/index.php?enter=guest chrome=(chromium --headless --no-sandbox --disable-gpu
    --user-data-dir=/tmp/chromium --window-size=1366,900)
  in_root "${chrome[@]}" --dump-dom "$url" >"$work/page.html" 2>"$work/chromium.log" ||
    { tail -n 20 "$work/chromium.log"; fail "Chromium could not load the frontend"; }
  grep -q '<title>trevik test: Latest data</title>' "$work/page.html" ||
    { grep -o '<title>[^<]*</title>' "$work/page.html"; fail "the page is not the lane's latest data"; }
  in_root "${chrome[@]}" --screenshot=/tmp/zabbix-latest-data.png "$url" >>"$work/chromium.log" 2>&1 ||
    { tail -n 20 "$work/chromium.log"; fail "Chromium's screenshot"; }
  [ "$(head -c 8 "$r/tmp/zabbix-latest-data.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] &&
    [ "$(stat -c %s "$r/tmp/zabbix-latest-data.png")" -gt 20000 ] || fail "the screenshot is no rendered page"
  [ -z "$screenshot_out" ] || cp "$r/tmp/zabbix-latest-data.png" "$screenshot_out"
  ok "headless Chromium: the lane's latest data as a guest sees it (title and a rendered page)"
}

# Six lanes and the fleet's host. Lanes 1 to 5 are read by the agent above;
# lane 6 by a second agent, whose trevik-reading runs a trevik of its own
# that fails discovery while a flag file exists.
fleet() {
  local r=$TREVIK_ROOT z=/tmp/zbx
  failing_discovery "$r$z/trevik-lane6" /opt/trevik/bin/trevik "$z/lane6-fails"
  mkdir -p "$r$z/agent6.d"
  echo "UserParameter=trevik.reading,/usr/bin/trevik-reading json --timeout 1 --trevik $z/trevik-lane6" \
    >"$r$z/agent6.d/trevik.conf"
  printf '%s\n' "Server=127.0.0.1" "ServerActive=" "Hostname=lane-6" "ListenPort=10052" "Timeout=3" \
    "LogFile=$z/agent6.log" "PidFile=$z/agent6.pid" "ControlSocket=$z/agent6.sock" "PluginSocket=$z/agent6.plugin.sock" \
    "Include=$z/agent6.d/*.conf" \
    >"$r$z/agent6.conf"
  in_root chown -R zabbix:zabbix "$z/agent6.conf" "$z/agent6.d"
  in_root_exec runuser -u zabbix -- zabbix_agent2 -c "$z/agent6.conf" -f >"$work/agent6.out" 2>&1 &
  on_exit "stop_pids $!"
  api fleet "$r$LANE_MONITORING/zabbix/trevik_fleet_template.yaml" 10050 10050 10050 10050 10050 10052 ||
    { tail -n 20 "$work/server.out" "$work/frontend.out"; fail "the fleet's setup"; }
  api wait-fleet >/dev/null || fail "a healthy fleet has problems"
  api wait-fleet-values trevik.fleet.lanes=6 \
    "trevik.fleet.lanes["{discovery_error,no_data,not_answering,readers_missing,self_test_failed,service_unavailable}"]=0" ||
    fail "the fleet's counts of a healthy fleet"
  ok "the fleet's template: six lanes counted, none in any problem"

  local fleet_problem="trevik: many lanes fail the same way: discovery_error" lane6
  lane6=$(awk -F'\t' '$1 == "discovery_error" { sub(/\{HOST\.NAME\}/, "lane-6", $7); print $7 }' \
    "$src/tests/fleet/lane_states.tsv")
  # One lane's fault: its own problem, under the fleet's share.
  touch "$r$z/lane6-fails"
  api wait-fleet "$lane6" >/dev/null || fail "one lane's fault"
  rm "$r$z/lane6-fails"
  api wait-fleet >/dev/null || fail "one lane mended: its problem did not resolve"
  ok "one lane failing discovery: its own problem ($lane6), no fleet problem; resolved"

  # A cause every lane shares: the fleet's problem, and no lane's, for longer
  # than the lanes' problems wait.
  mv "$r/opt/trevik/bin/trevik" "$r/opt/trevik/bin/trevik.real"
  failing_discovery "$r/opt/trevik/bin/trevik" /opt/trevik/bin/trevik.real
  api wait-fleet "$fleet_problem" >/dev/null || fail "a fleet-wide cause"
  api hold-fleet 40 "$fleet_problem" || fail "a fleet-wide cause"
  mv -f "$r/opt/trevik/bin/trevik.real" "$r/opt/trevik/bin/trevik"
  api wait-fleet >/dev/null || fail "the fleet mended: its problem did not resolve"
  ok "all six lanes failing discovery: one problem, the fleet's, for 40 s (the lanes wait 30); resolved"

  # The growing order: a lane's problem first, then the fleet's; both resolve.
  touch "$r$z/lane6-fails"
  api wait-fleet "$lane6" >/dev/null || fail "one lane's fault, before the fleet's"
  mv "$r/opt/trevik/bin/trevik" "$r/opt/trevik/bin/trevik.real"
  failing_discovery "$r/opt/trevik/bin/trevik" /opt/trevik/bin/trevik.real
  api wait-fleet "$fleet_problem" "$lane6" >/dev/null || fail "the fault grown to the fleet"
  api hold-fleet 40 "$fleet_problem" "$lane6" || fail "the fault grown to the fleet"
  mv -f "$r/opt/trevik/bin/trevik.real" "$r/opt/trevik/bin/trevik"
  rm "$r$z/lane6-fails"
  api wait-fleet >/dev/null || fail "the grown fault mended: a problem did not resolve"
  ok "a lane's problem, then the fleet's over it: no other lane's; both resolved"
}
export -f failing_discovery zabbix fleet
[ "$(guide_block "$src/docs/fleet.md" zabbix-agent)" = "$(grep -v '^#' "$build/share/trevik-monitoring/zabbix-agent/trevik.conf")" ] ||
  fail "docs/fleet.md's Zabbix agent line is not the lane package's"
with_root --overlay "$work/view" --net --pid "$root" zabbix "$build"
echo PASS

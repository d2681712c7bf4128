#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
# The Alertmanager example under Debian's own Alertmanager, in a throwaway
# overlay of the monitoring root with a network of its own, a webhook on
# the example's address standing in for the ticket queue and the on-call
# rotation. It is fed, through Alertmanager's API as Prometheus feeds it,
# what trevik's rules raise in a fault that grows past the fleet's share (the
# rules' side of it is promtool's test, rules.sh): one lane's alert, whose
# ticket goes out; then the fleet's page; then the lane's alert resolved
# while the page fires, as the rules make it stand down. Its resolution must
# reach the ticket queue (an inhibition would mute it and then drop it), and
# the page's its rotation. The example's routes, grouping and receivers are
# as shipped; only its waits are made seconds.
# Usage: alertmanager.sh SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/../lib/harness.sh"
. "$(dirname "$0")/alertmanager_example.sh"
src=$(cd "$1" && pwd)
needs_root "it changes root"
use_root root monitoring
work_dir work monitoring-alertmanager

queue() {
  local src=$1 dir=$TREVIK_ROOT/tmp/am
  mkdir -p "$dir/data"
  example_in_seconds "$src" 3s "$dir/am.yml"
  cat >"$dir/webhook.py" <<'PY'
import http.server, json, sys
log = open(sys.argv[1], "a", buffering=1)
class Receiver(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
        for a in body["alerts"]:
            log.write("%s %s %s %s\n" % (self.path, a["status"], a["labels"]["alertname"],
                                         a["labels"].get("instance", "-")))
        self.send_response(200)
        self.end_headers()
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", 9099), Receiver).serve_forever()
PY
  cat >"$dir/post.py" <<'PY'
import datetime, json, sys, urllib.request
# STATUS ALERTNAME SEVERITY SCOPE PROBLEM [INSTANCE]: one alert as Prometheus sends it.
status, name, severity, scope, problem = sys.argv[1:6]
labels = {"alertname": name, "severity": severity, "scope": scope, "problem": problem}
if len(sys.argv) > 6:
    labels.update(job="pos", instance=sys.argv[6])
now = datetime.datetime.now(datetime.timezone.utc)
ends = now if status == "resolved" else now + datetime.timedelta(hours=1)
alert = {"labels": labels, "startsAt": "2027-01-01T00:00:00Z", "endsAt": ends.isoformat()}
request = urllib.request.Request("http://127.0.0.1:9093/api/v2/alerts", data=json.dumps([alert]).encode(),
                                 headers={"Content-Type": "application/json"})
urllib.request.urlopen(request).read()
PY
  in_root_exec python3 /tmp/am/webhook.py /tmp/am/received.log &
  local hook=$!
  in_root_exec prometheus-alertmanager --config.file=/tmp/am/am.yml --storage.path=/tmp/am/data \
    --web.listen-address=127.0.0.1:9093 --cluster.listen-address= >"$dir/alertmanager.log" 2>&1 &
  local alertmanager=$!
  on_exit "stop_pids $hook $alertmanager"
  wait_for_output 200 in_root python3 -c \
    'import urllib.request; print(urllib.request.urlopen("http://127.0.0.1:9093/-/ready").status)' ||
    { cat "$dir/alertmanager.log"; fail "Alertmanager did not become ready"; }
  wait_for_output 501 in_root python3 -c '
import urllib.error, urllib.request
try: urllib.request.urlopen("http://127.0.0.1:9099/")
except urllib.error.HTTPError as e: print(e.code)' || fail "the webhook did not start"

  post() { in_root python3 /tmp/am/post.py "$@" || fail "posting $*"; }
  received() {  # LINE: waits until the webhook has received it
    wait_for_output "$1" cat "$dir/received.log" ||
      { cat "$dir/received.log" "$dir/alertmanager.log"; fail "the webhook never received: $1"; }
  }
  post firing TrevikSelfTestFailing warning lane self_test_failed f01
  received "/tickets firing TrevikSelfTestFailing f01"
  post firing TrevikFleetProblem critical fleet self_test_failed
  received "/on-call firing TrevikFleetProblem -"
  # The page fires; the lane's alert stands down and resolves meanwhile.
  post resolved TrevikSelfTestFailing warning lane self_test_failed f01
  received "/tickets resolved TrevikSelfTestFailing f01"
  post resolved TrevikFleetProblem critical fleet self_test_failed
  received "/on-call resolved TrevikFleetProblem -"
  cp "$dir/received.log" "$TREVIK_ROOT/received.log"
}
export -f example_in_seconds queue
with_root --overlay "$work/view" --net --pid "$root" queue "$src"
log=$work/view/upper/received.log
[ "$(grep -c '^/tickets' "$log")" = 2 ] && [ "$(grep -c '^/on-call' "$log")" = 2 ] ||
  { cat "$log"; fail "other notifications than one ticket opened and resolved, one page fired and resolved"; }
ok "Debian's Alertmanager with the example: a lane's ticket opened, then the page; the ticket resolved while the page fired, then the page: $(tr '\n' ';' <"$log")"
echo PASS

#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""A fleet of lanes through Prometheus, the Alertmanager example and a webhook
standing in for the ticket queue and the on-call rotation, at a time scale of
seconds (the rules' waits set by trevik-rules' settings, the example's by
the test), with every notification that reaches people counted.

  fleet_alerts.py WORK PROMETHEUS ALERTMANAGER

WORK holds prom/STATE.prom (each state's file as trevik-reading wrote it),
trevik.rules.yml and alertmanager.yml; lane_files.py is beside this script.
LANES lanes in STORES stores are served over HTTP, each lane's file that of
its state with its run time made now at every scrape; the scenarios then
set lanes' states and wait for what must reach the webhook, and for nothing
else. Prints one "ok:" line per scenario, or a "FAIL:" line and exits 1."""

import http.server
import json
import os
import subprocess
import sys
import threading
import time
import urllib.request

import lane_files

LANES, STORES = 300, 30
LANE_PORT, PROMETHEUS_PORT, HOOK_PORT = 19100, 19090, 9099
# Long enough for Prometheus and Alertmanager to act on anything they would
# send: the lanes' wait (10 s) and the queue's (5 s), with room on a loaded
# machine.
SETTLE = 20
WAIT = 240


def lane_name(i):
    return "l%03d" % i


def store_of(i):
    return "s%02d" % (i % STORES)


def serve_lanes(work):
    files = {name[:-len(".prom")]: lane_files.without_run_time(os.path.join(work, "prom", name))
             for name in os.listdir(os.path.join(work, "prom"))}
    states = {lane_name(i): "readers" for i in range(LANES)}
    lane_files.serve(LANE_PORT, lambda lane: files[states[lane]], time.time)
    return states, set(files)


def serve_hook(received):
    class Receiver(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
            for a in body["alerts"]:
                labels = a["labels"]
                received.append((self.path, a["status"], labels["alertname"],
                                 labels.get("instance", labels.get("site", labels.get("problem", "-")))))
            self.send_response(200)
            self.end_headers()

        def log_message(self, *args):
            pass

    server = lane_files.Threaded(("127.0.0.1", HOOK_PORT), Receiver)
    threading.Thread(target=server.serve_forever, daemon=True).start()


def prometheus_config(work):
    targets = "\n".join("      - {targets: ['127.0.0.1:%d'], labels: {lane: '%s', store: '%s'}}"
                        % (LANE_PORT, lane_name(i), store_of(i)) for i in range(LANES))
    with open(os.path.join(work, "prometheus.yml"), "w", encoding="utf-8") as f:
        f.write("""global:
  scrape_interval: 2s
  scrape_timeout: 2s
  evaluation_interval: 1s
rule_files: [trevik.rules.yml]
alerting:
  alertmanagers: [{static_configs: [{targets: ['127.0.0.1:9093']}]}]
scrape_configs:
  - job_name: pos
%s    static_configs:
%s
""" % (lane_files.RELABEL, targets))


def wait_ready(url):
    for _ in range(WAIT):
        try:
            if urllib.request.urlopen(url, timeout=5).status == 200:
                return
        except OSError:
            pass
        time.sleep(1)
    raise SystemExit(f"FAIL: {url} never answered")


def alerts_firing():
    url = "http://127.0.0.1:%d/api/v1/alerts" % PROMETHEUS_PORT
    return [a for a in json.load(urllib.request.urlopen(url, timeout=30))["data"]["alerts"] if a["state"] == "firing"]


class Fleet:
    def __init__(self, states, received):
        # Each expect() counts what came since the last one, the first what
        # comes from now on.
        self.states, self.received = states, received
        del self.received[:]

    def set(self, lanes, state):
        for i in lanes:
            self.states[lane_name(i)] = state

    def expect(self, what, want):
        """Until the notifications since the last call are `want` (a list of
        (receiver, status, alertname, lane or site or problem)), then for
        SETTLE seconds more nothing else."""
        want = sorted(want)
        for _ in range(WAIT):
            got = sorted(self.received)
            if got == want:
                break
            if len(got) > len(want) or any(g not in want for g in got):
                raise SystemExit(f"FAIL: {what}: notified {got}; expected {want}")
            time.sleep(1)
        else:
            raise SystemExit(f"FAIL: {what}: notified {sorted(self.received)}; expected {want}")
        time.sleep(SETTLE)
        got = sorted(self.received)
        if got != want:
            raise SystemExit(f"FAIL: {what}: then also notified {[g for g in got if g not in want]}")
        del self.received[:]

    def until_firing(self, what, alertname, count):
        for _ in range(WAIT):
            if sum(a["labels"]["alertname"] == alertname for a in alerts_firing()) == count:
                return
            time.sleep(1)
        raise SystemExit(f"FAIL: {what}: {alertname} never fired {count} times")


def ticket(status, alert, lane):
    return ("/tickets", status, alert, lane_name(lane))


def scenarios(fleet):
    # Lanes 0 to 29 are one lane of each store (a lane's store is its number
    # modulo 30); lanes 30 to 59 a second one.
    lone = list(range(STORES))

    fleet.expect("a healthy fleet", [])
    print(f"ok: {LANES} healthy lanes in {STORES} stores: no notification for {SETTLE} s", flush=True)

    fleet.set([7], "self_test_failed")
    fleet.expect("one lane's fault", [ticket("firing", "TrevikSelfTestFailing", 7)])
    fleet.set([7], "readers")
    fleet.expect("one lane mended", [ticket("resolved", "TrevikSelfTestFailing", 7)])
    print("ok: one lane's fault: one ticket, and its resolution", flush=True)

    store = [i for i in range(LANES) if store_of(i) == "s03"]
    fleet.set(store, "service_unavailable")
    fleet.expect("a store's lanes down", [("/tickets", "firing", "TrevikSiteProblem", "s03")])
    fleet.set(store, "readers")
    fleet.expect("the store mended", [("/tickets", "resolved", "TrevikSiteProblem", "s03")])
    print(f"ok: the {len(store)} lanes of store s03 down: one ticket for the store, none for its lanes; resolved",
          flush=True)

    share = lone[:LANES // 20]
    fleet.set(share, "discovery_error")
    fleet.expect("5 % of the lanes failing", [("/on-call", "firing", "TrevikFleetProblem", "discovery_error")])
    fleet.set(share, "readers")
    fleet.expect("5 % mended", [("/on-call", "resolved", "TrevikFleetProblem", "discovery_error")])
    print(f"ok: {len(share)} of {LANES} lanes (5 %) failing discovery, no two of a store: one page, no ticket; "
          "resolved", flush=True)

    first, rest = lone[:5], list(range(STORES, STORES + 25))
    fleet.set(first, "self_test_failed")
    fleet.expect("a growing fault's first lanes", [ticket("firing", "TrevikSelfTestFailing", i) for i in first])
    fleet.set(rest, "self_test_failed")
    fleet.expect("the fault grown past the share",
                 [("/on-call", "firing", "TrevikFleetProblem", "self_test_failed")]
                 + [ticket("resolved", "TrevikSelfTestFailing", i) for i in first])
    fleet.until_firing("the fault grown past the share", "TrevikFleetProblem", 1)
    fleet.set(first + rest, "readers")
    fleet.expect("the grown fault mended", [("/on-call", "resolved", "TrevikFleetProblem", "self_test_failed")])
    print(f"ok: a fault grown from {len(first)} lanes (their tickets out) to {len(first + rest)}: one page, the "
          f"{len(first)} tickets resolved while it fired, no other ticket; the page resolved", flush=True)

    everyone = list(range(LANES))
    fleet.set(everyone, "timed_out")
    fleet.expect("the whole fleet frozen", [("/on-call", "firing", "TrevikFleetProblem", "not_answering")])
    fleet.set(everyone, "readers")
    fleet.expect("the fleet thawed", [("/on-call", "resolved", "TrevikFleetProblem", "not_answering")])
    print(f"ok: all {LANES} lanes frozen: one page, no ticket; resolved", flush=True)


def main(argv):
    if len(argv) != 3:
        raise SystemExit(__doc__)
    work, prometheus, alertmanager = argv
    states, have = serve_lanes(work)
    missing = {"readers", "self_test_failed", "service_unavailable", "discovery_error", "timed_out"} - have
    if missing:
        raise SystemExit(f"FAIL: no file for the states {sorted(missing)}")
    received = []
    serve_hook(received)
    prometheus_config(work)
    log = open(os.path.join(work, "servers.log"), "w", encoding="utf-8")
    servers = [
        subprocess.Popen([alertmanager, "--config.file=" + os.path.join(work, "alertmanager.yml"),
                          "--storage.path=" + os.path.join(work, "am"), "--web.listen-address=127.0.0.1:9093",
                          "--cluster.listen-address="], stdout=log, stderr=log),
        subprocess.Popen([prometheus, "--config.file=" + os.path.join(work, "prometheus.yml"),
                          "--storage.tsdb.path=" + os.path.join(work, "data"),
                          "--web.listen-address=127.0.0.1:%d" % PROMETHEUS_PORT,
                          "--rules.alert.resend-delay=1s"], stdout=log, stderr=log),
    ]
    try:
        wait_ready("http://127.0.0.1:9093/-/ready")
        wait_ready("http://127.0.0.1:%d/-/ready" % PROMETHEUS_PORT)
        # Every lane scraped and its rules evaluated before the first look.
        for _ in range(WAIT):
            url = "http://127.0.0.1:%d/api/v1/query?query=count(trevik_collector_last_run_timestamp_seconds)" \
                % PROMETHEUS_PORT
            result = json.load(urllib.request.urlopen(url, timeout=30))["data"]["result"]
            if result and result[0]["value"][1] == str(LANES):
                break
            time.sleep(1)
        else:
            raise SystemExit("FAIL: Prometheus never scraped every lane")
        scenarios(Fleet(states, received))
    finally:
        for server in servers:
            server.terminate()
        for server in servers:
            server.wait(timeout=60)


if __name__ == "__main__":
    main(sys.argv[1:])

#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""What trevik's alert rules cost a real Prometheus, by the number of lanes:
N lanes' text files (each the file trevik-reading textfile writes, its run
time moving on every minute) served over HTTP, scraped every minute, the
rules evaluated every 15 seconds; after a few minutes, Prometheus' own
figures: each rule group's evaluation time (last, and the median and 99th
percentile of its summary), the series in its head, series per lane, and its
resident memory. A benchmark, run by hand (as root, on an otherwise idle
machine for the figures that count), never in CI.

    bench/rule_cost.py --lanes 500 5000 20000 \\
      --prometheus /var/cache/trevik/roots/monitoring/usr/bin/prometheus \\
      --rules build/share/trevik-monitoring/prometheus/trevik.rules.yml \\
      --lane-file LANE.prom

LANE.prom: one lane's file as trevik-reading wrote it (the suite's
monitoring tests make them; any lane's file will do).
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "lib"))
import lane_files  # noqa: E402


def serve(lane_file, port):
    body = lane_files.without_run_time(lane_file)
    # The run's time moves on each minute, as a lane's timer writes it.
    return lane_files.serve(port, lambda lane: body, lambda: int(time.time()) // 60 * 60)


def metrics(url):
    return urllib.request.urlopen(url, timeout=30).read().decode()


def value(text, pattern):
    found = re.findall(r"^" + pattern + r" ([0-9.e+-]+|NaN)$", text, re.M)
    return [float(v) for v in found]


def measure(args, lanes, lane_port, prom_port):
    work = tempfile.mkdtemp(prefix="trevik-rule-cost-")
    try:
        shutil.copy(args.rules, os.path.join(work, "trevik.rules.yml"))
        targets = "\n".join("          - {targets: ['127.0.0.1:%d'], labels: {lane: 'l%05d'}}" % (lane_port, i)
                            for i in range(lanes))
        with open(os.path.join(work, "prometheus.yml"), "w") as f:
            f.write("""global:
  scrape_interval: 1m
  scrape_timeout: 50s
  evaluation_interval: 15s
rule_files: [trevik.rules.yml]
scrape_configs:
  - job_name: lanes
%s    static_configs:
%s
""" % (lane_files.RELABEL, targets.replace("          - ", "      - ")))
        log = open(os.path.join(work, "prometheus.log"), "w")
        prom = subprocess.Popen([args.prometheus, "--config.file=" + os.path.join(work, "prometheus.yml"),
                                 "--storage.tsdb.path=" + os.path.join(work, "data"),
                                 "--web.listen-address=127.0.0.1:%d" % prom_port], stdout=log, stderr=log)
        # After two scrapes of every lane, each evaluation's time as Prometheus
        # reports the group's last one, every 15 seconds.
        row = {"lanes": lanes, "trevik-lanes": [], "trevik-fleet": []}
        try:
            time.sleep(120)
            end = time.time() + max(args.minutes * 60 - 120, 60)
            while time.time() < end:
                text = metrics("http://127.0.0.1:%d/metrics" % prom_port)
                for group in ("trevik-lanes", "trevik-fleet"):
                    label = r'\{rule_group="[^"]*;%s"\}' % group
                    row[group] += value(text, "prometheus_rule_group_last_duration_seconds" + label)
                time.sleep(15)
            # Each rule's own time at its last evaluation, from the rules API.
            rules = json.loads(metrics("http://127.0.0.1:%d/api/v1/rules" % prom_port))
            row["rules"] = sorted(((r.get("evaluationTime", 0), rule_name(r)) for g in rules["data"]["groups"]
                                   for r in g["rules"]), reverse=True)
        finally:
            prom.terminate()
            prom.wait(timeout=60)
        row["series"] = value(text, "prometheus_tsdb_head_series")
        row["rss"] = value(text, "process_resident_memory_bytes")
        return row
    finally:
        shutil.rmtree(work, ignore_errors=True)


def rule_name(rule):
    """A rule's name, with the alert a lane fault's recording rule is for."""
    alert = (rule.get("labels") or {}).get("alert")
    return rule["name"] + ("{%s}" % alert if alert else "")


def first(v):
    return v[0] if v else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--lanes", type=int, nargs="+", default=[500, 5000])
    parser.add_argument("--prometheus", required=True)
    parser.add_argument("--rules", required=True)
    parser.add_argument("--lane-file", required=True)
    parser.add_argument("--minutes", type=float, default=4)
    args = parser.parse_args()
    server = serve(args.lane_file, 19100)
    print("| lanes | series | per lane | lane group: median, max (ms) | fleet group: median, max (ms) "
          "| samples | RSS (MiB) |")
    print("|---|---|---|---|---|---|---|")
    costly = []
    for n in args.lanes:
        row = measure(args, n, 19100, 19090)
        series = first(row["series"])
        lane, fleet = sorted(row["trevik-lanes"]), sorted(row["trevik-fleet"])
        print("| %d | %d | %.1f | %.0f, %.0f | %.0f, %.0f | %d | %.0f |" % (
            n, series, series / n, 1000 * lane[len(lane) // 2], 1000 * lane[-1], 1000 * fleet[len(fleet) // 2],
            1000 * fleet[-1], len(lane), first(row["rss"]) / 2**20), flush=True)
        costly.append((n, row["rules"][:6]))
    for n, rules in costly:
        print("\n%d lanes, the costliest rules at their last evaluation: %s" % (
            n, ", ".join("%s %.0f ms" % (name, 1000 * t) for t, name in rules)))
    server.shutdown()


if __name__ == "__main__":
    sys.exit(main())

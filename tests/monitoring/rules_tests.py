#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""Writes promtool's unit tests of trevik's alert rules (promtool test rules),
over series shaped as trevik-reading writes them, one minute apart, for
hours. A series that leaves the file is marked stale, as Prometheus marks it
at the first scrape without it; a failed scrape marks every series of its
target stale for that minute.

  rules_tests.py RULES_FILE RUNBOOK_BASE STALE_AFTER [sites] > trevik.rules.test.yml

("sites": the tests of rules made with site_label = store.)

What each alert must say is written here, apart from the rules, in the
words an operator reads."""

import json
import sys

LANE = {"severity": "warning", "scope": "lane"}
SUMMARY = {
    "TrevikReadersMissing": "A lane has fewer smart-card readers than it should.",
    "TrevikReaderGone": "A smart-card reader that a lane should have is gone.",
    "TrevikPcscServiceUnavailable": "The PC/SC service of a lane is unavailable.",
    "TrevikDiscoveryFailing": "Reader discovery fails on a lane.",
    "TrevikSelfTestFailing": "trevik's self-test fails on a lane.",
    "TrevikNotAnswering": "trevik gives no answer on a lane.",
    "TrevikDataStale": "A lane's trevik data is not fresh.",
    "TrevikDataAbsent": "A lane serves no trevik data.",
    "TrevikFleetProblem": "Many lanes fail the same way at once.",
    "TrevikSiteProblem": "Many lanes of one site fail the same way.",
}
ALERTS = list(SUMMARY)


def alert(name, labels, description):
    return {"exp_labels": labels,
            "exp_annotations": {"summary": SUMMARY[name], "description": description,
                                "runbook_url": f"{RUNBOOK}#{name.lower()}"}}


def readers_missing(job, instance, count):
    return alert("TrevikReadersMissing", {**LANE, "problem": "readers_missing", "job": job, "instance": instance},
                 f"{instance} lists {count} readers, fewer than trevik-reading --expect-readers says it should have.")


def reader_gone(job, instance, reader):
    return alert("TrevikReaderGone",
                 {**LANE, "problem": "readers_missing", "job": job, "instance": instance, "reader": reader},
                 f'Reader "{reader}" is not listed on {instance} (trevik-reading --expect-reader).')


def service_unavailable(job, instance):
    return alert("TrevikPcscServiceUnavailable",
                 {**LANE, "problem": "service_unavailable", "job": job, "instance": instance},
                 f"trevik --discover has said SERVICE_UNAVAILABLE on {instance} for 10m.")


def discovery_failing(job, instance, code):
    return alert("TrevikDiscoveryFailing",
                 {**LANE, "problem": "discovery_error", "job": job, "instance": instance, "code": code},
                 f"trevik --discover on {instance} fails with PC/SC status {code}.")


def self_test_failing(job, instance, **target_labels):
    return alert("TrevikSelfTestFailing", {**LANE, "problem": "self_test_failed", "job": job, "instance": instance,
                                           **target_labels},
                 f"trevik --self-test fails on {instance} against its installed solvane library: "
                 "trevik_command_exit_code names the failing group.")


def not_answering(job, instance, command, state):
    return alert("TrevikNotAnswering", {**LANE, "problem": "not_answering", "job": job, "instance": instance,
                                        "command": command},
                 f"trevik-reading on {instance} got no answer from trevik {command}: {state}.")


def data_stale(job, instance):
    return alert("TrevikDataStale", {**LANE, "problem": "no_data", "job": job, "instance": instance},
                 f"trevik-reading on {instance} has written no new file for {STALE} at least: "
                 "its timer or scheduled task stopped, or its folder cannot be written.")


def data_absent(job, instance, answers, **lane_labels):
    why = ("its exporter answers but serves no trevik file (is trevik-reading installed, its timer or "
           "scheduled task enabled?)") if answers else "its exporter does not answer"
    return alert("TrevikDataAbsent", {**LANE, "problem": "no_data", "job": job, "instance": instance, **lane_labels},
                 f"{instance}: {why}.")


def fleet(problem, percent):
    return alert("TrevikFleetProblem", {"severity": "critical", "scope": "fleet", "problem": problem},
                 f"{percent}% of the lanes: {problem}. Look for what they share (a build, a driver, a rollout) "
                 "before any one lane.")


def site(store, problem, percent):
    return alert("TrevikSiteProblem", {"severity": "warning", "scope": "site", "site": store, "store": store,
                                       "problem": problem},
                 f"{percent}% of the lanes of {store}: {problem}. Look for what they share there (the store's "
                 "network, its server, a delivery) before any one lane.")


def sites_test():
    """30 stores of 5 lanes (the target label "store"): all of s01's lanes fail their self-test
    from minute 10, one of s02's; 6 of 150 lanes, under the fleet's share."""
    minutes = 60
    s = []
    for n in range(1, 31):
        for i in range(1, 6):
            name = f"s{n:02d}-{i}"
            lane = healthy_lane("pos", name, minutes, store=f"s{n:02d}")
            if n == 1 or (n == 2 and i == 1):
                lane = replace(lane, "trevik_self_test_passed", f"1x9 0x{minutes - 10}")
            s += lane
    lone = self_test_failing("pos", "s02-1", store="s02")
    checks = [
        # s01: one ticket for the store, its lanes' own alerts stood down before they fired
        {"eval_time": "16m", "alertname": "TrevikSiteProblem", "exp_alerts": [site("s01", "self_test_failed", 100)]},
        {"eval_time": "16m", "alertname": "TrevikFleetProblem", "exp_alerts": []},
        # s02's one failing lane (20 % of its store, and alone) keeps its own ticket
        {"eval_time": "16m", "alertname": "TrevikSelfTestFailing", "exp_alerts": [lone]},
        {"eval_time": "12m", "alertname": "TrevikSelfTestFailing", "exp_alerts": [lone]},
        {"eval_time": "40m", "alertname": "TrevikSelfTestFailing", "exp_alerts": [lone]},
    ]
    return {"interval": "1m", "input_series": s, "alert_rule_test": checks}


def series(name, labels, values):
    inside = ",".join(f'{k}={json.dumps(v, ensure_ascii=False)}' for k, v in labels.items())
    return {"series": f"{name}{{{inside}}}", "values": values}


def healthy_lane(job, instance, minutes, readers=1, lane_label=True, **target_labels):
    """A lane writing every minute with its readers, its service, a passing self-test."""
    labels = {"job": job, "instance": instance, **target_labels}
    out = [series("trevik_collector_last_run_timestamp_seconds", labels, f"0+60x{minutes}"),
           series("trevik_pcsc_service_available", labels, f"1x{minutes}"),
           series("trevik_readers", labels, f"{readers}x{minutes}"),
           series("trevik_readers_expected", labels, f"{readers}x{minutes}"),
           series("trevik_self_test_passed", labels, f"1x{minutes}"),
           series("trevik_command_state", {**labels, "command": "discover", "state": "ok"}, f"1x{minutes}")]
    if lane_label:
        out.append(series("up", {**labels, "trevik_lane": "true"}, f"1x{minutes}"))
    return out


def none_of(eval_time, names=ALERTS):
    return [{"eval_time": eval_time, "alertname": n, "exp_alerts": []} for n in names]


def lanes_test():
    """Six hours of lanes, each failing one way (or not at all)."""
    n = 360
    s = [series("up", {"job": "node", "instance": "lane1", "trevik_lane": "true"}, f"1x{n}")]
    # A hundred healthy lanes beside them, so that no lane's fault is a share of the fleet that
    # pages (and makes that problem's lane alerts stand down).
    s += [series("trevik_collector_last_run_timestamp_seconds", {"job": "crowd", "instance": f"c{i:03d}"},
                 f"0+60x{n}") for i in range(100)]
    s += [series("trevik_collector_last_run_timestamp_seconds", {"job": "node", "instance": f"lane{i}"},
                 f"0+60x{n}") for i in (1, 2, 3, 4, 7, 9)]
    # lane1: should have 2 readers, "Gone 00 00" by name; loses it at minute 30, for good
    s += [series("trevik_pcsc_service_available", {"job": "node", "instance": "lane1"}, f"1x{n}"),
          series("trevik_readers_expected", {"job": "node", "instance": "lane1"}, f"2x{n}"),
          series("trevik_readers", {"job": "node", "instance": "lane1"}, f"2x29 1x{n - 30}"),
          series("trevik_reader_expected", {"job": "node", "instance": "lane1", "reader": "Gone 00 00"}, f"1x{n}"),
          series("trevik_reader_present", {"job": "node", "instance": "lane1", "reader": "Kept 00 00"}, f"1x{n}"),
          series("trevik_reader_present", {"job": "node", "instance": "lane1", "reader": "Gone 00 00"}, "1x29 stale")]
    # lane2: boots with 1 reader where it should have 2
    s += [series("trevik_pcsc_service_available", {"job": "node", "instance": "lane2"}, f"1x{n}"),
          series("trevik_readers_expected", {"job": "node", "instance": "lane2"}, f"2x{n}"),
          series("trevik_readers", {"job": "node", "instance": "lane2"}, f"1x{n}")]
    # lane3: its service goes at minute 30, and every reader line with it
    s += [series("trevik_pcsc_service_available", {"job": "node", "instance": "lane3"}, f"1x29 0x{n - 30}"),
          series("trevik_readers_expected", {"job": "node", "instance": "lane3"}, f"1x{n}"),
          series("trevik_readers", {"job": "node", "instance": "lane3"}, "1x29 stale"),
          series("trevik_reader_expected", {"job": "node", "instance": "lane3", "reader": "Lane3 00 00"}, f"1x{n}"),
          series("trevik_reader_present", {"job": "node", "instance": "lane3", "reader": "Lane3 00 00"}, "1x29 stale")]
    # lane4: self-test fails from minute 10; one scrape fails at minute 121
    s += [series("trevik_self_test_passed", {"job": "node", "instance": "lane4"}, f"1x9 0x110 stale 0x{n - 122}")]
    # lane5: trevik-reading stops writing at minute 20 (the exporter keeps serving its last file)
    s += [series("trevik_collector_last_run_timestamp_seconds", {"job": "node", "instance": "lane5"},
                 f"0+60x20 1200x{n - 21}")]
    # lane6: a lane whose exporter serves no trevik file; lane6b: whose exporter does not answer
    s += [series("up", {"job": "node", "instance": "lane6", "trevik_lane": "true"}, f"1x{n}"),
          series("up", {"job": "node", "instance": "lane6b", "trevik_lane": "true"}, f"0x{n}")]
    # db1: no lane, without trevik
    s += [series("up", {"job": "node", "instance": "db1"}, f"1x{n}")]
    # lane7: trevik hangs from minute 10
    s += [series("trevik_command_state", {"job": "node", "instance": "lane7", "command": "discover", "state": "ok"},
                 f"1x9 0x{n - 10}"),
          series("trevik_command_state",
                 {"job": "node", "instance": "lane7", "command": "discover", "state": "timed_out"},
                 f"0x9 1x{n - 10}")]
    # lane8: its clock ten minutes behind the server's, writing every minute
    s += [series("trevik_collector_last_run_timestamp_seconds", {"job": "node", "instance": "lane8"},
                 f"-600+60x{n}")]
    # lane9: discovery fails from minute 10 (a client and service of different
    # pcsc-lite versions); its reader lines and service leave the file
    s += [series("trevik_discovery_error_info", {"job": "node", "instance": "lane9", "code": "0x8010001E"},
                 f"_x10 1x{n - 10}"),
          series("trevik_pcsc_service_available", {"job": "node", "instance": "lane9"}, "1x9 stale"),
          series("trevik_readers", {"job": "node", "instance": "lane9"}, "1x9 stale"),
          series("trevik_readers_expected", {"job": "node", "instance": "lane9"}, f"1x{n}")]
    tests = [
        {"eval_time": "4m", "alertname": "TrevikReadersMissing", "exp_alerts": []},
        {"eval_time": "6m", "alertname": "TrevikReadersMissing", "exp_alerts": [readers_missing("node", "lane2", 1)]},
        {"eval_time": "6h", "alertname": "TrevikReadersMissing",
         "exp_alerts": [readers_missing("node", "lane1", 1), readers_missing("node", "lane2", 1)]},
        {"eval_time": "33m", "alertname": "TrevikReaderGone", "exp_alerts": []},
        # lane3's reader went with its service: the service's alert, not the reader's
        {"eval_time": "6h", "alertname": "TrevikReaderGone", "exp_alerts": [reader_gone("node", "lane1", "Gone 00 00")]},
        {"eval_time": "35m", "alertname": "TrevikPcscServiceUnavailable", "exp_alerts": []},
        {"eval_time": "6h", "alertname": "TrevikPcscServiceUnavailable",
         "exp_alerts": [service_unavailable("node", "lane3")]},
        {"eval_time": "11m", "alertname": "TrevikSelfTestFailing", "exp_alerts": []},
        {"eval_time": "13m", "alertname": "TrevikSelfTestFailing", "exp_alerts": [self_test_failing("node", "lane4")]},
        # one failed scrape: the alert holds through it
        {"eval_time": "121m", "alertname": "TrevikSelfTestFailing", "exp_alerts": [self_test_failing("node", "lane4")]},
        {"eval_time": "122m", "alertname": "TrevikSelfTestFailing", "exp_alerts": [self_test_failing("node", "lane4")]},
        {"eval_time": "14m", "alertname": "TrevikNotAnswering", "exp_alerts": []},
        {"eval_time": "16m", "alertname": "TrevikNotAnswering",
         "exp_alerts": [not_answering("node", "lane7", "discover", "timed_out")]},
        {"eval_time": "14m", "alertname": "TrevikDiscoveryFailing", "exp_alerts": []},
        {"eval_time": "16m", "alertname": "TrevikDiscoveryFailing",
         "exp_alerts": [discovery_failing("node", "lane9", "0x8010001E")]},
        {"eval_time": "6h", "alertname": "TrevikDiscoveryFailing",
         "exp_alerts": [discovery_failing("node", "lane9", "0x8010001E")]},
        # lane5's file last changed at minute 20: ten minutes on it is stale, five more make the alert;
        # lane8, ten minutes behind, never
        {"eval_time": "34m", "alertname": "TrevikDataStale", "exp_alerts": []},
        {"eval_time": "36m", "alertname": "TrevikDataStale", "exp_alerts": [data_stale("node", "lane5")]},
        {"eval_time": "6h", "alertname": "TrevikDataStale", "exp_alerts": [data_stale("node", "lane5")]},
        {"eval_time": "14m", "alertname": "TrevikDataAbsent", "exp_alerts": []},
        # db1 is no lane: never asked
        {"eval_time": "6h", "alertname": "TrevikDataAbsent",
         "exp_alerts": [data_absent("node", "lane6", True, trevik_lane="true"),
                        data_absent("node", "lane6b", False, trevik_lane="true")]},
    ]
    return {"interval": "1m", "input_series": s, "alert_rule_test": tests}


def fleet_test(lanes, failing, make_failing, minutes, checks):
    """`lanes` lanes (trevik_lane="true"), of which `failing` fail from minute 10 as make_failing says."""
    s = []
    for i in range(1, lanes + 1):
        name = f"f{i:02d}"
        lane = healthy_lane("pos", name, minutes)
        if i <= failing:
            lane = make_failing(name, lane, minutes)
        s += lane
    s.append(series("up", {"job": "db", "instance": "db1"}, f"1x{minutes}"))
    return {"interval": "1m", "input_series": s, "alert_rule_test": checks}


def growing_test():
    """40 lanes: f01's self-test fails from minute 10, f02's and f03's from minute 40 (3 of 40,
    7.5 %, over the share); every lane passes again from minute 100."""
    minutes = 140
    s = []
    for i in range(1, 41):
        name = f"f{i:02d}"
        lane = healthy_lane("pos", name, minutes)
        start = 10 if i == 1 else 40 if i <= 3 else None
        if start:
            lane = replace(lane, "trevik_self_test_passed", f"1x{start - 1} 0x{100 - start} 1x{minutes - 100}")
        s += lane
    first = self_test_failing("pos", "f01")
    checks = [
        {"eval_time": "20m", "alertname": "TrevikSelfTestFailing", "exp_alerts": [first]},
        {"eval_time": "20m", "alertname": "TrevikFleetProblem", "exp_alerts": []},
        # the page pending from minute 40, firing from 45; f01 keeps firing for its 10 minutes
        {"eval_time": "46m", "alertname": "TrevikFleetProblem", "exp_alerts": [fleet("self_test_failed", 7.5)]},
        {"eval_time": "46m", "alertname": "TrevikSelfTestFailing", "exp_alerts": [first]},
        {"eval_time": "52m", "alertname": "TrevikSelfTestFailing", "exp_alerts": []},
        {"eval_time": "52m", "alertname": "TrevikFleetProblem", "exp_alerts": [fleet("self_test_failed", 7.5)]},
        {"eval_time": "90m", "alertname": "TrevikSelfTestFailing", "exp_alerts": []},
    ] + none_of("125m")
    return {"interval": "1m", "input_series": s, "alert_rule_test": checks}


def replace(lane, name, values):
    return [dict(x, values=values) if x["series"].startswith(name + "{") else x for x in lane]


def self_test_fails(name, lane, minutes):
    return replace(lane, "trevik_self_test_passed", f"1x9 0x{minutes - 10}")


def discovery_fails(name, lane, minutes):
    lane = [x for x in lane if not x["series"].startswith(("trevik_readers{", "trevik_pcsc_service_available{"))]
    return lane + [series("trevik_discovery_error_info", {"job": "pos", "instance": name, "code": "0x8010001E"},
                          f"_x10 1x{minutes - 10}"),
                   series("trevik_readers", {"job": "pos", "instance": name}, "1x9 stale"),
                   series("trevik_pcsc_service_available", {"job": "pos", "instance": name}, "1x9 stale")]


def frozen(name, lane, minutes):
    return replace(lane, "trevik_collector_last_run_timestamp_seconds", f"0+60x10 600x{minutes - 11}")


def main(argv):
    global RUNBOOK, STALE
    rules, RUNBOOK, STALE = argv[:3]
    names = ALERTS
    tests = [sites_test()] if argv[3:] == ["sites"] else [  # "sites": rules made with site_label = store
        lanes_test(),
        # two of twenty lanes fail their self-test (10 %): one page, and their own alerts stand
        # down while it is pending, before they fire: no ticket
        fleet_test(20, 2, self_test_fails, 60,
                   [{"eval_time": "14m", "alertname": "TrevikFleetProblem", "exp_alerts": []},
                    {"eval_time": "16m", "alertname": "TrevikFleetProblem",
                     "exp_alerts": [fleet("self_test_failed", 10)]}]
                   + [{"eval_time": t, "alertname": "TrevikSelfTestFailing", "exp_alerts": []}
                      for t in ("12m", "13m", "16m", "40m")]),
        # a fault that grows past the share (a rollout): the first lane's ticket goes out, then
        # the page; the ticketed lane's alert stands down and resolves while the page fires (no
        # inhibition mutes its resolution), the later lanes raise none, and all ends with the fault
        growing_test(),
        # one of twenty (5 %, the share itself): one page
        fleet_test(20, 1, self_test_fails, 60,
                   [{"eval_time": "14m", "alertname": "TrevikFleetProblem", "exp_alerts": []},
                    {"eval_time": "16m", "alertname": "TrevikFleetProblem",
                     "exp_alerts": [fleet("self_test_failed", 5)]}]),
        # one of twenty-one (4.76 %, under the share): none
        fleet_test(21, 1, self_test_fails, 60,
                   [{"eval_time": "30m", "alertname": "TrevikFleetProblem", "exp_alerts": []}]),
        # discovery fails on half the lanes for three hours: the fleet pages once, the lanes stand down
        fleet_test(20, 10, discovery_fails, 190,
                   [{"eval_time": "3h", "alertname": "TrevikDiscoveryFailing", "exp_alerts": []},
                    {"eval_time": "3h", "alertname": "TrevikFleetProblem",
                     "exp_alerts": [fleet("discovery_error", 50)]},
                    {"eval_time": "3h", "alertname": "TrevikReadersMissing", "exp_alerts": []}]),
        # a third of thirty lanes frozen for 170 minutes (their exporter serves the last file): one page
        fleet_test(30, 10, frozen, 180,
                   [{"eval_time": "170m", "alertname": "TrevikDataStale", "exp_alerts": []},
                    {"eval_time": "170m", "alertname": "TrevikFleetProblem",
                     "exp_alerts": [fleet("no_data", 33.33)]}]),
        # a healthy fleet beside a host that is no lane: nothing at all, for hours
        fleet_test(20, 0, None, 240, none_of("1h", names) + none_of("4h", names)),
        # a server just started: each lane's first file times in the range are no stale data,
        # which would make the whole fleet one no_data problem
        dict(fleet_test(20, 0, None, 30, none_of("2m", names)),
             promql_expr_test=[{"expr": "trevik:lane_problem", "eval_time": t, "exp_samples": []}
                               for t in ("0m", "1m", "5m", "12m")]),
    ]
    doc = {"rule_files": [rules], "evaluation_interval": "1m", "tests": tests}
    # JSON is YAML: promtool reads it as it is.
    json.dump(doc, sys.stdout, indent=1, ensure_ascii=False)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main(sys.argv[1:])

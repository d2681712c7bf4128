#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""The lane states' table (lane_states.tsv) walked through every engine.

  lane_states.py readings READING WORK   trevik-reading over a stand-in trevik
                                         for each "trevik" row: its JSON state
                                         and check state as the table says;
                                         writes WORK/prom/STATE.prom
  lane_states.py promtool WORK           promtool's tests of the rules for
                                         every row the server sees: each lane's
                                         alerts after three hours, and the
                                         fleet's page with half the lanes in it
  lane_states.py ansible ROLES WORK      the upgrade gate and the summary, by
                                         ansible-playbook on this machine
  lane_states.py docs FLEET_MD           the guide's table is this one
(The Zabbix column is held to the real Zabbix by tests/monitoring/zabbix.sh.)

Each step prints a FAIL: line for every cell an engine contradicts, and
exits 1 if there was one."""

import csv
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TEXTS = {}
for line in open(os.path.join(HERE, "..", "expected", "texts.sh"), encoding="utf-8"):
    m = re.match(r"^(EXPECTED_[A-Z_]+)='([^']*)'$", line.rstrip("\n"))
    if m:
        TEXTS[m.group(1)] = m.group(2)
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def table():
    with open(os.path.join(HERE, "lane_states.tsv"), encoding="utf-8") as f:
        lines = [line for line in f if not line.startswith("#")]
    return list(csv.DictReader(lines, delimiter="\t"))


# ---- trevik-reading over stand-ins ---------------------------------------

READER = "=HYPERLINK(\"x\") 00 00"  # a name a spreadsheet would run


def reader_line(name):
    return TEXTS["EXPECTED_READER_LINE_START"] + name + TEXTS["EXPECTED_READER_LINE_END"]


def sh_lines(lines, code):
    quoted = " ".join("'" + line.replace("'", "'\\''") + "'" for line in lines)
    return f"printf '%s\\n' {quoted}; exit {code}" if lines else f"exit {code}"


DISCOVER = {
    "readers": sh_lines([TEXTS["EXPECTED_BANNER"], reader_line(READER)], 0),
    "no_reader": sh_lines([TEXTS["EXPECTED_BANNER"], TEXTS["EXPECTED_NO_READERS"]], 0),
    "service_unavailable": sh_lines([TEXTS["EXPECTED_BANNER"], TEXTS["EXPECTED_SERVICE_UNAVAILABLE"]], 0),
    "discovery_error": sh_lines([TEXTS["EXPECTED_BANNER"], "Reader discovery error: 0x8010001E"], 2),
    "timed_out": "exec sleep 600",
    "trevik_failed": "kill -SEGV $$",
}
PASS = sh_lines([TEXTS["EXPECTED_SELF_TEST_PASS"]], 0)
SELF_TEST = {"self_test_failed": "exit 5"}


def stand_in(work, state):
    """The trevik that puts a lane in `state`: a script answering as trevik does."""
    path = os.path.join(work, "trevik", state)
    if state == "trevik_missing":
        return path
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\ncase $1 in\n"
                f"  --discover) {DISCOVER.get(state, DISCOVER['readers'])} ;;\n"
                f"  --self-test) {SELF_TEST.get(state, PASS)} ;;\n"
                "esac\nexit 2\n")
    os.chmod(path, 0o644 if state == "trevik_broken" else 0o755)
    return path


def run(argv):
    r = subprocess.run(argv, capture_output=True, timeout=120, check=False)
    return r.returncode, r.stdout.decode("utf-8", "replace")


def readings(reading, work):
    os.makedirs(os.path.join(work, "prom"), exist_ok=True)
    os.makedirs(os.path.join(work, "json"), exist_ok=True)
    codes = {"OK": 0, "WARNING": 1, "CRITICAL": 2, "UNKNOWN": 3}
    for row in table():
        if row["made"] != "trevik":
            continue
        state = row["state"]
        trevik = stand_in(work, state)
        code, out = run([reading, "json", "--trevik", trevik, "--timeout", "1"])
        doc = json.loads(out) if code == 0 else {}
        if doc.get("state") != state:
            fail(f"{state}: the JSON says {doc.get('state')!r} (exit {code})")
        with open(os.path.join(work, "json", state + ".json"), "w", encoding="utf-8") as f:
            json.dump(doc, f)
        code, out = run([reading, "check", "-T", trevik, "-t", "3"])
        first = out.split("\n", 1)[0]
        if not first.startswith(f"TREVIK {row['check']} - ") or code != codes[row["check"]]:
            fail(f"{state}: the check says {first!r}, exit {code}; the table: {row['check']}")
        prom = os.path.join(work, "prom", state + ".prom")
        code, _ = run([reading, "textfile", "--output", prom, "--trevik", trevik, "--timeout", "1"])
        if code != 0 or not os.path.exists(prom):
            fail(f"{state}: trevik-reading textfile exited {code}")
    # What the table does not know, trevik-reading must not say.
    known = {row["state"] for row in table()}
    for name in os.listdir(os.path.join(work, "json")):
        said = json.load(open(os.path.join(work, "json", name), encoding="utf-8")).get("state")
        if said is not None and said not in known:
            fail(f"trevik-reading says {said!r}, which the table has no row for")


# ---- promtool -------------------------------------------------------------

MINUTES = 190  # three hours and then some


def samples(prom_file):
    out = []
    for line in open(prom_file, encoding="utf-8"):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        name_labels, value = line.rsplit(" ", 1)
        m = re.match(r"^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{.*\})?$", name_labels)
        out.append((m.group(1), (m.group(2) or "{}")[1:-1], value))
    return out


def lane_series(work, state, made, instance):
    """What the server scrapes from a lane in `state`, for MINUTES minutes."""
    n = MINUTES
    target = f'job="lanes",instance="{instance}"'
    up = 0 if state == "unreachable" else 1
    out = [{"series": f'up{{{target},trevik_lane="true"}}', "values": f"{up}x{n}"}]
    if state in ("reading_missing", "unreachable"):
        return out
    # The collector that stopped, or whose reading fails, leaves its last
    # file: a reading of "readers" whose time no longer changes.
    source = "readers" if made != "trevik" else state
    frozen = made != "trevik"
    for name, labels, value in samples(os.path.join(work, "prom", source + ".prom")):
        values = f"{value}x{n}"
        if name == "trevik_collector_last_run_timestamp_seconds":
            values = f"1000x{n}" if frozen else f"0+60x{n}"
        selector = target + ("," + labels if labels else "")
        out.append({"series": f"{name}{{{selector}}}", "values": values})
    return out


def promtool(work):
    rows = [r for r in table() if r["made"] != "role" or r["alert"] != "-"]
    lanes = []
    expected = []
    for row in rows:
        instance = "lane-" + row["state"]
        lanes += lane_series(work, row["state"], row["made"], instance)
        if row["alert"] != "-":
            expected.append({"labels": f'{{alertname="{row["alert"]}", instance="{instance}", '
                                       f'severity="{row["severity"]}"}}', "value": 1})
    # A hundred healthy lanes beside them, so that no one lane's state is a share of the fleet
    # that pages (and makes that problem's lane alerts stand down).
    for i in range(100):
        target = f'job="lanes",instance="crowd{i:03d}"'
        lanes += [{"series": f'up{{{target},trevik_lane="true"}}', "values": f"1x{MINUTES}"},
                  {"series": f"trevik_collector_last_run_timestamp_seconds{{{target}}}", "values": f"0+60x{MINUTES}"}]
    tests = [{"interval": "1m", "input_series": lanes, "promql_expr_test": [{
        "expr": 'group by (alertname, instance, severity) (ALERTS{alertstate="firing", scope="lane"})',
        "eval_time": "3h", "exp_samples": expected}]}]
    # Half of twenty lanes in the state, the others reading: the fleet's page.
    for row in rows:
        fleet = []
        for i in range(1, 21):
            state, made = (row["state"], row["made"]) if i <= 10 else ("readers", "trevik")
            fleet += lane_series(work, state, made, f"f{i:02d}")
        want = [] if row["fleet"] == "-" else [{"labels": f'{{problem="{row["fleet"]}", severity="critical"}}',
                                                "value": 1}]
        tests.append({"name": f"half the fleet {row['state']}", "interval": "1m", "input_series": fleet,
                      "promql_expr_test": [{
                          "expr": 'group by (problem, severity) (ALERTS{alertname="TrevikFleetProblem", '
                                  'alertstate="firing"})',
                          "eval_time": "3h", "exp_samples": want}]})
    os.makedirs(os.path.join(work, "promtool"), exist_ok=True)
    with open(os.path.join(work, "promtool", "lane_states.test.yml"), "w", encoding="utf-8") as f:
        json.dump({"rule_files": ["trevik.rules.yml"], "evaluation_interval": "1m", "tests": tests}, f, indent=1,
                  ensure_ascii=False)


# ---- Ansible --------------------------------------------------------------

def playbook(roles, work, name, inventory, tasks):
    path = os.path.join(work, "ansible", name)
    with open(path, "w", encoding="utf-8") as f:
        json.dump([{"name": name, "hosts": "all", "gather_facts": False, "tasks": tasks}], f, indent=1)
    env = dict(os.environ, ANSIBLE_ROLES_PATH=roles, ANSIBLE_NOCOLOR="1", ANSIBLE_HOME=os.path.join(work, "ah"),
               ANSIBLE_LOCAL_TEMP=os.path.join(work, "at"), ANSIBLE_LOCALHOST_WARNING="False",
               ANSIBLE_INVENTORY_UNPARSED_WARNING="False", ANSIBLE_RETRY_FILES_ENABLED="False")
    r = subprocess.run(["ansible-playbook", "-i", inventory, path], capture_output=True, env=env, timeout=600,
                       check=False)
    out = r.stdout.decode("utf-8", "replace")
    with open(path + ".log", "w", encoding="utf-8") as f:
        f.write(out + r.stderr.decode("utf-8", "replace"))
    failed = {}
    for line in out.split("\n"):
        m = re.match(r"^(\S+)\s+: ok=\d+\s+changed=\d+\s+unreachable=\d+\s+failed=(\d+)", line)
        if m:
            failed[m.group(1)] = int(m.group(2)) > 0
    return failed, path + ".log"


def inventory(work, name, hosts):
    path = os.path.join(work, "ansible", name)
    with open(path, "w", encoding="utf-8") as f:
        json.dump({"all": {"hosts": hosts, "vars": {"ansible_connection": "local",
                                                     "ansible_python_interpreter": sys.executable}}}, f)
    return path


def lane_of(work, row):
    """What the role keeps of a lane in this state (trevik_lane)."""
    host = "lane-" + row["state"]
    json_file = os.path.join(work, "json", row["state"] + ".json")
    if row["made"] == "trevik":
        return dict(json.load(open(json_file, encoding="utf-8")), host=host)
    return {"host": host, "state": row["state"], "detail": "made by the test"}


def ansible(roles, work):
    os.makedirs(os.path.join(work, "ansible"), exist_ok=True)
    rows = [r for r in table() if r["gate"] != "-"]
    # The gate: each state after an upgrade of a lane that read "readers"
    # before; then lanes whose reading before was no better.
    hosts = {"lane-" + r["state"]: {"trevik_lane": lane_of(work, r), "trevik_lane_before": {"state": "readers"}}
             for r in rows}
    extra = {"fresh-discovery_error": ("discovery_error", None), "fresh-no_reader": ("no_reader", None),
             "fresh-readers": ("readers", None), "fresh-timed_out": ("timed_out", "reading_missing"),
             "still-discovery_error": ("discovery_error", "discovery_error"),
             "still-timed_out": ("timed_out", "timed_out"), "still-no_reader": ("no_reader", "no_reader"),
             "still-service_unavailable": ("service_unavailable", "service_unavailable")}
    for host, (after, before) in extra.items():
        hosts[host] = {"trevik_lane": {"host": host, "state": after}}
        if before:
            hosts[host]["trevik_lane_before"] = {"state": before}
    failed, log = playbook(roles, work, "gate.yml", inventory(work, "gate.json", hosts),
                           [{"name": "The gate", "ansible.builtin.include_role": {"name": "trevik",
                                                                                   "tasks_from": "gate"}}])
    for row in rows:
        got = failed.get("lane-" + row["state"])
        if got is None:
            fail(f"{row['state']}: the gate gave no result (see {log})")
        elif ("fails" if got else "passes") != row["gate"]:
            fail(f"{row['state']}: the upgrade gate {'fails' if got else 'passes'} it; the table: {row['gate']}")
    for host in extra:
        if failed.get(host) is not False:
            fail(f"{host}: the gate fails a lane no worse than before it (see {log})")

    # The summary, as the role's report writes it.
    rows = [r for r in table() if r["summary"] != "-"]
    hosts = {"lane-" + r["state"]: {"trevik_lane": lane_of(work, r)} for r in rows}
    report = os.path.join(work, "report")
    playbook(roles, work, "report.yml", inventory(work, "report.json", hosts),
             [{"name": "The summary", "ansible.builtin.include_role": {"name": "trevik", "tasks_from": "report"},
               "vars": {"trevik_report_dir": report}}])
    try:
        summary = json.load(open(os.path.join(report, "fleet.json"), encoding="utf-8"))
        cells = list(csv.DictReader(open(os.path.join(report, "fleet.csv"), encoding="utf-8", newline="")))
    except OSError as e:
        fail(f"no summary: {e}")
        return
    got = {lane["host"]: lane["state"] for lane in summary["lanes"]}
    for row in rows:
        if got.get("lane-" + row["state"]) != row["summary"]:
            fail(f"{row['state']}: the summary says {got.get('lane-' + row['state'])!r}; the table: {row['summary']}")
    readers_cell = [c["readers"] for c in cells if c["host"] == "lane-readers"]
    if readers_cell != ["'" + READER]:
        fail(f"the CSV cell of a reader named {READER!r}: {readers_cell} (a spreadsheet would run it)")
    if [lane["readers"] for lane in summary["lanes"] if lane["host"] == "lane-readers"] != [[READER]]:
        fail("the JSON summary does not keep the reader's name as it is")


# ---- the guide ------------------------------------------------------------

def docs(fleet_md):
    text = open(fleet_md, encoding="utf-8").read()
    m = re.search(r"\n### What each state means\n(.*?)\n(?=#)", text, re.S)
    if not m:
        fail("docs/fleet.md has no section \"What each state means\"")
        return
    rows = [line for line in m.group(1).split("\n") if line.startswith("| `")]
    def code(text):
        return text if text == "-" else f"`{text}`"

    want = [f"| `{r['state']}` | {r['meaning']} | {r['check']} | "
            f"{r['alert'] if r['alert'] == '-' else '`' + r['alert'] + '` (' + r['severity'] + ')'} | "
            f"{code(r['fleet'])} | {r['zabbix']} | {code(r['summary'])} | {r['gate']} |"
            for r in table()]
    if rows != want:
        fail("docs/fleet.md's table of states differs from tests/fleet/lane_states.tsv; it should read:\n" +
             "\n".join(want))


def main(argv):
    if argv[:1] == ["readings"] and len(argv) == 3:
        readings(argv[1], argv[2])
    elif argv[:1] == ["promtool"] and len(argv) == 2:
        promtool(argv[1])
    elif argv[:1] == ["ansible"] and len(argv) == 3:
        ansible(argv[1], argv[2])
    elif argv[:1] == ["docs"] and len(argv) == 2:
        docs(argv[1])
    else:
        raise SystemExit(__doc__)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

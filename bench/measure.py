# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""Runs inside a private mount and network namespace (bench/run puts it there).

Starts pcscd with vpcd virtual readers and virtual cards, then measures each
command against its floor: instructions of the client process (callgrind),
peak resident set (wait4), and wall time as paired ratios with an A/A control.
Then the library's exports with Google Benchmark, discovery's instructions
with 1, 2, 4, 8 and 16 readers, and one reading of a lane by trevik-reading
in each of its forms beside the two trevik commands it runs.
"""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1])
# "instructions": only the callgrind counts (discovery and probe against
# their floors, and discovery as readers are added), for before-and-after.
INSTRUCTIONS_ONLY = sys.argv[2] == "instructions"
# "monitoring": only the table of trevik-reading beside the commands it runs.
MONITORING_ONLY = sys.argv[2] == "monitoring"
RUNS = 0 if INSTRUCTIONS_ONLY else 50 if MONITORING_ONLY else int(sys.argv[2])
ROUNDS = 5
TREVIK = f"{BUILD}/bin/trevik"
CARD = f"{BUILD}/tests/virtual_card"
FLOOR = f"{BUILD}/bench"
DRIVER = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so"
ONE_SLOT = f"{BUILD}/bench/libone_slot_driver.so"
READER = "Lecteur été €"
PORT = 0x9A10
WORK = tempfile.mkdtemp(prefix="trevik-bench-")
PYSCARD = ["/usr/bin/python3", "-c",
           "from smartcard.System import readers\nfor r in readers(): print(r)"]
children = []


def setup_namespace():
    subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/run/pcscd"], check=True)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


def start_daemon(entries, driver=DRIVER):
    """pcscd with `entries` configuration entries, two readers each (one with
    the one-slot driver)."""
    # pcscd reads every file of its configuration folder: drivers live beside it.
    base = tempfile.mkdtemp(dir=WORK)
    conf = f"{base}/reader.conf.d"
    os.mkdir(conf)
    driver_file = driver
    for i in range(entries):
        driver = f"{base}/libifdvpcd-{i}.so"
        shutil.copy(driver_file, driver)
        name = READER if i == 0 else f"Bench Reader {i}"
        port = PORT + 2 * i
        with open(f"{conf}/reader{i}", "w", encoding="utf-8") as f:
            f.write(f'FRIENDLYNAME "{name}"\nDEVICENAME /dev/null:0x{port:X}\n'
                    f"LIBPATH {driver}\nCHANNELID 0x{port:X}\n")
    log = open(f"{base}/pcscd.log", "w", encoding="utf-8")
    daemon = subprocess.Popen(["/usr/sbin/pcscd", "--foreground", "--config", conf],
                              stdout=log, stderr=log)
    cards = [subprocess.Popen([CARD, str(PORT), "3B800181"]),
             subprocess.Popen([CARD, str(PORT + 1), "3B00"])]
    deadline = time.time() + 20
    while time.time() < deadline:
        out = subprocess.run([TREVIK, "--discover"], capture_output=True, text=True).stdout
        probe = subprocess.run([TREVIK, "--probe", f"{READER} 00 00"], capture_output=True,
                               text=True).stdout
        slots = 1 if driver_file == ONE_SLOT else 2
        if out.count("Reader: ") == slots * entries and "PROTOCOL=2" in probe:
            return [daemon] + cards
        time.sleep(0.1)
    with open(f"{base}/pcscd.log", encoding="utf-8", errors="replace") as f:
        raise SystemExit("the virtual readers did not come up; pcscd said:\n" + f.read())


def stop(procs):
    for p in procs:
        p.terminate()
    for p in procs:
        p.wait()


def instructions(argv):
    """Instructions the client process executes (callgrind), start to exit."""
    r = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv,
                       capture_output=True, text=True)
    m = re.search(r"Collected : (\d+)", r.stderr)
    return int(m.group(1)) if m else float("nan")


def instructions_all(argv):
    """Instructions of a command and of every process it starts (callgrind),
    and how many processes that was."""
    logs = tempfile.mkdtemp(dir=WORK)
    subprocess.run(["valgrind", "--tool=callgrind", "--trace-children=yes",
                    "--callgrind-out-file=/dev/null", f"--log-file={logs}/%p.log"] + argv,
                   capture_output=True, text=True)
    counts = []
    for name in os.listdir(logs):
        with open(os.path.join(logs, name), encoding="utf-8") as f:
            counts += [int(n) for n in re.findall(r"Collected : (\d+)", f.read())]
    shutil.rmtree(logs)
    return sum(counts), len(counts)


def interleaved(commands, runs=None):
    """Median wall (ms) and peak RSS (KiB) of each command, run round by round."""
    argv = [f"{FLOOR}/interleave", str(runs or RUNS)]
    for c in commands:
        argv += ["--"] + c
    out = subprocess.run(argv, capture_output=True, text=True, check=True).stdout.split("\n")
    return [(int(line.split()[0]) / 1000, int(line.split()[1])) for line in out if line.strip()]


def table(title, rows, floor_label):
    """Instructions and peak RSS of each command against its floor."""
    labels = list(rows)
    rss = [r for _, r in interleaved([rows[label] for label in labels])]
    instr = [instructions(rows[label]) for label in labels]
    f_instr, f_rss = instr[labels.index(floor_label)], rss[labels.index(floor_label)]
    print(f"\n### {title}\n")
    print("| command | instructions | × floor | peak RSS (KiB) | × floor |")
    print("|---|---:|---:|---:|---:|")
    for label, i, r in zip(labels, instr, rss):
        print(f"| {label} | {i:,} | {i / f_instr:.3f} | {r:.0f} | {r / f_rss:.2f} |")


def paired_wall(pairs):
    """Wall-time ratio of each pair, from ROUNDS rounds in which the two
    commands alternate run by run; an A/A pair (a command against itself)
    shows how far the ratio moves by noise alone. A ratio whose whole range
    lies below what the work allows is reported as noise, not as a result."""
    print(f"\n### Wall time, paired\n")
    print(f"Each pair: {ROUNDS} rounds of {RUNS} runs of each command, alternating run by run; "
          "the ratio of the two medians per round, then the median and the range of those.\n")
    print("| pair | ratio (median of rounds) | range | at least | verdict |")
    print("|---|---:|---:|---:|---|")
    for label, a, b, least in pairs:
        ratios = []
        for _ in range(ROUNDS):
            (wa, _), (wb, _) = interleaved([a, b])
            ratios.append(wa / wb)
        mid, lo, hi = statistics.median(ratios), min(ratios), max(ratios)
        if hi < least:
            verdict = "below what the work allows: noise, not a result"
        elif lo < least:
            verdict = "range reaches below what the work allows: noise-dominated"
        else:
            verdict = "result"
        print(f"| {label} | {mid:.3f} | {lo:.3f} to {hi:.3f} | {least:.2f} | {verdict} |")


def library_benchmarks():
    out = subprocess.run([f"{FLOOR}/library_bench", "--benchmark_format=json",
                          "--benchmark_min_time=1"],
                         capture_output=True, text=True, check=True,
                         env=dict(os.environ, BENCH_READER=f"{READER} 00 00")).stdout
    results = {b["name"]: b for b in json.loads(out)["benchmarks"]}
    print("\n### The exports, per call (Google Benchmark)\n")
    print("| benchmark | time per call | × direct pcsc-lite |")
    print("|---|---:|---:|")
    for name, b in results.items():
        unit = b["time_unit"]
        t = b["real_time"]
        ratio = ""
        if "_Export" in name:
            direct = results[name.replace("_Export", "_PcscLite")]["real_time"]
            ratio = f"{t / direct:.3f}"
        extra = ""
        if "bytes_per_second" in b:
            extra = f" ({b['bytes_per_second'] / 1e6:.0f} MB/s)"
        if "items_per_second" in b:
            extra = f" ({b['items_per_second']:,.0f} calls/s, all threads)"
        print(f"| {name} | {t:,.1f} {unit}{extra} | {ratio} |")


def monitoring(discover):
    """One reading in each of trevik-reading's forms beside the two bare trevik
    commands it runs, measured in the same run: its cost is theirs plus its own."""
    self_test = [TREVIK, "--self-test"]
    reading = f"{BUILD}/bin/trevik-reading"
    rows = {
        "trevik-reading textfile": [reading, "textfile", "--output", f"{WORK}/trevik.prom"],
        "trevik-reading check": [reading, "check"],
        "trevik-reading json": [reading, "json"],
    }
    walls = interleaved([discover, self_test] + list(rows.values()))
    (d_n, _), (s_n, _) = instructions_all(discover), instructions_all(self_test)
    base_n, base_wall = d_n + s_n, walls[0][0] + walls[1][0]
    print("\n### A lane's reading\n")
    print(f"Instructions: callgrind over every process of the run (--trace-children=yes); wall "
          f"time: median of {RUNS} runs, the commands interleaved. The bare pair is "
          f"trevik --discover ({d_n:,}) and trevik --self-test ({s_n:,}), added up.\n")
    print("| command | processes | instructions | × the bare pair | wall (ms) | × the bare pair |")
    print("|---|---:|---:|---:|---:|---:|")
    print(f"| trevik --discover + trevik --self-test | 2 | {base_n:,} | 1.0 | {base_wall:.1f} | 1.0 |")
    for (label, cmd), (wall, _) in zip(rows.items(), walls[2:]):
        n, procs = instructions_all(cmd)
        print(f"| {label} | {procs} | {n:,} | {n / base_n:.2f} | {wall:.1f} | {wall / base_wall:.2f} |")


def main():
    setup_namespace()
    name = f"{READER} 00 00"
    floor_list, floor_twice = [f"{FLOOR}/floor_list"], [f"{FLOOR}/floor_list_twice"]
    discover, probe = [TREVIK, "--discover"], [TREVIK, "--probe", name]
    floor_probe = [f"{FLOOR}/floor_probe", name]
    procs = start_daemon(2)
    try:
        if MONITORING_ONLY:
            monitoring(discover)
            return
        if INSTRUCTIONS_ONLY:
            print("| command | instructions | × floor |\n|---|---:|---:|")
            for label, cmd, floor in (("trevik --discover", discover, floor_list),
                                      ("trevik --probe", probe, floor_probe)):
                n, f = instructions(cmd), instructions(floor)
                print(f"| {label} | {n:,} | {n / f:.3f} (floor {f:,}) |")
            return

        print(f"Readers: 4 (two vpcd entries), cards: T=1 and T=0. Peak RSS: median of {RUNS} "
              "runs, the commands of a table interleaved (bench/interleave.c); instructions: "
              "callgrind, the client process only.")
        table("Reader discovery", {
            "floor: establish, list, release (C)": floor_list,
            "floor: two contexts, size query then fill (C)": floor_twice,
            "trevik --discover": discover,
            "pcsc_scan -r": ["/usr/bin/pcsc_scan", "-r"],
            "opensc-tool -l": ["/usr/bin/opensc-tool", "-l"],
            "pyscard readers()": PYSCARD,
        }, "floor: establish, list, release (C)")
        table("Probe", {
            "floor: establish, connect, disconnect, release (C)": floor_probe,
            "trevik --probe": probe,
        }, "floor: establish, connect, disconnect, release (C)")
        table("Commands without PC/SC", {
            "floor: print one line (C)": [f"{FLOOR}/floor_print"],
            "trevik --transition 0 2": [TREVIK, "--transition", "0", "2"],
            "trevik --self-test": [TREVIK, "--self-test"],
        }, "floor: print one line (C)")
        # trevik does strictly more than each floor: a ratio below 1 is noise.
        # pcsc_scan -r does other work, so nothing bounds that ratio.
        paired_wall([
            ("A/A: floor_list against itself", floor_list, floor_list, 0.0),
            ("trevik --discover / floor_list", discover, floor_list, 1.0),
            ("trevik --discover / floor_list_twice", discover, floor_twice, 1.0),
            ("trevik --discover / pcsc_scan -r", discover, ["/usr/bin/pcsc_scan", "-r"], 0.0),
            ("trevik --probe / floor_probe", probe, floor_probe, 1.0),
        ])
        library_benchmarks()
        monitoring(discover)
    finally:
        stop(procs)
    if MONITORING_ONLY:
        shutil.rmtree(WORK, ignore_errors=True)
    else:
        discovery_by_readers(discover, floor_list, floor_twice)


def discovery_by_readers(discover, floor_list, floor_twice):
    print("\n### Discovery as readers are added (instructions)\n")
    print("| readers | trevik | floor | × floor | two-context floor | × two-context floor |")
    print("|---:|---:|---:|---:|---:|---:|")
    points = []
    for readers in (1, 2, 4, 8, 16):
        # vpcd always gives two readers per entry; one reader needs the one-slot driver.
        procs = start_daemon(max(1, readers // 2), ONE_SLOT if readers == 1 else DRIVER)
        try:
            t, f, f2 = instructions(discover), instructions(floor_list), instructions(floor_twice)
        finally:
            stop(procs)
        points.append((readers, t, f))
        print(f"| {readers} | {t:,} | {f:,} | {t / f:.3f} | {f2:,} | {t / f2:.3f} |")
    (n0, t0, f0), (n1, t1, f1) = points[1], points[-1]
    print(f"\nPer extra reader ({n0} to {n1}): trevik {(t1 - t0) / (n1 - n0):,.0f} instructions, "
          f"the floor {(f1 - f0) / (n1 - n0):,.0f}.")
    shutil.rmtree(WORK, ignore_errors=True)


main()
if INSTRUCTIONS_ONLY:
    discovery_by_readers([TREVIK, "--discover"], [f"{FLOOR}/floor_list"],
                         [f"{FLOOR}/floor_list_twice"])

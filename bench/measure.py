"""Runs inside a private mount and network namespace (bench/run puts it there).

Starts pcscd with vpcd virtual readers and virtual cards, then measures each
command and its floor side by side: median wall time (hyperfine), instructions
of the client process (callgrind), peak resident set (wait4), and the ratio to
the floor. Then the library's exports with Google Benchmark, and discovery as
the number of readers grows.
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
RUNS = int(sys.argv[2])
TREVIK = f"{BUILD}/bin/trevik"
CARD = f"{BUILD}/tests/virtual_card"
FLOOR = f"{BUILD}/bench"
DRIVER = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so"
READER = "Lecteur été €"
PORT = 0x9A10
WORK = tempfile.mkdtemp(prefix="trevik-bench-")
PYSCARD = ["/usr/bin/python3", "-c",
           "from smartcard.System import readers\nfor r in readers(): print(r)"]
children = []


def setup_namespace():
    subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/run/pcscd"], check=True)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


def start_daemon(entries):
    """pcscd with `entries` configuration entries, two readers each."""
    # pcscd reads every file of its configuration folder: drivers live beside it.
    base = tempfile.mkdtemp(dir=WORK)
    conf = f"{base}/reader.conf.d"
    os.mkdir(conf)
    for i in range(entries):
        driver = f"{base}/libifdvpcd-{i}.so"
        shutil.copy(DRIVER, driver)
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
        if out.count("Reader: ") == 2 * entries and "PROTOCOL=2" in probe:
            return [daemon] + cards
        time.sleep(0.1)
    with open(f"{base}/pcscd.log", encoding="utf-8", errors="replace") as f:
        raise SystemExit("the virtual readers did not come up; pcscd said:\n" + f.read())


def stop(procs):
    for p in procs:
        p.terminate()
    for p in procs:
        p.wait()


def wall_ms(argv):
    """Median wall time over RUNS runs, in milliseconds (hyperfine)."""
    out = f"{WORK}/hyperfine.json"
    cmd = " ".join(shlex_quote(a) for a in argv)
    subprocess.run(["hyperfine", "--shell=none", "--warmup", "20", "--runs", str(RUNS),
                    "--style", "none", "--export-json", out, cmd],
                   check=True, stdout=subprocess.DEVNULL)
    with open(out, encoding="utf-8") as f:
        return json.load(f)["results"][0]["median"] * 1000


def shlex_quote(s):
    import shlex
    return shlex.quote(s)


def instructions(argv):
    """Instructions the client process executes (callgrind), start to exit."""
    r = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv,
                       capture_output=True, text=True)
    m = re.search(r"Collected : (\d+)", r.stderr)
    return int(m.group(1)) if m else float("nan")


def interleaved(commands):
    """Median wall (ms) and peak RSS (KiB) of each command, run round by round."""
    argv = [f"{FLOOR}/interleave", str(RUNS)]
    for c in commands:
        argv += ["--"] + c
    out = subprocess.run(argv, capture_output=True, text=True, check=True).stdout.split("\n")
    return [(int(line.split()[0]) / 1000, int(line.split()[1])) for line in out if line.strip()]


def measure_table(rows):
    """rows: label -> argv. Every figure of a table comes from the same run."""
    labels = list(rows)
    both = interleaved([rows[label] for label in labels])
    return {label: {"wall": wall, "rss": rss, "hyperfine": wall_ms(rows[label]),
                    "instr": instructions(rows[label])}
            for label, (wall, rss) in zip(labels, both)}


def table(title, rows, floor_label):
    rows = measure_table(rows)
    floor = rows[floor_label]
    print(f"\n### {title}\n")
    print("| command | median wall (ms) | × floor | hyperfine median (ms) | instructions | × floor "
          "| peak RSS (KiB) | × floor |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for label, m in rows.items():
        print(f"| {label} | {m['wall']:.3f} | {m['wall'] / floor['wall']:.2f} | "
              f"{m['hyperfine']:.3f} | {m['instr']:,} | {m['instr'] / floor['instr']:.2f} | "
              f"{m['rss']:.0f} | {m['rss'] / floor['rss']:.2f} |")
    return rows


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
        print(f"| {name} | {t:,.1f} {unit}{extra} | {ratio} |")


def main():
    setup_namespace()
    procs = start_daemon(2)
    try:
        name = f"{READER} 00 00"
        print(f"Runs per command: {RUNS}. Readers: 4 (two vpcd entries), cards: T=1 and T=0.")
        print(f"Wall and peak RSS: median of {RUNS} runs, the commands of a table interleaved "
              "round by round (bench/interleave.c); hyperfine: median of its own "
              f"{RUNS} runs; instructions: callgrind, the client process only.")
        table("Reader discovery", {
            "floor: establish, list, release (C)": [f"{FLOOR}/floor_list"],
            "floor: two contexts, size query then fill (C)": [f"{FLOOR}/floor_list_twice"],
            "trevik --discover": [TREVIK, "--discover"],
            "pcsc_scan -r": ["/usr/bin/pcsc_scan", "-r"],
            "opensc-tool -l": ["/usr/bin/opensc-tool", "-l"],
            "pyscard readers()": PYSCARD,
        }, "floor: establish, list, release (C)")
        table("Probe", {
            "floor: establish, connect, disconnect, release (C)": [f"{FLOOR}/floor_probe", name],
            "trevik --probe": [TREVIK, "--probe", name],
        }, "floor: establish, connect, disconnect, release (C)")
        table("Commands without PC/SC", {
            "floor: print one line (C)": [f"{FLOOR}/floor_print"],
            "trevik --transition 0 2": [TREVIK, "--transition", "0", "2"],
            "trevik --self-test": [TREVIK, "--self-test"],
        }, "floor: print one line (C)")
        library_benchmarks()
    finally:
        stop(procs)

    print("\n### Discovery as readers are added\n")
    print("| readers | trevik wall (ms) | floor wall (ms) | trevik instructions | floor instructions |")
    print("|---:|---:|---:|---:|---:|")
    points = []
    for entries in (1, 2, 8):
        procs = start_daemon(entries)
        try:
            (tw, _), (fw, _) = interleaved([[TREVIK, "--discover"], [f"{FLOOR}/floor_list"]])
            t = {"wall": tw, "instr": instructions([TREVIK, "--discover"])}
            f = {"wall": fw, "instr": instructions([f"{FLOOR}/floor_list"])}
        finally:
            stop(procs)
        points.append((2 * entries, t, f))
        print(f"| {2 * entries} | {t['wall']:.3f} | {f['wall']:.3f} | {t['instr']:,} | {f['instr']:,} |")
    (n0, t0, f0), (n1, t1, f1) = points[0], points[-1]
    per = lambda a, b: (b - a) / (n1 - n0)
    print(f"\nPer extra reader ({n0} to {n1}): trevik {per(t0['wall'], t1['wall']) * 1000:.1f} µs, "
          f"{per(t0['instr'], t1['instr']):,.0f} instructions; floor "
          f"{per(f0['wall'], f1['wall']) * 1000:.1f} µs, {per(f0['instr'], f1['instr']):,.0f} instructions.")
    shutil.rmtree(WORK, ignore_errors=True)


main()

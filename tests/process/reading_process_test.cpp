// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// trevik-reading itself, as an engine and an operator run it, over stand-in
// treviks (small shell scripts that answer as trevik does, or as it never
// does), without a PC/SC service or a Debian root: each form's exit code and
// output, usage errors, the text file replaced whole beside its lock, two
// runs at once taking turns, standard input closed, a trevik killed by a
// signal. The JSON is judged by Python's json module.
#include <gtest/gtest.h>
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "support/expected.h"
#include "support/process.h"

namespace {

constexpr std::chrono::milliseconds kEvery{20};

class ReadingProcess : public testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("reading-process"); }
  void TearDown() override { remove_tree(dir_); }

  // A stand-in trevik: DISCOVER and SELF_TEST are shell commands run for
  // each of trevik's two commands.
  std::string stand_in(const std::string &name, const std::string &discover, const std::string &self_test) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\ncase \"$1\" in\n  --discover) " << discover << " ;;\n  --self-test) "
                        << self_test << " ;;\n  *) exit 2 ;;\nesac\n";
    chmod(path.c_str(), 0755);
    return path;
  }
  static std::string prints(const std::string &text, int code = 0) {
    std::string quoted;
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return "printf '%s' '" + quoted + "'; exit " + std::to_string(code);
  }
  std::string healthy(const std::string &name, const std::string &reader) {
    return stand_in(name, prints(kBanner + reader_line(reader)), prints(kPass));
  }
  ProcessResult reading(const std::vector<std::string> &args) {
    std::vector<std::string> argv{TREVIK_READING_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv);
  }
  std::string dir_;
};

std::string json_field(const std::string &json, const std::string &expression) {
  const ProcessResult r = run_process(
      {"/usr/bin/python3", "-c", "import json, sys\nd = json.loads(sys.argv[1])\nprint(" + expression + ")\n", json});
  return r.exit_code == 0 ? r.out : "python3: " + r.err;
}

TEST_F(ReadingProcess, EachFormsExitCodeAndOutput) {
  const std::string two = stand_in("two", prints(kBanner + reader_line("A 00 00") + reader_line("B 00 00")), prints(kPass));
  const std::string none = stand_in("none", prints(kBanner + kNoReaders), prints(kPass));
  const std::string odd = stand_in("odd", prints(kBanner + reader_line("A 00 00") + "hello\n"), prints(kPass));
  const std::string killed = stand_in("killed", "kill -KILL $$", prints(kPass));
  const std::string self_killed = stand_in("self-killed", prints(kBanner + reader_line("A 00 00")), "kill -KILL $$");
  const struct {
    const char *what;
    std::string trevik;
    int check_code;
    std::string check_start, lane_state, discover_state;
  } cases[] = {
      {"two readers", two, 0, "TREVIK OK - 2 readers, self-test passed |", "readers", "ok"},
      {"no reader", none, 2, "TREVIK CRITICAL - fewer than 1 reader, 0 readers", "no_reader", "ok"},
      {"a line trevik never writes", odd, 3, "TREVIK UNKNOWN - ", "trevik_failed", "failed"},
      {"trevik killed by a signal", killed, 3, "TREVIK UNKNOWN - trevik --discover was killed by signal 9",
       "trevik_failed", "killed"},
      {"trevik missing", dir_ + "/absent", 3, "TREVIK UNKNOWN - ", "trevik_missing", "missing"},
      {"self-test killed by a signal", self_killed, 3, "TREVIK UNKNOWN - trevik --self-test was killed by signal 9",
       "trevik_failed", "ok"},
  };
  for (const auto &c : cases) {
    const ProcessResult check = reading({"check", "-T", c.trevik});
    EXPECT_EQ(check.exit_code, c.check_code) << c.what << ": " << check.out;
    EXPECT_EQ(check.out.rfind(c.check_start, 0), 0u) << c.what << ": " << check.out;

    const ProcessResult json = reading({"json", "--trevik", c.trevik});
    EXPECT_EQ(json.exit_code, 0) << c.what;
    EXPECT_EQ(json_field(json.out, "d['state'], d['discover']['state']"), c.lane_state + " " + c.discover_state + "\n")
        << c.what << ": " << json.out;

    const std::string file = dir_ + "/lane.prom";
    const ProcessResult text = reading({"textfile", "--output", file, "--trevik", c.trevik});
    EXPECT_EQ(text.exit_code, 0) << c.what << ": " << text.err;
    const std::string series = "trevik_command_state{command=\"discover\",state=\"" + c.discover_state + "\"} 1\n";
    EXPECT_NE(read_file(file).find(series), std::string::npos) << c.what << ": " << read_file(file);
  }
}

TEST_F(ReadingProcess, UsageErrors) {
  const std::string two = healthy("two", "A 00 00");
  const struct {
    std::vector<std::string> args;
    int code;
    std::string out_start, err_start;
  } cases[] = {
      {{}, 2, "", "Usage: trevik-reading textfile"},
      {{"probe"}, 2, "", "Usage: trevik-reading textfile"},
      {{"textfile", "--output", dir_ + "/lane.txt", "--trevik", two}, 2, "",
       "trevik-reading: --output must name a .prom file"},
      {{"json", "--timeout", "0"}, 2, "", "trevik-reading: the time-out must be a number of seconds above 0"},
      {{"json", "--output", dir_ + "/x.prom"}, 2, "", "trevik-reading: unknown argument: --output"},
      {{"check", "-w", "x"}, 3, "TREVIK UNKNOWN - -w and -c take ranges", ""},
      {{"check", "-t", "10:MAYBE"}, 3, "TREVIK UNKNOWN - the time-out's state must be", ""},
      {{"task"}, 2, "", "trevik-reading: task needs the .xml file to write"},
      {{"task", dir_ + "/task.txt"}, 2, "", "trevik-reading: task needs the .xml file to write"},
      {{"task", dir_ + "/task.xml", "--probe", "A 00 00"}, 2, "", "trevik-reading: unknown argument: --probe"},
      {{"task", dir_ + "/task.xml", "--output", dir_ + "/lane.prom", "--expect-reader", "A\x01"}, 2, "",
       "trevik-reading: a task's definition cannot hold control characters"},
      {{"task", dir_ + "/task.xml", "--output", dir_ + "/absent/lane.prom"}, 1, "",
       "trevik-reading: the folder of " + dir_ + "/absent/lane.prom does not exist"},
  };
  for (const auto &c : cases) {
    const ProcessResult r = reading(c.args);
    const std::string what = c.args.empty() ? "(none)" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(r.exit_code, c.code) << what;
    EXPECT_EQ(r.out.rfind(c.out_start, 0), 0u) << what << ": " << r.out;
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << what << ": " << r.err;
  }
  EXPECT_FALSE(std::ifstream(dir_ + "/lane.txt").good()) << "a refused --output was written";
  EXPECT_FALSE(std::ifstream(dir_ + "/task.xml").good()) << "a refused task was written";
}

// What the forms answer beyond their usual runs: a text file that cannot
// be written, a WARNING threshold, the check under a Windows program name,
// a probe's reader in the JSON, a trevik that closes its output and hangs.
TEST_F(ReadingProcess, FailuresThresholdsNamesAndProbes) {
  const std::string two = stand_in("two", prints(kBanner + reader_line("A 00 00") + reader_line("B 00 00")), prints(kPass));
  const ProcessResult unwritten = reading({"textfile", "--output", dir_ + "/absent/lane.prom", "--trevik", two});
  EXPECT_EQ(unwritten.exit_code, 1);
  EXPECT_EQ(unwritten.err.rfind("trevik-reading: cannot write in " + dir_ + "/absent", 0), 0u) << unwritten.err;

  const ProcessResult warning = reading({"check", "-w", "3:", "-T", two});
  EXPECT_EQ(warning.exit_code, 1) << warning.out;
  EXPECT_EQ(warning.out.rfind("TREVIK WARNING - fewer than 3 readers, 2 readers", 0), 0u) << warning.out;

  // Windows starts the check as check_trevik.exe, in whatever case it was copied.
  ASSERT_EQ(symlink(TREVIK_READING_PATH, (dir_ + "/check_trevik.EXE").c_str()), 0);
  const ProcessResult as_check = run_process({dir_ + "/check_trevik.EXE", "-T", two});
  EXPECT_EQ(as_check.exit_code, 0) << as_check.out << as_check.err;
  EXPECT_EQ(as_check.out.rfind("TREVIK OK - 2 readers", 0), 0u) << as_check.out;

  const std::string probing = dir_ + "/probing";
  std::ofstream(probing) << "#!/bin/sh\ncase \"$1\" in\n  --discover) " << prints(kBanner + reader_line("A 00 00"))
                         << " ;;\n  --self-test) " << prints(kPass) << " ;;\n  --probe) "
                         << prints("PCSC_RESULT=0x8010000C PROTOCOL=0 PAYMENT_AUTHORIZED=0\n", 2) << " ;;\nesac\n";
  chmod(probing.c_str(), 0755);
  const ProcessResult probed = reading({"json", "--trevik", probing, "--probe", "A 00 00", "--probe", "Z 00 00"});
  EXPECT_EQ(probed.exit_code, 0);
  EXPECT_EQ(json_field(probed.out, "[(p['reader'], p['state'], p['exit_code'], p.get('fields', {}).get('PCSC_RESULT')) "
                                   "for p in d['probes']]"),
            "[('A 00 00', 'ok', 2, '0x8010000C'), ('Z 00 00', 'not_probed', None, None)]\n")
      << probed.out;

  // Output closed, the program still running: the time-out ends it.
  const std::string hung = stand_in("hung", "exec >&-; sleep 30", prints(kPass));
  const ProcessResult timed_out = reading({"json", "--timeout", "1", "--trevik", hung});
  EXPECT_EQ(json_field(timed_out.out, "d['state'], d['discover']['state']"), "timed_out timed_out\n") << timed_out.out;
}

// The task's definition as an XML parser (Python's) reads it: this program
// itself, its textfile form with the options written out, and a time limit
// that grows with the time-out.
TEST_F(ReadingProcess, TheTaskDefinition) {
  char own[PATH_MAX];
  ASSERT_NE(realpath(TREVIK_READING_PATH, own), nullptr);
  const std::string file = dir_ + "/task.xml";
  const struct {
    std::vector<std::string> options;
    std::string arguments, limit;
  } cases[] = {
      {{}, "textfile --output " + dir_ + "/lane.prom --timeout 10 --expect-readers 1", "PT2M"},
      {{"--timeout", "50", "--expect-readers", "2", "--expect-reader", "Lecteur \"\xC3\xA9t\xC3\xA9\" & <co> 00",
        "--trevik", "/opt/trevik bin/trevik"},
       "textfile --output " + dir_ + "/lane.prom --timeout 50 --expect-readers 2 --expect-reader "
       "\"Lecteur \\\"\xC3\xA9t\xC3\xA9\\\" & <co> 00\" --trevik \"/opt/trevik bin/trevik\"",
       "PT230S"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args{"task", file, "--output", dir_ + "/lane.prom"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProcessResult r = reading(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(file).substr(0, 2), "\xFF\xFE") << "UTF-16LE with its byte-order mark";
    const ProcessResult parsed = run_process(
        {"/usr/bin/python3", "-c",
         "import sys, xml.etree.ElementTree as E\n"
         "t = E.parse(sys.argv[1]).getroot()\n"
         "n = {'t': 'http://schemas.microsoft.com/windows/2004/02/mit/task'}\n"
         // Task Scheduler's schema gives every element with children element-only content.
         "stray = [e.tag for e in t.iter() if (len(e) and (e.text or '').strip()) or (e.tail or '').strip()]\n"
         "assert not stray, 'text between elements in %s' % stray\n"
         "for path in ('t:Actions/t:Exec/t:Command', 't:Actions/t:Exec/t:Arguments', 't:Settings/t:ExecutionTimeLimit',\n"
         "             't:Settings/t:MultipleInstancesPolicy', 't:Principals/t:Principal/t:UserId'):\n"
         "    print(t.find(path, n).text)\n",
         file});
    ASSERT_EQ(parsed.exit_code, 0) << parsed.err;
    EXPECT_EQ(parsed.out, std::string(own) + "\n" + c.arguments + "\n" + c.limit + "\nIgnoreNew\nS-1-5-18\n");
  }
}

std::vector<std::string> entries(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The file is replaced whole (a new file in its place, nothing temporary
// left), beside its lock, also when the run starts with standard input
// closed (the lock may then get descriptor 0, which each child's standard
// input is moved onto).
TEST_F(ReadingProcess, TheTextFileReplacedWholeBesideItsLock) {
  const std::string out_dir = dir_ + "/textfile";
  mkdir(out_dir.c_str(), 0755);
  const std::string file = out_dir + "/trevik.prom";
  std::ofstream(file) << "old\n";
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  const std::string trevik = healthy("one", "A 00 00");
  const ProcessResult r = run_process(
      {"/bin/sh", "-c", "exec 0<&-; exec \"$0\" textfile --output \"$1\" --trevik \"$2\"", TREVIK_READING_PATH, file, trevik});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not replaced";
  const std::string text = read_file(file);
  EXPECT_NE(text.find("trevik_reader_present{reader=\"A 00 00\"} 1\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("old"), std::string::npos);
  EXPECT_EQ(entries(out_dir), (std::vector<std::string>{".trevik.prom.lock", "trevik.prom"}));
}

// The descriptors a process holds open, as /proc shows their targets.
std::vector<std::string> open_files(pid_t pid) {
  std::vector<std::string> targets;
  const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string &fd : entries(fd_dir)) {
    char target[4096];
    const ssize_t n = readlink((fd_dir + "/" + fd).c_str(), target, sizeof target);
    if (n > 0) targets.emplace_back(target, static_cast<size_t>(n));
  }
  return targets;
}

// The processes whose command line holds `word`.
std::vector<pid_t> processes_with(const std::string &word) {
  std::vector<pid_t> pids;
  for (const std::string &entry : entries("/proc")) {
    if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = read_file("/proc/" + entry + "/cmdline");
    for (char &c : cmdline) c = c == '\0' ? ' ' : c;
    if (cmdline.find(word) != std::string::npos) pids.push_back(static_cast<pid_t>(std::stoi(entry)));
  }
  return pids;
}

// Two runs at once (a timer and an operator): the second waits for the
// first's lock, then takes its reading and writes; the file ends as the
// second wrote it.
TEST_F(ReadingProcess, TwoRunsAtOnceTakeTurns) {
  const std::string file = dir_ + "/trevik.prom", lock = dir_ + "/.trevik.prom.lock";
  const std::string gate = dir_ + "/gate";
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  const std::string first = stand_in("first", "touch \"" + dir_ + "/first-started\"; cat \"" + gate + "\" >/dev/null; " +
                                                  prints(kBanner + reader_line("First 00 00")),
                                     prints(kPass));
  const std::string second = healthy("second", "Second 00 00");
  auto start = [&](const std::string &trevik, const std::string &rc) {
    return start_background({"/bin/sh", "-c", "\"$0\" textfile --output \"$1\" --trevik \"$2\"; echo $? >\"$3\"",
                             TREVIK_READING_PATH, file, trevik, rc});
  };
  const pid_t a = start(first, dir_ + "/rc-first");
  ASSERT_TRUE(poll_until([&] { return std::ifstream(dir_ + "/first-started").good(); }, kEvery)) << "the first run never ran trevik";
  const pid_t b = start(second, dir_ + "/rc-second");
  // The second run holds the lock file open, waiting for its turn.
  ASSERT_TRUE(poll_until([&] {
    for (const pid_t p : processes_with(second)) {
      for (const std::string &target : open_files(p)) {
        if (target == lock && read_file("/proc/" + std::to_string(p) + "/comm") != "sh\n") return true;
      }
    }
    return false;
  }, kEvery)) << "the second run never opened the lock";
  EXPECT_FALSE(std::ifstream(file).good()) << "written while the first run held the lock";
  std::ofstream(gate) << "go\n";  // the first run's trevik answers
  ASSERT_TRUE(poll_until([&] { return std::ifstream(dir_ + "/rc-second").good(); }, kEvery)) << "the second run never ended";
  EXPECT_EQ(read_file(dir_ + "/rc-first"), "0\n");
  EXPECT_EQ(read_file(dir_ + "/rc-second"), "0\n");
  const std::string text = read_file(file);
  EXPECT_NE(text.find("reader=\"Second 00 00\""), std::string::npos) << "the second run did not write last: " << text;
  stop_background(a);
  stop_background(b);
}

}  // namespace

// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// trevik-reading: one reading of a lane, written in the form an engine reads.
//   textfile  the Prometheus text file for node_exporter's or windows_exporter's
//             textfile collector, replaced in one step
//   check     a monitoring-plugins check for Icinga, Nagios, NSClient++
//             (also when the program is started under the name check_trevik)
//   json      one JSON document for programs (Ansible, PowerShell, Intune)
// Runs `trevik --discover` and `trevik --self-test` only, which touch no card;
// `json --probe NAME` alone probes, and only a reader discovery just listed.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "forms.h"
#include "main.h"
#include "platform.h"
#include "text.h"

namespace {

constexpr int kExitWritten = 0;
constexpr int kExitNotWritten = 1;
constexpr int kExitUsage = 2;
constexpr double kDefaultTimeout = 10;
constexpr double kLongestTimeout = 3600;

constexpr char kUsage[] =
    "Usage: trevik-reading textfile [--output FILE.prom] [--expect-readers N] [--expect-reader READER]...\n"
    "                               [--timeout SECONDS] [--trevik PATH]\n"
    "       trevik-reading json [--timeout SECONDS] [--trevik PATH] [--probe READER]...\n"
    "       trevik-reading check [-w RANGE] [-c RANGE] [-r READER]... [-t SECONDS[:STATE]] [-T PATH]\n"
    "       check_trevik [-w RANGE] [-c RANGE] [-r READER]... [-t SECONDS[:STATE]] [-T PATH]\n"
    "       trevik-reading --version | --help\n";

constexpr char kHelp[] =
    "Takes one reading of this lane with trevik --discover and trevik --self-test\n"
    "(neither touches a card), each under a time-out, and writes it in one form:\n"
    "\n"
    "  textfile   the Prometheus text file for node_exporter's or windows_exporter's\n"
    "             textfile collector, replaced in one step; exit 0 when written,\n"
    "             1 when not, 2 for a usage error\n"
    "    --output FILE.prom   the file to replace\n"
    "    --expect-readers N   how many readers this lane should have (default 1),\n"
    "                         for the alert rules\n"
    "    --expect-reader READER  a reader this lane should have, by its exact name\n"
    "                         (repeatable), for the alert rules\n"
    "  json       one JSON document on standard output; exit 0, 2 for a usage error\n"
    "    --probe READER       also probe this reader (connects to its card), only\n"
    "                         when discovery has just listed it by exactly that name\n"
    "  check      a monitoring-plugins check: one status line with performance data,\n"
    "             exit 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN\n"
    "    -w, --warning RANGE  WARNING when the number of readers is outside RANGE,\n"
    "                         [@]start:end as monitoring plugins take it (\"2:\": fewer\n"
    "                         than 2; none by default)\n"
    "    -c, --critical RANGE CRITICAL when it is outside RANGE (default \"1:\": no reader)\n"
    "    -r, --reader READER  a reader that must be present, by its exact name (repeatable)\n"
    "    -t, --timeout SECONDS[:STATE]\n"
    "                         the whole check's time, both commands together (default\n"
    "                         10); trevik not answering within it is STATE (CRITICAL)\n"
    "    -T, --trevik         as --trevik\n"
    "\n"
    "  --timeout SECONDS  how long each trevik command may take (default 10)\n"
    "  --trevik PATH      the trevik to run (default: the one beside this program)\n";

struct Options {
  std::string form;
  std::string trevik;
  std::string output;
  double timeout = kDefaultTimeout;
  std::vector<std::string> probes;
  int expected_readers = 1;
  std::vector<std::string> expected_names;
  CheckLimits limits = default_check_limits();
  bool version = false;
  bool help = false;
  std::string error;  // a usage error, in words
};

bool parse_timeout(const std::string &text, double *value) {
  char *end = nullptr;
  const double v = strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !isfinite(v) || v <= 0 || v > kLongestTimeout) return false;
  *value = v;
  return true;
}

constexpr char kRangeError[] =
    "-w and -c take ranges as monitoring plugins write them, [@]start:end (\"2:\": fewer than 2 alert): ";

bool parse_count(const std::string &text, int *value) {
  char *end = nullptr;
  const long v = strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < 0 || v > 1000) return false;
  *value = static_cast<int>(v);
  return true;
}

bool parse_state(const std::string &text, CheckState *state) {
  std::string upper = text;
  for (char &c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  for (const CheckState s : {kCheckOk, kCheckWarning, kCheckCritical, kCheckUnknown}) {
    if (upper == check_state_name(s)) {
      *state = s;
      return true;
    }
  }
  return false;
}

// One option and its value, in the forms people type: "-w 2", "-w2",
// "--warning 2", "--warning=2". Returns false when `argument` is not `name`.
bool option_value(const char *short_name, const char *long_name, int argc, char **argv, int *i,
                  std::string *value, std::string *error) {
  const std::string argument = argv[*i];
  const std::string long_eq = std::string(long_name) + "=";
  if (argument == long_name || (short_name != nullptr && argument == short_name)) {
    if (*i + 1 >= argc) {
      *error = argument + " needs a value";
      return true;
    }
    *value = argv[++*i];
    return true;
  }
  if (starts_with(argument, long_eq)) {
    *value = argument.substr(long_eq.size());
    return true;
  }
  if (short_name != nullptr && argument.size() > 2 && starts_with(argument, short_name)) {
    *value = argument.substr(2);
    return true;
  }
  return false;
}

Options parse(int argc, char **argv, int first, const std::string &form) {
  Options o;
  o.form = form;
  const bool as_check = form == "check";
  for (int i = first; i < argc && o.error.empty(); ++i) {
    const std::string argument = argv[i];
    std::string value;
    if (argument == "--version" || (as_check && argument == "-V")) {
      o.version = true;
    } else if (argument == "--help" || (as_check && argument == "-h")) {
      o.help = true;
    } else if (option_value(as_check ? "-t" : nullptr, "--timeout", argc, argv, &i, &value, &o.error)) {
      // The check's -t may name the state a time-out ends in: -t 10:UNKNOWN.
      const size_t colon = as_check ? value.find(':') : std::string::npos;
      if (colon != std::string::npos && !parse_state(value.substr(colon + 1), &o.limits.timed_out)) {
        o.error = "the time-out's state must be OK, WARNING, CRITICAL or UNKNOWN: " + value;
      } else if (o.error.empty() && !parse_timeout(value.substr(0, colon), &o.timeout)) {
        o.error = "the time-out must be a number of seconds above 0, at most 3600: " + value;
      }
    } else if (option_value(as_check ? "-T" : nullptr, "--trevik", argc, argv, &i, &value, &o.error)) {
      o.trevik = value;
    } else if (!as_check && form == "textfile" &&
               option_value(nullptr, "--output", argc, argv, &i, &value, &o.error)) {
      o.output = value;
    } else if (!as_check && form == "textfile" &&
               option_value(nullptr, "--expect-readers", argc, argv, &i, &value, &o.error)) {
      if (o.error.empty() && !parse_count(value, &o.expected_readers)) {
        o.error = "--expect-readers takes a whole number from 0 to 1000: " + value;
      }
    } else if (!as_check && form == "textfile" &&
               option_value(nullptr, "--expect-reader", argc, argv, &i, &value, &o.error)) {
      o.expected_names.push_back(value);
    } else if (!as_check && form == "json" &&
               option_value(nullptr, "--probe", argc, argv, &i, &value, &o.error)) {
      o.probes.push_back(value);
    } else if (as_check && option_value("-w", "--warning", argc, argv, &i, &value, &o.error)) {
      if (o.error.empty() && !parse_range(value, &o.limits.warning)) o.error = std::string(kRangeError) + value;
    } else if (as_check && option_value("-c", "--critical", argc, argv, &i, &value, &o.error)) {
      if (o.error.empty() && !parse_range(value, &o.limits.critical)) o.error = std::string(kRangeError) + value;
    } else if (as_check && option_value("-r", "--reader", argc, argv, &i, &value, &o.error)) {
      o.limits.readers.push_back(value);
    } else {
      o.error = "unknown argument: " + argument;
    }
  }
  if (form == "textfile" && o.output.empty()) o.output = default_textfile();
  if (o.error.empty() && form == "textfile" && !ends_with(o.output, ".prom")) {
    o.error = "--output must name a .prom file";
  }
  return o;
}

Reading take_reading(const std::string &trevik, double timeout) {
  Reading r;
  r.discover = read_discovery(run_program(trevik, {"--discover"}, timeout, "trevik --discover"));
  r.self_test = read_self_test(run_program(trevik, {"--self-test"}, timeout, "trevik --self-test"));
  return r;
}

// Both commands within `seconds` in all: the self-test has what discovery
// left of it, and is not started when nothing is left.
Reading take_reading_within(const std::string &trevik, double seconds) {
  const double start = monotonic_seconds();
  Reading r;
  r.discover = read_discovery(run_program(trevik, {"--discover"}, seconds, "trevik --discover"));
  const double left = seconds - (monotonic_seconds() - start);
  if (left > 0) {
    r.self_test = read_self_test(run_program(trevik, {"--self-test"}, left, "trevik --self-test"));
  } else {
    r.self_test.run.state = kRunTimedOut;
    r.self_test.run.detail = formatted("trevik --self-test not run within %g s", seconds);
  }
  return r;
}

void report_details(const Reading &r) {
  for (const CommandRun *run : {&r.discover.run, &r.self_test.run}) {
    if (!run->detail.empty()) fprintf(stderr, "trevik-reading: %s\n", run->detail.c_str());
  }
}

int textfile(const Options &o) {
  // Two runs at once (a timer and an operator) take turns; one that cannot
  // have its turn within its own time budget leaves the file to the other.
  intptr_t lock = 0;
  std::string error = lock_beside(o.output, 2 * o.timeout + 30, &lock);
  if (!error.empty()) {
    fprintf(stderr, "trevik-reading: %s\n", error.c_str());
    return kExitNotWritten;
  }
  RunContext context;
  context.trevik = o.trevik;
  context.expected_readers = o.expected_readers;
  context.expected_names = o.expected_names;
  context.started = epoch_seconds();
  const double clock = monotonic_seconds();
  const Reading r = take_reading(o.trevik, o.timeout);
  context.trevik_version = package_version(o.trevik);
  context.seconds = monotonic_seconds() - clock;
  error = replace_file(o.output, prometheus_text(r, context));
  std::string detail = error;
  for (const CommandRun *run : {&r.discover.run, &r.self_test.run}) {
    if (!run->detail.empty()) detail += (detail.empty() ? "" : "; ") + run->detail;
  }
  note_state_change(lock, lane_state(r), detail);
  if (!error.empty()) {
    fprintf(stderr, "trevik-reading: %s\n", error.c_str());
    return kExitNotWritten;
  }
  report_details(r);
  return kExitWritten;
}

int json(const Options &o) {
  RunContext context;
  context.trevik = o.trevik;
  context.started = epoch_seconds();
  const double clock = monotonic_seconds();
  const Reading r = take_reading(o.trevik, o.timeout);
  std::vector<Probe> probes;
  std::vector<std::string> asked;
  for (const std::string &name : o.probes) {
    bool again = false;
    for (const std::string &a : asked) again = again || a == name;
    if (again) continue;  // each reader probed once
    asked.push_back(name);
    bool listed = false;
    for (const std::string &reader : r.discover.readers) listed = listed || reader == name;
    if (!listed) {
      probes.push_back(probe_not_run(name, "not a reader this lane's discovery listed"));
    } else {
      probes.push_back(read_probe(name, run_program(o.trevik, {"--probe", name}, o.timeout, "trevik --probe")));
    }
  }
  context.trevik_version = package_version(o.trevik);
  context.seconds = monotonic_seconds() - clock;
  const std::string text = json_text(r, context, probes, !o.probes.empty());
  fwrite(text.data(), 1, text.size(), stdout);
  return kExitWritten;
}

int check(const Options &o) {
  const double clock = monotonic_seconds();
  const Reading r = take_reading_within(o.trevik, o.timeout);
  const CheckResult result = check_result(r, o.limits, monotonic_seconds() - clock);
  fwrite(result.text.data(), 1, result.text.size(), stdout);
  return result.state;
}

std::string program_name(const char *argv0) {
  std::string name = argv0 == nullptr ? "" : argv0;
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name.size() > 4) {
    std::string suffix = name.substr(name.size() - 4);
    for (char &c : suffix) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (suffix == ".exe") name.resize(name.size() - 4);
  }
  return name;
}

}  // namespace

int reading_main(int argc, char **argv) {
  const bool as_check = argc > 0 && program_name(argv[0]) == "check_trevik";
  std::string form = as_check ? "check" : argc > 1 ? argv[1] : "";
  const int first = as_check ? 1 : 2;
  if (!as_check && (form == "--version" || form == "--help")) {
    fputs(form == "--version" ? "trevik-reading " TREVIK_VERSION "\n" : kUsage, stdout);
    if (form == "--help") fputs(kHelp, stdout);
    return kExitWritten;
  }
  if (form != "textfile" && form != "json" && form != "check") {
    fputs(kUsage, stderr);
    return kExitUsage;
  }
  Options o = parse(argc, argv, first, form);
  if (o.error.empty() && (o.version || o.help)) {
    if (o.version) {
      printf("%s %s\n", as_check ? "check_trevik" : "trevik-reading", TREVIK_VERSION);
    } else {
      fputs(kUsage, stdout);
      fputs(kHelp, stdout);
    }
    return kExitWritten;
  }
  if (!o.error.empty()) {
    if (form == "check") {
      // The plugin guidelines: a usage error is UNKNOWN, said on standard
      // output; the engines show the first line as the status, so it comes first.
      printf("TREVIK UNKNOWN - %s\n", o.error.c_str());
      fputs(kUsage, stdout);
      return kCheckUnknown;
    }
    fprintf(stderr, "trevik-reading: %s\n%s", o.error.c_str(), kUsage);
    return kExitUsage;
  }
  if (o.trevik.empty()) o.trevik = trevik_beside(own_folder());
  if (form == "check") {
    end_children_on_stop(kCheckUnknown);
    return check(o);
  }
  end_children_on_stop(kExitNotWritten);
  return form == "json" ? json(o) : textfile(o);
}

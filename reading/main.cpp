// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// trevik-reading: one reading of a lane, written in the form an engine reads.
//   textfile  the Prometheus text file for node_exporter's or windows_exporter's
//             textfile collector, replaced in one step
//   check     a monitoring-plugins check for Icinga, Nagios, NSClient++
//             (also when the program is started under the name check_trevik)
//   json      one JSON document for programs (Ansible, PowerShell, Intune)
//   task      Task Scheduler's definition of the textfile form every minute
// Runs `trevik --discover` and `trevik --self-test` only, which touch no card;
// `json --probe NAME` alone probes, and only a reader discovery just listed.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "forms.h"
#include "main.h"
#include "options.h"
#include "task.h"
#include "platform.h"
#include "take.h"
#include "text.h"

namespace {

// How long a textfile run waits its turn at the lock: as long as the run
// before it may still take (both its commands at their time-outs), and 30 s.
double lock_wait_seconds(double timeout) { return 2 * timeout + 30; }

// Goes to standard error, apart from the form's own output. A run without a detail prints nothing.
void report_details(const Reading &r) {
  for (const CommandRun *run : {&r.discover.run, &r.self_test.run}) {
    if (!run->detail.empty()) fprintf(stderr, "trevik-reading: %s\n", run->detail.c_str());
  }
}

int textfile(const Options &o) {
  // Two runs at once (a timer and an operator) take turns; one that cannot
  // have its turn within its own time budget leaves the file to the other.
  intptr_t lock = 0;
  std::string error = lock_beside(o.output, lock_wait_seconds(o.timeout), &lock);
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
    // A name given twice is dropped the second time, so the document has one object for each name,
    // in the order first given.
    if (again) continue;  // each reader probed once
    asked.push_back(name);
    bool listed = false;
    for (const std::string &reader : r.discover.readers) listed = listed || reader == name;
    // A probe connects to the card, so it is run only for a name equal to one discovery listed.
    // When discovery gave no readers, every name asked for ends here.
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
  // A trevik that failed does not change the exit code; a caller finds that out from "state" in
  // the document.
  return kExitWritten;
}

int check(const Options &o) {
  const double clock = monotonic_seconds();
  // The engine has its own limit for a check, so the budget covers both commands and not each of
  // them.
  const Reading r = take_reading_within(o.trevik, o.timeout);
  const CheckResult result = check_result(r, o.limits, monotonic_seconds() - clock);
  fwrite(result.text.data(), 1, result.text.size(), stdout);
  // The state's number is the exit code the engine reads.
  return result.state;
}

// The definition runs this program's textfile form with the options as
// they were taken (the defaults written out), so the task does what the
// definition shows on any machine.
int task(const Options &o) {
  TaskAction action;
  action.program = own_program();
  action.arguments = {"textfile", "--output", o.output, "--timeout", formatted("%g", o.timeout),
                      "--expect-readers", formatted("%d", o.expected_readers)};
  for (const std::string &name : o.expected_names) {
    action.arguments.push_back("--expect-reader");
    action.arguments.push_back(name);
  }
  if (!o.trevik.empty()) {
    action.arguments.push_back("--trevik");
    action.arguments.push_back(o.trevik);
  }
  // Both commands at their time-outs, after waiting its turn at the lock:
  // a run that takes longer has hung.
  const double most = lock_wait_seconds(o.timeout) + 2 * o.timeout;
  action.time_limit_seconds = most < 120 ? 120 : static_cast<int>(most + 0.999);
  const std::string xml = task_xml(action);
  if (xml.empty()) {
    fprintf(stderr, "trevik-reading: a task's definition cannot hold control characters or bytes that are not UTF-8\n");
    return kExitUsage;
  }
  if (!holding_folder_exists(o.output)) {
    fprintf(stderr, "trevik-reading: the folder of %s does not exist: the reading could not write its file\n",
            o.output.c_str());
    return kExitNotWritten;
  }
  const std::string error = replace_file(o.task_file, utf16le_file(xml));
  if (!error.empty()) {
    fprintf(stderr, "trevik-reading: %s\n", error.c_str());
    return kExitNotWritten;
  }
  return kExitWritten;
}

// "C:\bin\check_trevik.EXE" gives "check_trevik": both kinds of slash count, and the ending is
// compared without regard to case. The rest of the name keeps its case, so "Check_Trevik" does not
// select the check form.
std::string program_name(const char *argv0) {
  std::string name = argv0 == nullptr ? "" : argv0;
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  // A name that is only ".exe" is left alone and not cut down to nothing.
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
  if (form != "textfile" && form != "task" && form != "json" && form != "check") {
    fputs(kUsage, stderr);
    return kExitUsage;
  }
  Options o = parse_options(argc, argv, first, form);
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
  if (form == "task") return task(o);
  if (o.trevik.empty()) o.trevik = trevik_beside(own_folder());
  if (form == "check") {
    end_children_on_stop(kCheckUnknown);
    return check(o);
  }
  end_children_on_stop(kExitNotWritten);
  return form == "json" ? json(o) : textfile(o);
}

// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// trevik-reading's command line: the forms' options, their usage and help
// texts, and the exit codes the program gives outside a check's states.
#ifndef TREVIK_READING_OPTIONS_H
#define TREVIK_READING_OPTIONS_H

#include <string>
#include <vector>

#include "forms.h"

// Fixes the command line's contract: the exit codes, the usage and help texts, and the Options
// struct that parse_options fills for one form. The caller has already picked the form and passes
// the index of the first argument to parse. Defaults sit in the struct's member initialisers, so
// an option that was not given still leaves a defined value. The texts repeat options and defaults
// as plain words, so a change to a default has to be made in both places.
constexpr int kExitWritten = 0;
// A check gives 1 and 2 the meanings WARNING and CRITICAL, so whoever reads the exit code must
// know which form ran.
constexpr int kExitNotWritten = 1;
constexpr int kExitUsage = 2;
// In seconds. kHelp spells this value out twice, under -t and under --timeout.
constexpr double kDefaultTimeout = 10;

constexpr char kUsage[] =
    "Usage: trevik-reading textfile [--output FILE.prom] [--expect-readers N] [--expect-reader READER]...\n"
    "                               [--timeout SECONDS] [--trevik PATH]\n"
    "       trevik-reading task FILE.xml [--output FILE.prom] [--expect-readers N] [--expect-reader READER]...\n"
    "                               [--timeout SECONDS] [--trevik PATH]\n"
    "       trevik-reading json [--timeout SECONDS] [--trevik PATH] [--probe READER]...\n"
    "       trevik-reading check [-w RANGE] [-c RANGE] [-r READER]... [-t SECONDS[:STATE]] [-T PATH]\n"
    "       check_trevik [-w RANGE] [-c RANGE] [-r READER]... [-t SECONDS[:STATE]] [-T PATH]\n"
    "       trevik-reading --version | --help\n";

// The task form's run limit, worked through: with the default time-out 4 * 10 + 30 = 70 seconds,
// so the two-minute minimum applies; with 30 seconds it is 4 * 30 + 30 = 150.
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
    "  task FILE.xml  Windows Task Scheduler's definition of the scheduled reading,\n"
    "             for schtasks /Create /XML: this program's textfile form with the\n"
    "             options given, every minute as SYSTEM, one run at a time, ended\n"
    "             after four time-outs and 30 seconds (two minutes at least); exit 0\n"
    "             when written, 1 when not (the text file's folder must exist), 2 for\n"
    "             a usage error\n"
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
  // Empty until set; the help text promises the trevik beside this program as the default.
  std::string trevik;
  std::string output;
  std::string task_file;  // the task form's definition to write
  double timeout = kDefaultTimeout;
  std::vector<std::string> probes;
  // Exported as trevik_readers_expected even when the option was not given, so 1 is a real
  // expectation and not a marker for unset.
  int expected_readers = 1;
  // May hold a name twice, since prometheus_text drops repeats itself.
  std::vector<std::string> expected_names;
  CheckLimits limits = default_check_limits();
  bool version = false;
  bool help = false;
  // Look at this before using the other members.
  std::string error;  // a usage error, in words
};

// The options of `form` ("textfile", "task", "json" or "check") from argv[first]
// on; a usage error is in the result's `error`.
Options parse_options(int argc, char **argv, int first, const std::string &form);

#endif

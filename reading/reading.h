// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// One reading of a lane: what `trevik --discover` and `trevik --self-test`
// answered, each run under a time-out, as plain records that the three
// forms (Prometheus text, monitoring-plugins check, JSON) only format.
//
// Neither command touches a card, so a reading never disturbs a payment the
// lane's own application is making. A probe connects to the card and runs
// only for a reader that an operator names on the command line.
//
// trevik's lines and exit codes are read as its manual page gives them, so
// any installed trevik can be read, whatever its version.
#ifndef TREVIK_READING_H
#define TREVIK_READING_H

#include <string>
#include <vector>

// How a run of one command ended.
enum RunState {
  kRunOk,             // answered in time with lines trevik writes
  kRunTimedOut,       // no answer within the time-out: ended with all it started
  kRunMissing,        // no such file
  kRunNotExecutable,  // there, but cannot be run
  kRunKilled,         // ended by a signal (POSIX) or an exception status (Windows)
  kRunFailed,         // ended with output or a code trevik never gives
};
constexpr int kRunStateCount = 6;
const char *run_state_name(RunState state);

struct CommandRun {
  RunState state = kRunOk;
  bool exited = false;  // exit_code holds the process's exit code
  int exit_code = 0;
  std::string output;   // standard output as it came, bytes
  double seconds = 0;   // wall time
  std::string detail;   // a short phrase for people; empty when all went well
};

// What discovery found, when it answered.
enum Outcome {
  kOutcomeNone,  // no answer to read (see the run's state)
  kOutcomeReaders,
  kOutcomeNoReaders,
  kOutcomeServiceUnavailable,
  kOutcomeDiscoveryError,
};
const char *outcome_name(Outcome outcome);  // nullptr for kOutcomeNone

struct Discovery {
  CommandRun run;
  Outcome outcome = kOutcomeNone;
  std::vector<std::string> readers;  // in trevik's order, valid UTF-8
  std::string error_code;            // "0x8010006A"; empty when trevik printed none
};

struct SelfTest {
  CommandRun run;
  bool answered = false;  // passed and failed_group mean something
  bool passed = false;
  int failed_group = 0;   // 1 to 6 when it failed
};

struct Reading {
  Discovery discover;
  SelfTest self_test;
};

// One word for the whole lane: one of kLaneStates, worst first. Every
// engine's view of each (alerts, check, gate) is the suite's table of lane
// states, which has a row for each of these words.
enum LaneState {
  kLaneTrevikMissing,
  kLaneTrevikBroken,
  kLaneTimedOut,
  kLaneTrevikFailed,
  kLaneSelfTestFailed,
  kLaneDiscoveryError,
  kLaneServiceUnavailable,
  kLaneNoReader,
  kLaneReaders,
};
constexpr int kLaneStateCount = 9;
extern const char *const kLaneStates[kLaneStateCount];
const char *lane_state(const Reading &reading);

// trevik's lines: split at line feeds, a carriage return before one dropped
// (trevik on Windows ends its lines with CR LF), every other byte kept: a
// reader name is the bytes trevik printed, which --expect-reader names and
// each form escapes as it must.
std::vector<std::string> output_lines(const std::string &output);

// Turn a finished run into what it says. A run whose output or exit code
// trevik never gives becomes kRunFailed, with a detail.
Discovery read_discovery(const CommandRun &run);
SelfTest read_self_test(const CommandRun &run);

// An explicit probe of one named reader.
struct Probe {
  std::string reader;
  bool probed = false;  // false: not run, `detail` says why
  CommandRun run;
  std::string line;     // its last line
  std::vector<std::pair<std::string, std::string>> fields;  // KEY=VALUE pairs of that line
};
Probe read_probe(const std::string &reader, const CommandRun &run);
Probe probe_not_run(const std::string &reader, const char *why);

#endif

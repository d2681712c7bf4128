// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The forms a reading is written in. Each is a pure function of the
// reading and what is known about the run, so each can be tested and
// fuzzed without running anything.
#ifndef TREVIK_READING_FORMS_H
#define TREVIK_READING_FORMS_H

#include <string>
#include <vector>

#include "reading.h"

// What a form says besides the reading itself.
struct RunContext {
  std::string trevik;          // the trevik that was run, as named
  std::string trevik_version;  // its package's version; empty when not known
  double started = 0;          // when the reading started, seconds since the epoch
  double seconds = 0;          // how long the whole reading took
};

// The Prometheus text exposition format, as node_exporter's and
// windows_exporter's textfile collectors read it: UTF-8, LF line ends, a
// final line feed, no time stamps, each series once.
std::string prometheus_text(const Reading &reading, const RunContext &context);

// One JSON document, pure ASCII (everything else escaped), for programs:
// the Ansible module, PowerShell, Intune's scripts.
std::string json_text(const Reading &reading, const RunContext &context,
                      const std::vector<Probe> &probes, bool probes_asked);

// The monitoring-plugins check.
enum CheckState { kCheckOk = 0, kCheckWarning = 1, kCheckCritical = 2, kCheckUnknown = 3 };
const char *check_state_name(CheckState state);

struct CheckLimits {
  int warning = 1;   // WARNING with fewer readers than this
  int critical = 0;  // CRITICAL with fewer readers than this
  std::vector<std::string> readers;  // each must be present, by its exact name
};

struct CheckResult {
  CheckState state = kCheckUnknown;
  std::string text;  // the status line with performance data, then one line per reader
};
CheckResult check_result(const Reading &reading, const CheckLimits &limits, double seconds);

// The value of a label as the text exposition format escapes it.
std::string label_value(const std::string &text);
// A JSON string literal with its quotes.
std::string json_string(const std::string &text);

#endif

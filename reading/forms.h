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
  // What the lane should have, as its operator set it: at least this many
  // readers, and each of these by name. The alert rules hold a lane to it.
  int expected_readers = 1;
  std::vector<std::string> expected_names;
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

// A threshold as the monitoring plugins' guidelines write one,
// "[@]start:end": start 0 when left out, "~" for no lower bound, no upper
// bound when nothing follows the colon. A value outside start..end (inside,
// with "@") raises the alert.
struct Range {
  bool set = false;  // false: this threshold never alerts
  bool inside = false;
  bool has_start = true;
  double start = 0;
  bool has_end = false;
  double end = 0;
  std::string text;  // as given, for the performance data
};
// Reads `text` into `*range`; false when it is not a range.
bool parse_range(const std::string &text, Range *range);
bool range_alerts(const Range &range, double value);

struct CheckLimits {
  Range warning;   // on the number of readers; none by default
  Range critical;  // "1:" by default: CRITICAL with no reader
  std::vector<std::string> readers;  // each must be present, by its exact name
  CheckState timed_out = kCheckCritical;  // the state when trevik did not answer in time
};
CheckLimits default_check_limits();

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

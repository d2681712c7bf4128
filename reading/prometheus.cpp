// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The Prometheus text file: one family per fact, a family without samples
// left out, so that a fact nobody could read is absent rather than zero.
#include <stdio.h>

#include <set>

#include "forms.h"
#include "text.h"

namespace {

// Turns one Reading and its RunContext into the text an exporter serves. prometheus_text collects
// samples fact by fact and hands each list to family, which writes the HELP and TYPE lines and the
// samples, or nothing for an empty list. Leaving a list empty is therefore how a fact is reported
// as unknown. Label values from outside pass through label, which escapes them, while fixed names
// are written as they are.
struct Sample {
  std::string labels;  // "{name=\"value\",...}" or empty
  std::string value;
};

// The help text is written unescaped, so it must hold no line break or backslash.
void family(std::string &out, const char *name, const char *help,
            const std::vector<Sample> &samples) {
  if (samples.empty()) return;
  out.append("# HELP ").append(name).append(" ").append(help).append("\n# TYPE ").append(name).append(" gauge\n");
  for (const Sample &s : samples) out.append(name).append(s.labels).append(" ").append(s.value).append("\n");
}

// Stray bytes are handled first, so whatever text that step yields still goes through
// label_value's escaping.
std::string label(const char *name, const std::string &value) {
  std::string out(name);
  out.append("=\"").append(label_value(escaped_stray_bytes(value))).push_back('"');
  return out;
}

std::string labels1(const char *name, const std::string &value) {
  return "{" + label(name, value) + "}";
}

std::string number(bool value) { return value ? "1" : "0"; }
std::string number(int value) { return std::to_string(value); }
std::string number(size_t value) { return std::to_string(value); }
// Fixed notation keeps an epoch time whole: 1700000000.5 becomes "1700000000.500000", with no
// exponent. A number that does not fit the buffer gives an empty text, not a cut-off number.
std::string number(double value) {
  char text[64];
  const int n = snprintf(text, sizeof text, "%.6f", value);
  return std::string(text, n > 0 && static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : 0);
}

// In the same order as runs in prometheus_text, which pairs the two by index.
const char *const kCommands[2] = {"discover", "self_test"};

}  // namespace

// One pass over the input, so the backslashes it adds are not escaped again: C:\a becomes C:\\a.
std::string label_value(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string prometheus_text(const Reading &reading, const RunContext &context) {
  const CommandRun *runs[2] = {&reading.discover.run, &reading.self_test.run};
  std::string out;

  std::vector<Sample> states, exit_codes, durations;
  for (int i = 0; i < 2; ++i) {
    // Writes a sample for every state, 1 for the current one and 0 for the rest, so a series does
    // not vanish when the state changes. The cast needs the RunState values to run from 0 without
    // gaps.
    for (int s = 0; s < kRunStateCount; ++s) {
      const auto state = static_cast<RunState>(s);
      // The commands' and states' names need no escaping.
      std::string labels = "{command=\"";
      labels.append(kCommands[i]).append("\",state=\"").append(run_state_name(state)).append("\"}");
      states.push_back({labels, number(runs[i]->state == state)});
    }
    // A run that timed out, was killed or did not start has no exit code, and 0 would look like
    // success.
    if (runs[i]->exited) exit_codes.push_back({labels1("command", kCommands[i]), number(runs[i]->exit_code)});
    durations.push_back({labels1("command", kCommands[i]), number(runs[i]->seconds)});
  }
  family(out, "trevik_command_state",
         "How the last run of a trevik command ended: 1 for its state, 0 for the others "
         "(ok: answered in time; timed_out, missing, not_executable, killed, failed).",
         states);
  family(out, "trevik_command_exit_code",
         "Exit code of the last run of a trevik command, when it exited.", exit_codes);
  family(out, "trevik_command_duration_seconds",
         "Wall time of the last run of a trevik command, in seconds.", durations);

  const Discovery &d = reading.discover;
  // No readers is an answer too, and gives a count of 0. After any outcome other than these two
  // the count is left out.
  const bool answered = d.outcome == kOutcomeReaders || d.outcome == kOutcomeNoReaders;
  std::vector<Sample> available, count, present, error;
  // Any other outcome, such as a discovery error, says nothing certain about the service, so the
  // family is left out.
  if (answered || d.outcome == kOutcomeServiceUnavailable) {
    available.push_back({"", number(d.outcome != kOutcomeServiceUnavailable)});
  }
  // Counts repeats, unlike the series below: for the names A, A, B this is 3, with two
  // trevik_reader_present series.
  if (answered) count.push_back({"", number(d.readers.size())});
  // A name listed twice would make two identical series, and the exporter
  // refuses a file with one: each name once.
  std::set<std::string> seen;
  for (const std::string &name : d.readers) {
    if (seen.insert(name).second) present.push_back({labels1("reader", name), "1"});
  }
  if (d.outcome == kOutcomeDiscoveryError) {
    // The label needs a value even when trevik printed no status.
    error.push_back({labels1("code", d.error_code.empty() ? "none" : d.error_code), "1"});
  }
  family(out, "trevik_pcsc_service_available",
         "Whether the PC/SC service answered trevik --discover (1) or was unavailable (0).",
         available);
  family(out, "trevik_readers", "Number of PC/SC readers trevik --discover found.", count);
  family(out, "trevik_reader_present", "A PC/SC reader trevik --discover found, by its name.",
         present);
  family(out, "trevik_discovery_error_info",
         "trevik --discover failed; code is the PC/SC status it printed, if any.", error);

  std::vector<Sample> expected_count, expected;
  expected_count.push_back({"", number(context.expected_readers)});
  std::set<std::string> named;
  for (const std::string &name : context.expected_names) {
    // Drops repeats for the same reason as above: an option given twice must not make two
    // identical series.
    if (named.insert(name).second) expected.push_back({labels1("reader", name), "1"});
  }
  family(out, "trevik_readers_expected",
         "How many PC/SC readers this lane should have, as its operator set it (--expect-readers).",
         expected_count);
  family(out, "trevik_reader_expected",
         "A PC/SC reader this lane should have, by its name, as its operator set it (--expect-reader).",
         expected);

  std::vector<Sample> passed;
  // A self-test that gave no answer leaves the family out, so 0 means it ran and failed.
  if (reading.self_test.answered) passed.push_back({"", number(reading.self_test.passed)});
  family(out, "trevik_self_test_passed",
         "Whether trevik --self-test passed (1) or failed (0) against the installed library.",
         passed);

  // The facts are in the labels and the value stays 1, so a new version appears as a new series.
  family(out, "trevik_info",
         "The trevik this collector runs: its path, its package's version, the collector's.",
         {{"{" + label("path", context.trevik) + "," +
               label("version", context.trevik_version.empty() ? "unknown" : context.trevik_version) +
               "," + label("collector_version", TREVIK_VERSION) + "}",
           "1"}});
  family(out, "trevik_collector_last_run_timestamp_seconds",
         "When the run that wrote this file started, in seconds since the epoch.",
         {{"", number(context.started)}});
  family(out, "trevik_collector_duration_seconds", "Wall time of the collector's last run, in seconds.",
         {{"", number(context.seconds)}});
  return out;
}

// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The reading as one JSON document. Every character outside printable
// ASCII is escaped, so the document reads the same through any code page:
// Windows PowerShell decodes a program's output with the console's, which
// is seldom UTF-8.
#include "forms.h"
#include "text.h"

namespace {

// The next code point of valid UTF-8 at `s[i]`, advancing `i`.
unsigned next_code_point(const std::string &s, size_t &i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte alone gives the length, so the input must be valid UTF-8: a stray continuation
  // byte would pass for a two-byte lead. json_string therefore runs escaped_stray_bytes first.
  size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  // Keeps the loop below from reading past the end if a sequence is cut short.
  if (i + length > s.size()) length = s.size() - i;
  unsigned cp = length == 1 ? b : length == 2 ? (b & 0x1Fu) : length == 3 ? (b & 0x0Fu) : (b & 0x07u);
  // Each following byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
  for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
  i += length;
  return cp;
}

std::string null_or(const std::string &text) { return text.empty() ? "null" : json_string(text); }

// `value` goes in as it is, so it must already be JSON: a number, null, or text passed through
// json_string.
std::string field(const char *name, const std::string &value) {
  return json_string(name) + ": " + value;
}

// Returns members without braces, so that callers can add their own to the same object. The exit
// code is null unless the program exited by itself, so a killed run does not show a number.
std::string run_fields(const CommandRun &run) {
  return field("state", json_string(run_state_name(run.state))) + ", " +
         field("exit_code", run.exited ? formatted("%d", run.exit_code) : "null") + ", " +
         field("seconds", formatted("%.6f", run.seconds)) + ", " +
         field("detail", json_string(run.detail));
}

std::string string_list(const std::vector<std::string> &items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + json_string(items[i]);
  return out + "]";
}

std::string probe_object(const Probe &p) {
  std::string out = "{" + field("reader", json_string(p.reader)) + ", ";
  if (!p.probed) {
    // A reader not probed has no run to time and no line to split, so "seconds" and "fields" are
    // left out; the other members keep their names.
    return out + field("state", json_string("not_probed")) + ", " + field("exit_code", "null") +
           ", " + field("line", json_string("")) + ", " + field("detail", json_string(p.run.detail)) + "}";
  }
  out += run_fields(p.run) + ", " + field("line", json_string(p.line)) + ", \"fields\": {";
  for (size_t i = 0; i < p.fields.size(); ++i) {
    // Values are written as strings even when they look like numbers, so nothing in trevik's line
    // is reinterpreted.
    out += (i ? ", " : "") + field(p.fields[i].first.c_str(), json_string(p.fields[i].second));
  }
  return out + "}}";
}

}  // namespace

std::string json_string(const std::string &text) {
  const std::string valid = escaped_stray_bytes(text);
  std::string out = "\"";
  size_t i = 0;
  while (i < valid.size()) {
    const unsigned cp = next_code_point(valid, i);
    if (cp == '"') {
      out += "\\\"";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp >= 0x20 && cp < 0x7F) {
      out += static_cast<char>(cp);
    } else if (cp < 0x10000) {
      out += formatted("\\u%04x", cp);
    } else {  // a surrogate pair
      const unsigned v = cp - 0x10000;
      out += formatted("\\u%04x\\u%04x", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
    }
  }
  return out + "\"";
}

std::string json_text(const Reading &reading, const RunContext &context,
                      const std::vector<Probe> &probes, bool probes_asked) {
  const Discovery &d = reading.discover;
  const SelfTest &t = reading.self_test;
  const char *outcome = outcome_name(d.outcome);
  std::string out = "{";
  out += field("state", json_string(lane_state(reading))) + ",\n ";
  out += field("version", null_or(context.trevik_version)) + ",\n ";
  out += field("trevik", json_string(context.trevik)) + ",\n ";
  out += field("reading_version", json_string(TREVIK_VERSION)) + ",\n ";
  out += field("started", formatted("%.6f", context.started)) + ",\n ";
  out += field("seconds", formatted("%.6f", context.seconds)) + ",\n ";
  out += "\"discover\": {" + run_fields(d.run) + ", " +
         field("outcome", outcome ? json_string(outcome) : "null") + ", " +
         field("readers", string_list(d.readers)) + ", " + field("error_code", null_or(d.error_code)) +
         "},\n ";
  // Three-valued: "passed" is null when the self-test gave no answer, and "failed_group" is a
  // number only after an answered failure.
  out += "\"self_test\": {" + run_fields(t.run) + ", " +
         field("passed", t.answered ? (t.passed ? "true" : "false") : "null") + ", " +
         field("failed_group", t.answered && !t.passed ? formatted("%d", t.failed_group) : "null") +
         "},\n ";
  // The same list as in "discover", repeated at the top level.
  out += field("readers", string_list(d.readers));
  // The key is absent when no probe was asked for, which tells that apart from probes that were
  // asked for and not run.
  if (probes_asked) {
    out += ",\n \"probes\": [";
    for (size_t i = 0; i < probes.size(); ++i) out += (i ? ",\n  " : "\n  ") + probe_object(probes[i]);
    out += "]";
  }
  return out + "}\n";
}

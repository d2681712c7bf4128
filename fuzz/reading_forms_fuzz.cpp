// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Whatever a program named trevik prints and exits with, the reading made of
// it and every form written from it stay well-formed: valid UTF-8 (as glibc's
// iconv judges it), a reader name the bytes trevik printed, the
// Prometheus text line by line a comment or a trevik_ sample ending in a
// line feed, JSON in printable ASCII, the check's first line its status.
// Input: two bytes of exit codes, then the discovery's output and the
// self-test's output, split at the first NUL.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "forms.h"
#include "fuzz_check.h"
#include "reading.h"
#include "text.h"
#include "utf8_judge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const std::string rest(reinterpret_cast<const char *>(data) + 2, size - 2);
  const size_t split = rest.find('\0');
  CommandRun discover, self_test;
  discover.exited = self_test.exited = true;
  discover.exit_code = data[0] % 8;
  self_test.exit_code = data[1] % 8;
  discover.output = rest.substr(0, split);
  self_test.output = split == std::string::npos ? std::string() : rest.substr(split + 1);

  Reading r;
  r.discover = read_discovery(discover);
  r.self_test = read_self_test(self_test);
  for (const std::string &name : r.discover.readers) {
    FUZZ_CHECK(discover.output.find("Reader: " + name + " | ") != std::string::npos);
  }
  FUZZ_CHECK(r.discover.run.state == kRunOk || r.discover.run.state == kRunFailed);
  FUZZ_CHECK((r.discover.outcome == kOutcomeNone) == (r.discover.run.state == kRunFailed));

  RunContext context;
  context.trevik = discover.output.substr(0, 40);  // a path may hold any bytes
  const std::string prom = prometheus_text(r, context);
  FUZZ_CHECK(iconv_says_utf8(prom));
  FUZZ_CHECK(!prom.empty() && prom.back() == '\n');
  for (const std::string &line : output_lines(prom)) {
    FUZZ_CHECK(starts_with(line, "# HELP ") || starts_with(line, "# TYPE ") || starts_with(line, "trevik_"));
  }

  const std::string json = json_text(r, context, {}, false);
  for (const char c : json) FUZZ_CHECK(c == '\n' || (c >= 0x20 && c < 0x7F));

  const CheckResult check = check_result(r, default_check_limits(), 0.5);
  FUZZ_CHECK(starts_with(check.text, std::string("TREVIK ") + check_state_name(check.state) + " - "));
  FUZZ_CHECK(check.text.find('\n') > check.text.find(" | "));
  FUZZ_CHECK(iconv_says_utf8(check.text));
  return 0;
}

// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Argument dispatch and the transition command.
#include <stdio.h>

#include "commands.h"
#include "messages.h"

namespace {

// Exact comparison, code unit by code unit, up to and including the NUL:
// no case folding, no prefixes, no "--option=value" forms.
bool is_option(const ca_wchar *arg, const char *option) {
  for (size_t i = 0;; ++i) {
    const unsigned char want = static_cast<unsigned char>(option[i]);
    if (static_cast<uint32_t>(arg[i]) != want) return false;
    if (want == 0) return true;
  }
}

// STATE and EVENT are one character from '0' to '4'; -1 for anything else.
int32_t single_digit_code(const ca_wchar *arg) {
  const uint32_t first = static_cast<uint32_t>(arg[0]);
  if (first < '0' || first > '4' || arg[1] != 0) return -1;
  return static_cast<int32_t>(first - '0');
}

int usage(void) {
  fputs(kUsageLine, stdout);
  return kExitFailure;
}

}  // namespace

int transition_command(const ca_wchar *state, const ca_wchar *event) {
  const int32_t state_code = single_digit_code(state);
  const int32_t event_code = single_digit_code(event);
  if (state_code < 0 || event_code < 0) return kExitFailure;
  const int32_t next = CA_Transition(state_code, event_code);
  printf(TREVIK_TRANSITION_FORMAT, static_cast<int>(next));
  return next < 0 ? kExitFailure : kExitOk;
}

int run_command_line(int argc, const ca_wchar *const *argv) {
  switch (argc) {
    case 2:
      if (is_option(argv[1], "--self-test")) return self_test_command();
      if (is_option(argv[1], "--discover")) return discover_command();
      return usage();
    case 3:
      if (is_option(argv[1], "--probe")) return probe_command(argv[2]);
      return usage();
    case 4:
      if (is_option(argv[1], "--transition")) return transition_command(argv[2], argv[3]);
      return usage();
    default:
      return usage();
  }
}

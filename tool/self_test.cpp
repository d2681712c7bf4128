// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The self-test: checks the linked solvane against the rules it must follow.
// The expected values are written out here on purpose, independently of the
// library, so that a faulty build cannot vouch for itself.
#include <stdio.h>

#include "commands.h"
#include "messages.h"

namespace {

constexpr int32_t kExpectedNext[5][5] = {
    {2, 3, 1, 0, 4},
    {1, 1, 1, 2, 1},
    {2, 2, 2, 2, 2},
    {3, 3, 3, 3, 3},
    {4, 4, 4, 4, 4},
};

struct AmountCheck {
  int64_t amount;
  bool accepted;
};

constexpr AmountCheck kAmountChecks[] = {
    {0, false}, {-1, false}, {100000000, false}, {1, true}, {99999999, true},
};

bool abi_version_matches(void) { return CA_ABIVersion() == 1; }

bool transitions_match(void) {
  for (int32_t state = 0; state < 5; ++state) {
    for (int32_t event = 0; event < 5; ++event) {
      if (CA_Transition(state, event) != kExpectedNext[state][event]) return false;
    }
  }
  return true;
}

bool out_of_range_codes_refused(void) {
  return CA_Transition(-1, 0) == -1 && CA_Transition(0, 5) == -1;
}

bool amount_boundaries_hold(void) {
  for (const AmountCheck &check : kAmountChecks) {
    if ((CA_ValidateAmount(check.amount) != 0) != check.accepted) return false;
  }
  return true;
}

// Both reader calls are refused by the library's guards before any PC/SC
// context is opened, so the self-test never needs a reader or the service.
bool list_guard_holds(void) {
  return CA_ListReaders(nullptr, nullptr) == CA_SCARD_E_INVALID_PARAMETER;
}

bool probe_guard_holds(void) {
  uint32_t protocol = 0;
  return CA_ProbeReader(nullptr, &protocol) == CA_SCARD_E_INVALID_PARAMETER;
}

}  // namespace

// The groups run in this order; the first that fails names the exit code.
int self_test_command(void) {
  if (!abi_version_matches()) return 1;
  if (!transitions_match()) return 2;
  if (!out_of_range_codes_refused()) return 3;
  if (!amount_boundaries_hold()) return 4;
  if (!list_guard_holds()) return 5;
  if (!probe_guard_holds()) return 6;
  fputs(kSelfTestPassLine, stdout);
  return kExitOk;
}

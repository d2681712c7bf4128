// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// A stand-in solvane that is wrong in chosen ways, for proving that trevik's
// self-test catches each fault. Built several times, each with its own FAULT_
// macros, under the real library's file name and SONAME, into a folder of its
// own; never installed.
//
// OMIT_<export> leaves that export out altogether, as a mismatched or
// damaged library would.
//
// TRAP_AFTER_GROUP=N makes every function that only later self-test groups
// call abort the process, so a test sees any call made after group N failed.
// Groups: 1 CA_ABIVersion, 2-3 CA_Transition, 4 CA_ValidateAmount,
// 5 CA_ListReaders, 6 CA_ProbeReader.
#include <stdio.h>
#include <stdlib.h>

#include "solvane.h"

#ifndef TRAP_AFTER_GROUP
#define TRAP_AFTER_GROUP 6
#endif

namespace {

// RUNTIME_FAULT: one build whose single wrong answer is chosen when it runs,
// from SOLVANE_FAULT: "transition S E" (the answer for that pair is wrong)
// or "amount N" (the answer for exactly that amount is flipped). This gives
// every single check of the self-test a library that only it can catch.
struct RuntimeFault {
  char kind = 0;  // 't', 'a' or none
  long long first = 0, second = 0;
  int group = 6;  // the self-test group whose check sees it
};

RuntimeFault runtime_fault() {
  RuntimeFault f;
#ifdef RUNTIME_FAULT
  const char *chosen = getenv("SOLVANE_FAULT");
  if (chosen == nullptr) return f;
  if (sscanf(chosen, "transition %lld %lld", &f.first, &f.second) == 2) {
    f.kind = 't';
    const bool in_table = f.first >= 0 && f.first <= 4 && f.second >= 0 && f.second <= 4;
    f.group = in_table ? 2 : 3;
  } else if (sscanf(chosen, "amount %lld", &f.first) == 1) {
    f.kind = 'a';
    f.group = 4;
  }
#endif
  return f;
}

void trap_if_after(int first_group_using_it) {
  if (first_group_using_it > TRAP_AFTER_GROUP) abort();
  if (first_group_using_it > runtime_fault().group) abort();
}

int32_t wrong_next_state(int32_t right) { return right < 0 ? 0 : (right + 1) % 5; }

}  // namespace

#ifndef OMIT_CA_ABIVersion
extern "C" int32_t SOLVANE_CALL CA_ABIVersion(void) {
#ifdef FAULT_VERSION_2
  return 2;
#else
  return 1;
#endif
}
#endif

#ifndef OMIT_CA_Transition
namespace {
int32_t next_state(int32_t state, int32_t event) {
  if (state < 0 || state > 4) return -1;
#ifdef FAULT_EVENT_5_ACCEPTED
  if (event < 0 || event > 5) return -1;
  if (event == 5) return state;
#else
  if (event < 0 || event > 4) return -1;
#endif
  static const int32_t kFromStart[5] = {2, 3, 1, 0, 4};
  if (state == 0) return kFromStart[event];
#ifdef FAULT_STATE_1_EVENT_3_STAYS
  if (state == 1) return 1;
#else
  if (state == 1) return event == 3 ? 2 : 1;
#endif
  return state;
}
}  // namespace

extern "C" int32_t SOLVANE_CALL CA_Transition(int32_t state, int32_t event) {
  trap_if_after(2);
  const int32_t right = next_state(state, event);
  const RuntimeFault f = runtime_fault();
  if (f.kind == 't' && f.first == state && f.second == event) return wrong_next_state(right);
  return right;
}
#endif

#ifndef OMIT_CA_ValidateAmount
extern "C" int32_t SOLVANE_CALL CA_ValidateAmount(int64_t amount) {
  trap_if_after(4);
  const RuntimeFault f = runtime_fault();
  if (f.kind == 'a' && f.first == amount) return amount >= 1 && amount <= 99999999 ? 0 : 1;
#if defined(FAULT_ACCEPTS_100000000)
  return amount >= 1 && amount <= 100000000 ? 1 : 0;
#elif defined(FAULT_REJECTS_99999999)
  return amount >= 1 && amount < 99999999 ? 1 : 0;
#else
  return amount >= 1 && amount <= 99999999 ? 1 : 0;
#endif
}
#endif

#ifndef OMIT_CA_ListReaders
extern "C" ca_status SOLVANE_CALL CA_ListReaders(ca_wchar *readers, uint32_t *count) {
  trap_if_after(5);
  (void)readers;
#ifdef FAULT_LIST_GUARD
  (void)count;
  return CA_SCARD_E_NO_SERVICE;  // as if it had asked the platform
#else
  return count == nullptr ? CA_SCARD_E_INVALID_PARAMETER : CA_SCARD_E_NO_SERVICE;
#endif
}
#endif

#ifndef OMIT_CA_ProbeReader
extern "C" ca_status SOLVANE_CALL CA_ProbeReader(const ca_wchar *reader, uint32_t *protocol) {
  trap_if_after(6);
#ifdef FAULT_PROBE_GUARD
  (void)reader;
  (void)protocol;
  return CA_SCARD_S_SUCCESS;
#else
  if (reader == nullptr || reader[0] == 0 || protocol == nullptr) {
    return CA_SCARD_E_INVALID_PARAMETER;
  }
  *protocol = 0;
  return CA_SCARD_E_NO_SERVICE;
#endif
}
#endif

// A stand-in solvane that is wrong in chosen ways, for proving that trevik's
// self-test catches each fault. Built several times, each with its own FAULT_
// macros, under the real library's file name and SONAME, into a folder of its
// own; never installed.
//
// TRAP_AFTER_GROUP=N makes every function that only later self-test groups
// call abort the process, so a test sees any call made after group N failed.
// Groups: 1 CA_ABIVersion, 2-3 CA_Transition, 4 CA_ValidateAmount,
// 5 CA_ListReaders, 6 CA_ProbeReader.
#include <stdlib.h>

#include "solvane.h"

#ifndef TRAP_AFTER_GROUP
#define TRAP_AFTER_GROUP 6
#endif

namespace {
void trap_if_after(int first_group_using_it) {
  if (first_group_using_it > TRAP_AFTER_GROUP) abort();
}
}  // namespace

extern "C" int32_t CA_ABIVersion(void) {
#ifdef FAULT_VERSION_2
  return 2;
#else
  return 1;
#endif
}

extern "C" int32_t CA_Transition(int32_t state, int32_t event) {
  trap_if_after(2);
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

extern "C" int32_t CA_ValidateAmount(int64_t amount) {
  trap_if_after(4);
#if defined(FAULT_ACCEPTS_100000000)
  return amount >= 1 && amount <= 100000000 ? 1 : 0;
#elif defined(FAULT_REJECTS_99999999)
  return amount >= 1 && amount < 99999999 ? 1 : 0;
#else
  return amount >= 1 && amount <= 99999999 ? 1 : 0;
#endif
}

extern "C" ca_status CA_ListReaders(ca_wchar *readers, uint32_t *count) {
  trap_if_after(5);
  (void)readers;
#ifdef FAULT_LIST_GUARD
  (void)count;
  return CA_SCARD_E_NO_SERVICE;  // as if it had asked the platform
#else
  return count == nullptr ? CA_SCARD_E_INVALID_PARAMETER : CA_SCARD_E_NO_SERVICE;
#endif
}

extern "C" ca_status CA_ProbeReader(const ca_wchar *reader, uint32_t *protocol) {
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

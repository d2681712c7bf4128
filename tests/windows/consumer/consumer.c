/* SPDX-FileCopyrightText: 2026 the trevik authors */
/* SPDX-License-Identifier: MIT */
/* A Windows program of an integrator's own, built against the release
 * archive: by MSVC-style tools without any C runtime (so no Windows SDK is
 * needed to build it), or by mingw-w64. Its exit code is 0 when every answer
 * is right, else the number of the first wrong one. */
#include <solvane.h>

static unsigned consumer_checks(void) {
  uint32_t protocol = 7;
  if (CA_ABIVersion() != 1) return 1;
  if (CA_Transition(0, 2) != 1) return 2;
  if (CA_Transition(5, 0) != -1) return 3;
  if (CA_ValidateAmount(99999999) != 1) return 4;
  if (CA_ValidateAmount(4294967297LL) != 0) return 5; /* 2^32 + 1: all 64 bits count */
  if (CA_ListReaders(0, 0) != CA_SCARD_E_INVALID_PARAMETER) return 6;
  if (CA_ProbeReader(0, &protocol) != CA_SCARD_E_INVALID_PARAMETER || protocol != 7) return 7;
  return 0;
}

#if defined(CONSUMER_NO_CRT)
__declspec(dllimport) void __stdcall ExitProcess(unsigned exit_code);
/* Without a C runtime the exit code must go through ExitProcess: returning
 * from the entry point does not make it the process's exit code. */
void __stdcall consumer_entry(void) { ExitProcess(consumer_checks()); }
#else
int main(void) { return (int)consumer_checks(); }
#endif

// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Preloaded into trevik to stop the PC/SC daemon at one exact moment:
//   TREVIK_FAULT=between_list_calls  after the first CA_ListReaders returns
//   TREVIK_FAULT=before_connect      just before solvane's SCardConnect
//   TREVIK_FAULT=before_disconnect   just before solvane's SCardDisconnect
// TREVIK_FAULT_PID names the daemon. The shim sends it SIGTERM and waits
// until it is gone, then lets the real call go ahead. Test-only.
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <winscard.h>

#include "solvane.h"

namespace {

bool fault_is(const char *name) {
  const char *f = getenv("TREVIK_FAULT");
  return f != nullptr && strcmp(f, name) == 0;
}

// Gone: no such process, or a zombie waiting for the test to reap it.
bool gone(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE *f = fopen(path, "r");
  if (f == nullptr) return true;
  char state = '?';
  const int n = fscanf(f, "%*d (%*[^)]) %c", &state);
  fclose(f);
  return n == 1 && (state == 'Z' || state == 'X');
}

void stop_daemon_now() {
  const char *p = getenv("TREVIK_FAULT_PID");
  if (p == nullptr) return;
  const pid_t pid = static_cast<pid_t>(atoi(p));
  kill(pid, SIGTERM);
  // However long a loaded machine takes: the fault is the daemon gone.
  while (!gone(pid)) usleep(10 * 1000);
}

template <typename F>
F real(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) ca_status CA_ListReaders(ca_wchar *readers,
                                                                        uint32_t *count) {
  static int calls = 0;
  const ca_status status =
      real<ca_status (*)(ca_wchar *, uint32_t *)>("CA_ListReaders")(readers, count);
  if (++calls == 1 && fault_is("between_list_calls")) stop_daemon_now();
  return status;
}

extern "C" __attribute__((visibility("default"))) LONG SCardConnect(
    SCARDCONTEXT context, LPCSTR reader, DWORD share, DWORD preferred, LPSCARDHANDLE card,
    LPDWORD active) {
  if (fault_is("before_connect")) stop_daemon_now();
  return real<LONG (*)(SCARDCONTEXT, LPCSTR, DWORD, DWORD, LPSCARDHANDLE, LPDWORD)>(
      "SCardConnect")(context, reader, share, preferred, card, active);
}

extern "C" __attribute__((visibility("default"))) LONG SCardDisconnect(SCARDHANDLE card,
                                                                    DWORD disposition) {
  if (fault_is("before_disconnect")) stop_daemon_now();
  return real<LONG (*)(SCARDHANDLE, DWORD)>("SCardDisconnect")(card, disposition);
}

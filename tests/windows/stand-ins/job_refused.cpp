// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The Job object refusing the program, as Windows before 8 refuses a process
// already in a job and a job that forbids it: for a trevik-reading.exe built
// with this in place of its own job_windows.cpp.
#include "job_windows.h"

bool put_in_job(HANDLE, HANDLE) {
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

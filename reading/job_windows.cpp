// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Putting a started program into the reading's Job object. Where Windows
// refuses (before Windows 8 a process already in a job, as Task Scheduler's
// tasks are, cannot join another; a job may forbid it), the caller ends the
// program's process tree itself at the time-out.
#include "job_windows.h"

bool put_in_job(HANDLE job, HANDLE process) { return AssignProcessToJobObject(job, process) != FALSE; }

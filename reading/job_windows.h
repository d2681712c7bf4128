// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The Job object's one call that Windows may refuse, in a file of its own.
#ifndef TREVIK_READING_JOB_WINDOWS_H
#define TREVIK_READING_JOB_WINDOWS_H

#include <windows.h>

// Whether `process` (started suspended) is now in `job`.
bool put_in_job(HANDLE job, HANDLE process);

#endif

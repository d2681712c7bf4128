// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Windows entry: the C runtime hands over the arguments as UTF-16, split by
// the platform's standard rules and without wildcard expansion.
#include "commands.h"

int wmain(int argc, wchar_t **argv) { return run_command_line(argc, argv); }

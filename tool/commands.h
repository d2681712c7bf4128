// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// trevik's commands. Each returns the process exit code.
#ifndef TREVIK_COMMANDS_H
#define TREVIK_COMMANDS_H

#include "solvane.h"

// Exit codes shared by all commands; the self-test adds 1..6 for its groups.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 2;

// Selects and runs one command from the UTF-16 argument list (argv[0] is the
// program's name and is never looked at); writes the usage line when the
// arguments select none.
int run_command_line(int argc, const ca_wchar *const *argv);

int transition_command(const ca_wchar *state, const ca_wchar *event);
int probe_command(const ca_wchar *reader);
int discover_command(void);
int self_test_command(void);

#endif

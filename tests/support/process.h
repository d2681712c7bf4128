// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Running trevik and the helpers of the suite as real processes.
#ifndef TREVIK_TESTS_PROCESS_H
#define TREVIK_TESTS_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct ProcessResult {
  std::string out;
  std::string err;
  int exit_code = -1;  // -1 when the process did not exit normally
  int signal = 0;      // the signal that ended it, if any
};

// Runs argv[0] (a path) with the arguments, standard input from /dev/null,
// the current environment plus `extra_env` ("NAME=value"), and collects both
// output streams in full.
ProcessResult run_process(const std::vector<std::string> &argv,
                          const std::vector<std::string> &extra_env = {});

// The same, with standard output a pipe whose reading end is already closed,
// as for a reader that went away (`trevik ... | true`). `out` stays empty.
ProcessResult run_with_closed_stdout(const std::vector<std::string> &argv,
                                     const std::vector<std::string> &extra_env = {});

// Starts argv[0] in the background with its output sent to `log_path`
// (or /dev/null when empty). The child is killed if this process dies.
pid_t start_background(const std::vector<std::string> &argv, const std::string &log_path = "");

// Sends SIGTERM, waits up to `grace_ms`, then SIGKILL; reaps the child.
void stop_background(pid_t pid, int grace_ms = 2000);

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string &path);

// A fresh empty directory under /tmp.
std::string make_temp_dir(const char *tag);

// Removes a directory tree made by make_temp_dir.
void remove_tree(const std::string &path);

// How long the suite waits for what a test waits for (the service, a card,
// a process's turn). Only a fault, never a slow or loaded machine, should
// reach it: a daemon that starts in 0.1 s here has taken several seconds on
// a machine shared with other work.
constexpr std::chrono::seconds kReadyWithin{120};

// Calls `ready` every `every` until it answers true, for up to kReadyWithin.
bool poll_until(const std::function<bool()> &ready, std::chrono::milliseconds every);

#endif

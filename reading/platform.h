// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// What the reading needs of the operating system, per platform:
// platform_posix.cpp; on Windows process_, files_, eventlog_ and
// clock_windows.cpp. Paths and texts are UTF-8.
#ifndef TREVIK_READING_PLATFORM_H
#define TREVIK_READING_PLATFORM_H

#include <stdint.h>

#include <string>
#include <vector>

#include "reading.h"

// Runs `program` with `arguments`, standard input and error on the null
// device, and collects its standard output. After `timeout` seconds it ends
// the program and everything the program started (its process group; its
// Job object on Windows). `label` names the command in the run's detail
// ("trevik --discover").
CommandRun run_program(const std::string &program, const std::vector<std::string> &arguments,
                       double timeout, const std::string &label);

// When the process is asked to stop (SIGTERM, SIGINT, Ctrl+C) while a
// program runs, that program and all it started are ended first, then the
// process exits with `exit_code`: a check that the engine gives up on must
// not leave trevik behind.
void end_children_on_stop(int exit_code);

// Replaces the file at `path` with `text` in one step, through a temporary
// file in the same folder whose name does not end in ".prom". Readers see
// the old file whole or the new file whole. Returns what went wrong, or an
// empty text.
std::string replace_file(const std::string &path, const std::string &text);

// Takes turns with other runs writing the same file: waits for the lock
// beside `path` until `wait_seconds` have passed. Returns what went wrong,
// or an empty text; on success `*lock` is held until the process ends.
std::string lock_beside(const std::string &path, double wait_seconds, intptr_t *lock);

// Tells the system's event log when the lane's state changed since the
// last run that held `lock` (which remembers it): once per change, never
// per run. Windows: the Application log, source "trevik"; elsewhere
// nothing (the text file's own series tell the monitoring engine).
void note_state_change(intptr_t lock, const std::string &state, const std::string &detail);

// Where the exporter of this platform reads text files by default.
std::string default_textfile();

// This program's own file, resolved through links, and its folder.
std::string own_program();
std::string own_folder();
// Whether the folder that holds (or would hold) the file at `path` exists.
bool holding_folder_exists(const std::string &path);
// The trevik beside this program.
std::string trevik_beside(const std::string &folder);

// The version of the installed trevik package when `trevik` is the one the
// package installs; empty when that cannot be told.
std::string package_version(const std::string &trevik);

double monotonic_seconds();
double epoch_seconds();

#endif

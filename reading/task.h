// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The scheduled reading as Windows' Task Scheduler takes it: one task
// definition, which the installer and Register-TrevikReading.ps1 both
// register with schtasks /Create /XML.
#ifndef TREVIK_READING_TASK_H
#define TREVIK_READING_TASK_H

#include <string>
#include <vector>

// What the task runs: `program` with `arguments`, every minute as SYSTEM,
// one run at a time, ended after `time_limit_seconds`.
struct TaskAction {
  std::string program;
  std::vector<std::string> arguments;
  int time_limit_seconds = 120;
};

// The definition in Task Scheduler's XML (schema 1.2), as UTF-8 text.
// Empty when a program or argument holds what the XML cannot (a control
// character other than tab, or bytes that are not UTF-8).
std::string task_xml(const TaskAction &action);

// `utf8` as the bytes of a UTF-16LE file with its byte-order mark, which
// schtasks reads whatever the system's code page.
std::string utf16le_file(const std::string &utf8);

#endif

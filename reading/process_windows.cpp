// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Running trevik on Windows. It runs in a Job object that ends
// it and everything it started at the time-out, and also when this process
// ends first: the job is closed with it (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE),
// so an engine that gives up on a check leaves nothing behind. Where the
// job cannot hold it (job_windows.cpp), its process tree is ended at the
// time-out instead.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <stdio.h>

#include <algorithm>
#include <vector>

#include "job_windows.h"
#include "platform.h"
#include "text.h"
#include "text_windows.h"

namespace {

constexpr size_t kMostOutput = 1 << 20;

void drain(HANDLE pipe, std::string *output) {
  char buffer[4096];
  DWORD available = 0;
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    DWORD n = 0;
    if (!ReadFile(pipe, buffer, available < sizeof buffer ? available : sizeof buffer, &n, nullptr) || n == 0) {
      return;
    }
    if (output->size() < kMostOutput) output->append(buffer, n);
  }
}

// When a process started: 0 when it cannot be asked.
unsigned long long started_at(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Ends `root` and every process it started, and theirs, as far as one
// snapshot of the processes shows them: those whose parent is in the tree
// and that started after the root (an older process holding a reused
// parent id is not the root's). The tree is read before anything is ended.
void end_process_tree(HANDLE root, DWORD root_id) {
  std::vector<DWORD> tree = {root_id};
  const unsigned long long root_start = started_at(root);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot != INVALID_HANDLE_VALUE) {
    std::vector<PROCESSENTRY32W> all;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
      all.push_back(entry);
    }
    CloseHandle(snapshot);
    for (size_t i = 0; i < tree.size(); ++i) {
      for (const PROCESSENTRY32W &p : all) {
        if (p.th32ParentProcessID != tree[i] || std::find(tree.begin(), tree.end(), p.th32ProcessID) != tree.end()) {
          continue;
        }
        HANDLE child = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, p.th32ProcessID);
        if (child == nullptr) continue;
        if (started_at(child) >= root_start) tree.push_back(p.th32ProcessID);
        CloseHandle(child);
      }
    }
  }
  TerminateProcess(root, 1);
  for (size_t i = 1; i < tree.size(); ++i) {
    HANDLE p = OpenProcess(PROCESS_TERMINATE, FALSE, tree[i]);
    if (p == nullptr) continue;
    TerminateProcess(p, 1);
    CloseHandle(p);
  }
}

HANDLE null_device(DWORD access) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
}

}  // namespace


CommandRun run_program(const std::string &program, const std::vector<std::string> &arguments,
                       double timeout, const std::string &label) {
  CommandRun run;
  const double start = monotonic_seconds();
  const std::wstring application = wide(program);
  std::string quoted = command_line_argument(program);
  for (const std::string &a : arguments) quoted += " " + command_line_argument(a);
  std::wstring line = wide(quoted);

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  CreatePipe(&read_end, &write_end, &inherit, 65536);
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE in = null_device(GENERIC_READ), err = null_device(GENERIC_WRITE);
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = write_end;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  // Suspended until it is in the job, so nothing it starts escapes it.
  const BOOL started = CreateProcessW(application.c_str(), &line[0], nullptr, nullptr, TRUE,
                                      CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  const DWORD start_error = GetLastError();
  CloseHandle(write_end);
  CloseHandle(in);
  CloseHandle(err);
  if (!started) {
    const bool missing = start_error == ERROR_FILE_NOT_FOUND || start_error == ERROR_PATH_NOT_FOUND;
    run.state = missing ? kRunMissing : kRunNotExecutable;
    run.detail = missing ? formatted("%s not found", program.c_str())
                         : formatted("%s cannot be run: %s", program.c_str(), error_text(start_error).c_str());
    CloseHandle(read_end);
    CloseHandle(job);
    run.seconds = monotonic_seconds() - start;
    return run;
  }
  const bool in_job = put_in_job(job, process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);

  bool ended = false;
  DWORD pause = 1;
  while (!ended) {
    drain(read_end, &run.output);
    const double left = timeout - (monotonic_seconds() - start);
    if (left <= 0) break;
    const DWORD wait = static_cast<DWORD>(left * 1000) + 1;
    ended = WaitForSingleObject(process.hProcess, wait < pause ? wait : pause) == WAIT_OBJECT_0;
    if (pause < 16) pause *= 2;
  }
  if (ended) {
    drain(read_end, &run.output);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    if (code >= 0xC0000000u) {  // an exception status: the process did not exit on its own
      run.state = kRunKilled;
      run.detail = formatted("%s ended with status 0x%08lX", label.c_str(), code);
      run.output.clear();
    } else {
      run.exited = true;
      run.exit_code = static_cast<int>(code);
    }
  } else {
    if (in_job) {
      TerminateJobObject(job, 1);
    } else {
      end_process_tree(process.hProcess, process.dwProcessId);
    }
    WaitForSingleObject(process.hProcess, 5000);
    run.state = kRunTimedOut;
    run.detail = formatted("%s did not answer within %g s", label.c_str(), timeout);
    run.output.clear();
  }
  CloseHandle(process.hProcess);
  CloseHandle(read_end);
  CloseHandle(job);  // ends whatever trevik started and left running
  run.seconds = monotonic_seconds() - start;
  return run;
}

void end_children_on_stop(int) {
  // Nothing to do: each program runs in a job that closes with this process.
}

// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The reading's files on Windows: the text file replaced whole, the lock
// beside it, and where the files and trevik are.
#include <windows.h>

#include "platform.h"
#include "text.h"
#include "text_windows.h"

namespace {

// windows_exporter may hold the old file open, without sharing delete,
// while it reads it: the replace is tried again for this long.
constexpr double kReplaceSeconds = 10;

// Either separator ends the folder, since Windows takes both; a bare file name gives ".", the
// current folder.
std::string folder_of(const std::string &path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string base_name(const std::string &path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// These are the errors an open handle in another process can cause. Access denied may also be a
// lasting lack of rights, so replace_file bounds its retries by time.
bool retry_later(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

}  // namespace

// Returns an empty string on success, otherwise the message to show. The temporary file is made in
// the target's own folder because the move below is not allowed to copy, and a rename cannot cross
// volumes.
std::string replace_file(const std::string &path, const std::string &text) {
  const std::string temporary = formatted("%s\\.trevik-%lu-%llu.tmp", folder_of(path).c_str(),
                                          GetCurrentProcessId(), static_cast<unsigned long long>(GetTickCount64()));
  HANDLE file = CreateFileW(wide(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return formatted("cannot write in %s: %s", folder_of(path).c_str(), error_text(GetLastError()).c_str());
  }
  DWORD written = 0;
  // A short write counts as a failure, and the bytes are flushed before the rename, so the target
  // name is not given to a half-written file.
  const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size() && FlushFileBuffers(file);
  // Taken before CloseHandle and DeleteFileW, which may change the thread's last error.
  const DWORD write_error = GetLastError();
  CloseHandle(file);
  if (!ok) {
    DeleteFileW(wide(temporary).c_str());
    return formatted("cannot write %s: %s", path.c_str(), error_text(write_error).c_str());
  }
  const double start = monotonic_seconds();
  for (;;) {
    if (MoveFileExW(wide(temporary).c_str(), wide(path).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return std::string();
    }
    const DWORD error = GetLastError();
    // The clock is looked at after a failed attempt, so the move is tried at least once. Other
    // errors end the loop at once; either way the temporary file is removed, so that failed runs
    // do not fill the folder.
    if (!retry_later(error) || monotonic_seconds() - start > kReplaceSeconds) {
      DeleteFileW(wide(temporary).c_str());
      return formatted("cannot write %s (the old file is kept): %s", path.c_str(), error_text(error).c_str());
    }
    Sleep(50);
  }
}

// The open handle is the lock: share mode 0 makes a second open fail with a sharing violation.
// Windows closes the handle when the process ends, even after a crash, so a leftover file blocks
// nobody. `*lock` is set on success alone.
std::string lock_beside(const std::string &path, double wait_seconds, intptr_t *lock) {
  // "D:\m\trevik.prom" gives "D:\m\.trevik.prom.lock"; not ending in .prom, it is passed over by
  // the textfile collector.
  const std::string lock_path = folder_of(path) + "\\." + base_name(path) + ".lock";
  const double start = monotonic_seconds();
  for (;;) {
    HANDLE file = CreateFileW(wide(lock_path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      *lock = reinterpret_cast<intptr_t>(file);  // held until the process ends
      return std::string();
    }
    const DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION) {
      return formatted("cannot write in %s: %s", folder_of(lock_path).c_str(), error_text(error).c_str());
    }
    if (monotonic_seconds() - start > wait_seconds) return formatted("another run holds %s", lock_path.c_str());
    Sleep(100);
  }
}

std::string default_textfile() {
  // windows_exporter's own folder, in the 64-bit Program Files also when
  // this is the 32-bit build running on 64-bit Windows.
  wchar_t folder[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"ProgramW6432", folder, MAX_PATH);
  // A result of MAX_PATH or more means the buffer was too small and holds no usable path, so it is
  // treated like an unset variable.
  if (n == 0 || n >= MAX_PATH) n = GetEnvironmentVariableW(L"ProgramFiles", folder, MAX_PATH);
  const std::string base = n == 0 || n >= MAX_PATH ? "C:\\Program Files" : narrow(std::wstring(folder, n));
  return base + "\\windows_exporter\\textfile_inputs\\trevik.prom";
}

std::string own_program() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (n == 0) return std::string();
    // A path that does not fit is cut and the buffer's full size returned, so only a smaller count
    // proves it whole. Otherwise the buffer doubles: 260, 520, 1040.
    if (n < path.size()) {
      path.resize(n);
      return narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

std::string own_folder() {
  const std::string program = own_program();
  return program.empty() ? "." : folder_of(program);
}

bool holding_folder_exists(const std::string &path) {
  const DWORD attributes = GetFileAttributesW(wide(folder_of(path)).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string trevik_beside(const std::string &folder) { return folder + "\\trevik.exe"; }

std::string package_version(const std::string &) {
  return std::string();  // no package database to ask
}

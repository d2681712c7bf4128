// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Holds a file open as windows_exporter does while it reads one: shared for
// reading and writing, not for deletion, so that nothing can replace it.
//   holder.exe FILE STOP
// Opens FILE, creates FILE.held once it holds it, and keeps it open until
// the file STOP exists. Exits 0 when FILE's content was the same from the
// moment it was opened until it was closed, 1 when it changed, 2 when it
// could not be opened.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace {

std::string content(HANDLE file) {
  std::string text;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  return text;
}

bool exists(const wchar_t *path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int wmain(int argc, wchar_t **argv) {
  if (argc != 3) return 2;
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  const std::string first = content(file);
  const std::wstring held = std::wstring(argv[1]) + L".held";
  HANDLE marker = CreateFileW(held.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(marker);
  while (!exists(argv[2])) Sleep(20);
  const bool same = content(file) == first;
  CloseHandle(file);
  return same ? 0 : 1;
}

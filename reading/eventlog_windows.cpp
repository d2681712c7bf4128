// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
#include <windows.h>

#include "platform.h"
#include "text_windows.h"

// The lock file holds the state its last holder wrote: a change is told to
// the Application log (Information when the readers answer, Warning when
// there is none, Error otherwise), with the message file the installer
// names for the source (EventCreate.exe's: any id, the text as written).
void note_state_change(intptr_t lock, const std::string &state, const std::string &detail) {
  HANDLE file = reinterpret_cast<HANDLE>(lock);
  char before[64] = {};
  DWORD n = 0;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  if (!ReadFile(file, before, sizeof before - 1, &n, nullptr)) n = 0;
  const std::string previous(before, n);
  if (previous == state) return;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  DWORD written = 0;
  WriteFile(file, state.data(), static_cast<DWORD>(state.size()), &written, nullptr);
  SetEndOfFile(file);
  FlushFileBuffers(file);

  WORD type = EVENTLOG_ERROR_TYPE;
  DWORD id = 3;
  if (state == "readers") {
    type = EVENTLOG_INFORMATION_TYPE;
    id = 1;
  } else if (state == "no_reader") {
    type = EVENTLOG_WARNING_TYPE;
    id = 2;
  }
  std::string text = "trevik lane state: " + state;
  if (!previous.empty()) text += " (was " + previous + ")";
  if (!detail.empty()) text += ": " + detail;
  const std::wstring message = wide(text);
  HANDLE source = RegisterEventSourceW(nullptr, L"trevik");
  if (source == nullptr) return;
  const wchar_t *strings[] = {message.c_str()};
  ReportEventW(source, type, 0, id, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(source);
}

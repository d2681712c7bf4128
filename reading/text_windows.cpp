// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
#include "text_windows.h"

#include "text.h"

// Converts text between UTF-8 and UTF-16 by calling the Windows API twice, first to measure and
// then to fill, and words error codes as decimal numbers.
std::wstring wide(const std::string &text) {
  // The API treats a zero length as an error, so empty text returns early.
  if (text.empty()) return std::wstring();
  // With an explicit length, no terminator is counted or written.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

std::string narrow(const std::wstring &text) {
  if (text.empty()) return std::string();
  // For CP_UTF8 the last two arguments must be null, or the call fails.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::string error_text(DWORD error) { return formatted("Windows error %lu", error); }

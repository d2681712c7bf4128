// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
#include "text.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "utf16.h"

std::string escaped_stray_bytes(const std::string &text) {
  // Nearly every text is valid already: find the first fault before copying.
  size_t i = 0;
  while (i < text.size()) {
    const size_t length = utf16::sequence_length(text.data() + i, text.size() - i);
    if (length == 0) break;
    i += length;
  }
  if (i == text.size()) return text;
  std::string out(text, 0, i);
  while (i < text.size()) {
    const size_t length = utf16::sequence_length(text.data() + i, text.size() - i);
    if (length == 0) {
      out += formatted("\\x%02x", static_cast<unsigned char>(text[i]));
      ++i;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

std::string without_line_end(const char *line) {
  std::string text(line);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

bool starts_with(const std::string &text, const std::string &start) {
  return text.size() >= start.size() && text.compare(0, start.size(), start) == 0;
}

bool ends_with(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A C variadic function on purpose: the compiler checks each call's format
// against its arguments, as it does printf's. Short texts take one pass.
std::string formatted(const char *format, ...) {  // NOLINT(cert-dcl50-cpp)
  char small[256];
  va_list args;
  va_start(args, format);
  // clang-tidy's va_list checker does not see va_start in C++ here: a false alarm.
  const int needed = vsnprintf(small, sizeof small, format, args);  // NOLINT(clang-analyzer-valist.Uninitialized)
  va_end(args);
  if (needed <= 0) return std::string();
  if (static_cast<size_t>(needed) < sizeof small) return std::string(small, static_cast<size_t>(needed));
  std::string out(static_cast<size_t>(needed) + 1, '\0');
  va_start(args, format);
  vsnprintf(&out[0], out.size(), format, args);  // NOLINT(clang-analyzer-valist.Uninitialized)
  va_end(args);
  out.resize(static_cast<size_t>(needed));
  return out;
}

std::string command_line_argument(const std::string &argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
  std::string out = "\"";
  size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
#include "text.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at `s` (at most `room` bytes),
// or 0 when there is none (Unicode's table 3-7).
size_t sequence_length(const unsigned char *s, size_t room) {
  const unsigned char b = s[0];
  if (b < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;  // no encoded surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (length > room) return 0;
  if (s[1] < low || s[1] > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (s[i] < 0x80 || s[i] > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string valid_utf8(const std::string &text) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
  // Nearly every text is valid already: find the first fault before copying.
  size_t i = 0;
  while (i < text.size()) {
    const size_t length = sequence_length(bytes + i, text.size() - i);
    if (length == 0) break;
    i += length;
  }
  if (i == text.size()) return text;
  std::string out(text, 0, i);
  while (i < text.size()) {
    const size_t length = sequence_length(bytes + i, text.size() - i);
    if (length == 0) {
      out += kReplacement;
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

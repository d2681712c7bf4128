// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Prints every fixed line trevik can write, one per line without its line
// end, taken from the program's own texts: the formatted lines with their
// conversions shown as the manual page shows them (XXXXXXXX, N, NAME).
#include <stdio.h>
#include <string.h>

#include <string>

#include "messages.h"

namespace {

std::string replaced(std::string text, const char *from, const char *to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, strlen(from), to);
    at += strlen(to);
  }
  return text;
}

void print_line(const std::string &line) {
  // Without the line end: the manual shows each line in a display of its own.
  printf("%s\n", line.substr(0, line.size() - (line.back() == '\n' ? 1 : 0)).c_str());
}

}  // namespace

int main() {
  for (const char *fixed : {kUsageLine, kDiscoverBanner, kNoReadersLine, kServiceUnavailableLine,
                            kInvalidListSizeLine, kSelfTestPassLine})
    print_line(fixed);
  print_line(std::string(kReaderLineStart) + "NAME" + kReaderLineEnd);
  print_line(replaced(replaced(TREVIK_PROBE_FORMAT, "%08lX", "XXXXXXXX"), "%lu", "N"));
  print_line(replaced(TREVIK_DISCOVERY_ERROR_FORMAT, "%08lX", "XXXXXXXX"));
  return 0;
}

// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Reads through a null record's second field, the page fault at address 8
// that a crash of a Wine process shows: the Wine tests' crash report must
// name this module and this function.
#include <cstdio>

struct Record {
  void *first;
  int second;
};

// volatile: the compiler cannot see that the record is null.
Record *volatile g_record = nullptr;

__attribute__((noinline)) int read_second_field() { return g_record->second; }

int main() {
  std::puts("reading");
  std::fflush(stdout);
  return read_second_field();
}

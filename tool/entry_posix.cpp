// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// POSIX entry: the arguments arrive as bytes, taken as UTF-8 and turned into
// UTF-16 so that dispatch and the commands see exactly what Windows gives.
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>

#include "../common/utf16.h"
#include "commands.h"

namespace {

// The arguments are short: a plain loop spares the loader binding strlen at
// every start. (The bound, never reached, keeps gcc from turning the loop
// back into a call of strlen.)
size_t byte_length(const char *text) {
  size_t n = 0;
  while (n < SIZE_MAX && text[n] != '\0') ++n;
  return n;
}

// Stands in for argv[0]: dispatch never looks at the program's name, so it
// is not converted.
const ca_wchar kUnreadName[1] = {0};

}  // namespace

int main(int argc, char **argv) {
  // A reader of our output that has gone away must not end the process: the
  // exit code stays the command's, and failed writes are not looked at.
  signal(SIGPIPE, SIG_IGN);

  // One block holds the argument vector and every converted argument. A
  // UTF-8 byte never becomes more than one UTF-16 unit, so each argument gets
  // as many units as it has bytes, plus its NUL, and is converted in one pass.
  const size_t count = argc > 0 ? static_cast<size_t>(argc) : 0;
  size_t units = 0;
  for (size_t i = 1; i < count; ++i) units += byte_length(argv[i]) + 1;
  const size_t vector_bytes = (count + 1) * sizeof(ca_wchar *);
  void *block = calloc(1, vector_bytes + units * sizeof(ca_wchar));
  if (block == nullptr) return kExitFailure;

  const ca_wchar **args = static_cast<const ca_wchar **>(block);
  ca_wchar *next = reinterpret_cast<ca_wchar *>(static_cast<char *>(block) + vector_bytes);
  if (count > 0) args[0] = kUnreadName;
  for (size_t i = 1; i < count; ++i) {
    const size_t bytes = byte_length(argv[i]);
    args[i] = next;
    next += utf16::from_utf8(argv[i], bytes, next, bytes) + 1;  // the block is zeroed: NUL
  }
  const int code = run_command_line(static_cast<int>(count), args);
  free(block);
  return code;
}

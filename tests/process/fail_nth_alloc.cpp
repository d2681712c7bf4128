// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Preloaded into a program of the suite: makes its N-th call of malloc or
// calloc (counted together, from 1) fail, N given by FAIL_ALLOC_AT (0 or
// unset: none fails). With FAIL_ALLOC_REPORT naming a file, the number of
// calls made is written there when the program exits, so that a test can
// try every N a command reaches.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);

namespace {

unsigned long g_calls;

bool this_call_fails() {
  static long fail_at = -1;
  if (fail_at < 0) {
    const char *at = getenv("FAIL_ALLOC_AT");
    fail_at = at != nullptr ? strtol(at, nullptr, 10) : 0;
  }
  return ++g_calls == static_cast<unsigned long>(fail_at);
}

__attribute__((destructor)) void report() {
  const char *path = getenv("FAIL_ALLOC_REPORT");
  if (path == nullptr) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  char text[32];
  const int n = snprintf(text, sizeof text, "%lu\n", g_calls);
  if (n > 0) (void)!write(fd, text, static_cast<size_t>(n));
  close(fd);
}

}  // namespace

extern "C" void *malloc(size_t size) {
  return this_call_fails() ? nullptr : __libc_malloc(size);
}

extern "C" void *calloc(size_t count, size_t size) {
  return this_call_fails() ? nullptr : __libc_calloc(count, size);
}

// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// One indirect call, built as the shipped binaries are: with Control Flow
// Guard it goes through the module's check pointer (i686) or dispatch
// pointer (x64) before it reaches its target. Where the loader does not put
// its own check in place (Wine), the module's pointers are what runs.
// Prints the target's answer, 42.
#include <cstdio>

namespace {
int add_one(int x) { return x + 1; }
}  // namespace

// volatile: the compiler cannot see the target, so the call stays indirect.
int (*volatile g_target)(int) = add_one;

int main() {
  std::printf("%d\n", g_target(41));
  return 0;
}

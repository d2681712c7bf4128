/* SPDX-FileCopyrightText: 2026 the trevik authors */
/* SPDX-License-Identifier: MIT */
/* The floor for a command that only computes and prints: one line. */
#include <stdio.h>

int main(void) {
  puts("1");
  return 0;
}

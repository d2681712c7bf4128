/* SPDX-FileCopyrightText: 2026 the trevik authors */
/* SPDX-License-Identifier: MIT */
/* A program of a user's own, built against the installed solvane. */
#include <solvane.h>
#include <stdio.h>

int main(void) {
  uint32_t protocol = 7;
  printf("version %d\n", (int)CA_ABIVersion());
  printf("transition 0 2 -> %d\n", (int)CA_Transition(0, 2));
  printf("amount 99999999 -> %d\n", (int)CA_ValidateAmount(99999999));
  printf("list guard 0x%08lX\n", (unsigned long)CA_ListReaders(0, 0));
  printf("probe guard 0x%08lX protocol %lu\n", (unsigned long)CA_ProbeReader(0, &protocol),
         (unsigned long)protocol);
  return 0;
}

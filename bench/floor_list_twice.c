/* SPDX-FileCopyrightText: 2026 the trevik authors */
/* SPDX-License-Identifier: MIT */
/* The floor for the listing that trevik's discovery must make: a size query
 * and a fill call, each with a context of its own (establish, list, release),
 * then the names printed. Separates what two round trips cost from what the
 * tool adds. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <winscard.h>

static LONG list(char *buffer, DWORD *size) {
  SCARDCONTEXT context;
  LONG status = SCardEstablishContext(SCARD_SCOPE_USER, NULL, NULL, &context);
  if (status != SCARD_S_SUCCESS) return status;
  status = SCardListReaders(context, NULL, buffer, size);
  SCardReleaseContext(context);
  return status;
}

int main(void) {
  char sizing[16 * 128 + 1];
  DWORD size = sizeof sizing;
  if (list(sizing, &size) != SCARD_S_SUCCESS) return 2;  /* pcsc-lite wants a buffer to size */
  char *names = calloc(size, 1);
  if (names == NULL || list(names, &size) != SCARD_S_SUCCESS) return 2;
  for (const char *name = names; *name != '\0'; name += strlen(name) + 1) puts(name);
  free(names);
  return 0;
}

/* SPDX-FileCopyrightText: 2026 the trevik authors */
/* SPDX-License-Identifier: MIT */
/* The floor for listing readers: one establish, one list, one release with
 * pcsc-lite, the names printed one per line. The least a lister can do. */
#include <stdio.h>
#include <string.h>
#include <winscard.h>

int main(void) {
  SCARDCONTEXT context;
  char list[16 * 128 + 1];
  DWORD size = sizeof list;
  LONG status = SCardEstablishContext(SCARD_SCOPE_USER, NULL, NULL, &context);
  if (status != SCARD_S_SUCCESS) return 2;
  status = SCardListReaders(context, NULL, list, &size);
  SCardReleaseContext(context);
  if (status != SCARD_S_SUCCESS) return 2;
  for (const char *name = list; *name != '\0'; name += strlen(name) + 1) puts(name);
  return 0;
}

/* SPDX-FileCopyrightText: 2026 the trevik authors */
/* SPDX-License-Identifier: MIT */
/* The floor for probing a reader: establish, connect (shared, T=0 or T=1),
 * disconnect leaving the card, release; one line printed. */
#include <stdio.h>
#include <winscard.h>

int main(int argc, char **argv) {
  SCARDCONTEXT context;
  SCARDHANDLE card;
  DWORD protocol = 0;
  if (argc != 2) return 2;
  LONG status = SCardEstablishContext(SCARD_SCOPE_USER, NULL, NULL, &context);
  if (status != SCARD_S_SUCCESS) return 2;
  status = SCardConnect(context, argv[1], SCARD_SHARE_SHARED,
                        SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
  if (status == SCARD_S_SUCCESS) status = SCardDisconnect(card, SCARD_LEAVE_CARD);
  SCardReleaseContext(context);
  printf("%08lX %lu\n", (unsigned long)status, (unsigned long)protocol);
  return status == SCARD_S_SUCCESS ? 0 : 2;
}

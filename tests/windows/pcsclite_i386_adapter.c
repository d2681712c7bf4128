/* SPDX-FileCopyrightText: 2026 the trevik authors */
/* SPDX-License-Identifier: MIT */
/*
 * Test equipment for the 32-bit Wine suite, never shipped: an i386
 * libpcsclite.so.1 put before the real one on LD_LIBRARY_PATH.
 *
 * It works around a fault of Wine 10's 32-bit winscard: its Unix side
 * declares pcsc-lite's functions with 64-bit arguments (UINT64 handles,
 * flags and lengths), which is right for 64-bit pcsc-lite, where DWORD is
 * 64 bits, and wrong for 32-bit pcsc-lite, where DWORD is 32 bits. Called
 * as Wine calls them, the real 32-bit library reads the wrong stack slots:
 * against a live pcscd every call answers 0x80100004. This library takes the
 * calls as Wine makes them, narrows the arguments, calls the real 32-bit
 * pcsc-lite (loaded with dlmopen, so that its names do not collide with
 * these) and widens what comes back.
 *
 * Only the functions the suite's programs reach are converted; the others
 * answer SCARD_E_UNSUPPORTED_FEATURE.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

#define REAL_PCSCLITE "/usr/lib/i386-linux-gnu/libpcsclite.so.1"
#define SCARD_F_INTERNAL_ERROR ((long)0x80100001UL)
#define SCARD_E_UNSUPPORTED_FEATURE ((long)0x80100022UL)

typedef long real_long; /* pcsc-lite's LONG and DWORD: 32 bits on i386 */

static void *real_function(const char *name) {
  static void *library;
  if (library == NULL) library = dlmopen(LM_ID_NEWLM, REAL_PCSCLITE, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "pcsc-lite adapter: %s\n", dlerror());
    return NULL;
  }
  return dlsym(library, name);
}

long SCardEstablishContext(uint64_t scope, const void *reserved1, const void *reserved2,
                           uint64_t *context) {
  long (*real)(unsigned long, const void *, const void *, real_long *) =
      real_function("SCardEstablishContext");
  real_long narrow = 0;
  long status;
  if (real == NULL) return SCARD_F_INTERNAL_ERROR;
  status = real((unsigned long)scope, reserved1, reserved2, &narrow);
  if (context != NULL) *context = (uint64_t)(unsigned long)narrow;
  return status;
}

long SCardReleaseContext(uint64_t context) {
  long (*real)(real_long) = real_function("SCardReleaseContext");
  return real == NULL ? SCARD_F_INTERNAL_ERROR : real((real_long)context);
}

long SCardIsValidContext(uint64_t context) {
  long (*real)(real_long) = real_function("SCardIsValidContext");
  return real == NULL ? SCARD_F_INTERNAL_ERROR : real((real_long)context);
}

long SCardListReaders(uint64_t context, const char *groups, char *readers, uint64_t *length) {
  long (*real)(real_long, const char *, char *, unsigned long *) =
      real_function("SCardListReaders");
  unsigned long narrow;
  long status;
  if (real == NULL) return SCARD_F_INTERNAL_ERROR;
  if (length == NULL) return real((real_long)context, groups, readers, NULL);
  narrow = (unsigned long)*length;
  status = real((real_long)context, groups, readers, &narrow);
  *length = narrow;
  return status;
}

long SCardConnect(uint64_t context, const char *reader, uint64_t share_mode,
                  uint64_t preferred_protocols, uint64_t *card, uint64_t *protocol) {
  long (*real)(real_long, const char *, unsigned long, unsigned long, real_long *,
               unsigned long *) = real_function("SCardConnect");
  real_long narrow_card = 0;
  unsigned long narrow_protocol = 0;
  long status;
  if (real == NULL) return SCARD_F_INTERNAL_ERROR;
  status = real((real_long)context, reader, (unsigned long)share_mode,
                (unsigned long)preferred_protocols, &narrow_card, &narrow_protocol);
  if (card != NULL) *card = (uint64_t)(unsigned long)narrow_card;
  if (protocol != NULL) *protocol = narrow_protocol;
  return status;
}

long SCardDisconnect(uint64_t card, uint64_t disposition) {
  long (*real)(real_long, unsigned long) = real_function("SCardDisconnect");
  return real == NULL ? SCARD_F_INTERNAL_ERROR : real((real_long)card, (unsigned long)disposition);
}

/* Wine's winscard needs these to load; the suite's programs never reach them. */
long SCardGetStatusChange(void) { return SCARD_E_UNSUPPORTED_FEATURE; }
long SCardCancel(void) { return SCARD_E_UNSUPPORTED_FEATURE; }
long SCardListReaderGroups(void) { return SCARD_E_UNSUPPORTED_FEATURE; }
long SCardStatus(void) { return SCARD_E_UNSUPPORTED_FEATURE; }
long SCardReconnect(void) { return SCARD_E_UNSUPPORTED_FEATURE; }
long SCardBeginTransaction(void) { return SCARD_E_UNSUPPORTED_FEATURE; }
long SCardEndTransaction(void) { return SCARD_E_UNSUPPORTED_FEATURE; }
long SCardTransmit(void) { return SCARD_E_UNSUPPORTED_FEATURE; }
long SCardControl(void) { return SCARD_E_UNSUPPORTED_FEATURE; }
long SCardGetAttrib(void) { return SCARD_E_UNSUPPORTED_FEATURE; }
long SCardSetAttrib(void) { return SCARD_E_UNSUPPORTED_FEATURE; }

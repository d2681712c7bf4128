// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The five PC/SC operations the reader functions use, in fixed-width types.
//
// readers.cpp is written once against this interface; the build links exactly
// one implementation: pcsc_winscard.cpp (Windows), pcsc_lite.cpp (Linux,
// macOS) or, in tests, a scripted fake. No platform type crosses it.
//
// Every operation returns the platform's PC/SC status unchanged. Handles are
// the platform's opaque values widened to uintptr_t.
#ifndef SOLVANE_PCSC_H
#define SOLVANE_PCSC_H

#include <stdint.h>

#include "solvane.h"

// Published PC/SC values the library passes.
constexpr uint32_t kPcscScopeUser = 0;
constexpr uint32_t kPcscShareShared = 2;
constexpr uint32_t kPcscProtocolT0 = 1;
constexpr uint32_t kPcscProtocolT1 = 2;
constexpr uint32_t kPcscLeaveCard = 0;
// The count value that asks the platform to allocate the list itself.
constexpr uint32_t kPcscAutoAllocate = 0xFFFFFFFFu;

// SCardEstablishContext(scope, NULL, NULL, context).
// On a non-zero status no context exists.
ca_status pcsc_establish_context(uint32_t scope, uintptr_t *context);

// SCardListReadersW(context, NULL groups, readers, count), with the
// Windows contract: `readers` NULL asks for the length only; otherwise the
// list, or SCARD_E_INSUFFICIENT_BUFFER when *count is too small. *count is
// set to the length in UTF-16 units, NULs included.
ca_status pcsc_list_readers(uintptr_t context, ca_wchar *readers, uint32_t *count);

// SCardConnectW(context, reader, share, preferred, card, active).
// On a non-zero status no connection exists.
ca_status pcsc_connect(uintptr_t context, const ca_wchar *reader, uint32_t share,
                       uint32_t preferred, uintptr_t *card, uint32_t *active);

// SCardDisconnect(card, disposition).
ca_status pcsc_disconnect(uintptr_t card, uint32_t disposition);

// SCardReleaseContext(context).
ca_status pcsc_release_context(uintptr_t context);

#endif

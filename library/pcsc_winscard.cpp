// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Windows: WinSCard's wide functions, passed straight through.
#include <windows.h>
#include <winscard.h>

#include "pcsc.h"

// Each operation forwards to one WinSCard call, widening handles to uintptr_t on the way out,
// casting them back on the way in, and returning the signed status as an unsigned 32-bit code.
// Strings cross by pointer cast, without copy or conversion, which holds only while both character
// types have the same size.
static_assert(sizeof(WCHAR) == sizeof(ca_wchar), "WCHAR and ca_wchar are both UTF-16 units");

ca_status pcsc_establish_context(uint32_t scope, uintptr_t *context) {
  // Starting from 0 keeps *context defined even if the call fails without writing a handle.
  SCARDCONTEXT handle = 0;
  const LONG status = SCardEstablishContext(scope, nullptr, nullptr, &handle);
  *context = static_cast<uintptr_t>(handle);
  return static_cast<ca_status>(status);
}

ca_status pcsc_list_readers(uintptr_t context, ca_wchar *readers, uint32_t *count) {
  // Capacity goes in and the reported length comes out through this copy, on failure too.
  DWORD length = *count;
  const LONG status = SCardListReadersW(static_cast<SCARDCONTEXT>(context), nullptr,
                                        reinterpret_cast<LPWSTR>(readers), &length);
  *count = static_cast<uint32_t>(length);
  return static_cast<ca_status>(status);
}

ca_status pcsc_connect(uintptr_t context, const ca_wchar *reader, uint32_t share,
                       uint32_t preferred, uintptr_t *card, uint32_t *active) {
  SCARDHANDLE handle = 0;
  DWORD protocol = 0;
  const LONG status =
      SCardConnectW(static_cast<SCARDCONTEXT>(context), reinterpret_cast<LPCWSTR>(reader), share,
                    preferred, &handle, &protocol);
  *card = static_cast<uintptr_t>(handle);
  *active = static_cast<uint32_t>(protocol);
  return static_cast<ca_status>(status);
}

ca_status pcsc_disconnect(uintptr_t card, uint32_t disposition) {
  return static_cast<ca_status>(SCardDisconnect(static_cast<SCARDHANDLE>(card), disposition));
}

ca_status pcsc_release_context(uintptr_t context) {
  return static_cast<ca_status>(SCardReleaseContext(static_cast<SCARDCONTEXT>(context)));
}

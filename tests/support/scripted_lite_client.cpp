// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
#include "scripted_lite_client.h"

#include <string.h>
#include <winscard.h>

namespace {
// The scripts and the count are shared by all calls, whatever context is passed. Size queries
// count as listings too: with a first list of 10 bytes and a later one of 20, the query answers
// 10, and the fetch with 10 bytes is told 20.
LiteListScript g_first{};
LiteListScript g_later{};
int g_listings = 0;

const LiteListScript &current() { return g_listings == 0 ? g_first : g_later; }
}  // namespace

void script_lite_client(const LiteListScript &script) { script_lite_client_changing(script, script); }

void script_lite_client_changing(const LiteListScript &first, const LiteListScript &later) {
  g_first = first;
  g_later = later;
  g_listings = 0;
}

// The pcsc-lite client calls the adapter makes.
extern "C" {
LONG SCardEstablishContext(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context) {
  *context = 1;
  return SCARD_S_SUCCESS;
}
LONG SCardReleaseContext(SCARDCONTEXT) { return SCARD_S_SUCCESS; }
LONG SCardListReaders(SCARDCONTEXT, LPCSTR, LPSTR readers, LPDWORD size) {
  const LiteListScript script = current();
  ++g_listings;
  if (script.size == 0) return SCARD_E_NO_READERS_AVAILABLE;
  // Must precede the size comparison, where this marker, the largest DWORD, would pass for a huge
  // buffer.
  if (*size == SCARD_AUTOALLOCATE) return SCARD_E_INVALID_PARAMETER;
  if (readers == nullptr) {
    *size = static_cast<DWORD>(script.size);
    return SCARD_S_SUCCESS;
  }
  if (*size < script.size) {
    *size = static_cast<DWORD>(script.size);
    return SCARD_E_INSUFFICIENT_BUFFER;
  }
  memcpy(readers, script.list, script.size);
  *size = static_cast<DWORD>(script.misreport ? script.reported_size : script.size);
  return SCARD_S_SUCCESS;
}
LONG SCardConnect(SCARDCONTEXT, LPCSTR reader, DWORD, DWORD, LPSCARDHANDLE card, LPDWORD protocol) {
  // The listing has already been counted here, so 1 still means g_first, whereas current() tests
  // for 0 before counting.
  const LiteListScript &script = g_listings <= 1 ? g_first : g_later;
  const char *list = reinterpret_cast<const char *>(script.list);
  for (size_t at = 0; at < script.size && list[at] != '\0';) {
    const size_t length = strnlen(list + at, script.size - at);
    // A name counts only if its terminator lies within the list, which also keeps strcmp inside
    // it. For "A\0B\0\0", at goes 0, 2, 4 and stops at the empty name.
    if (at + length < script.size && strcmp(list + at, reader) == 0) {
      *card = 1;
      *protocol = SCARD_PROTOCOL_T1;
      return SCARD_S_SUCCESS;
    }
    at += length + 1;
  }
  return SCARD_E_UNKNOWN_READER;
}
LONG SCardDisconnect(SCARDHANDLE, DWORD) { return SCARD_S_SUCCESS; }
}

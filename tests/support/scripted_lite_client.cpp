// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
#include "scripted_lite_client.h"

#include <string.h>
#include <winscard.h>

namespace {
// One script for the whole process decides every listing; until script_lite_client is called it is
// all zero and reports no reader. The script is copied but the bytes it points to are not, so they
// must outlive the listings.
LiteListScript g_script{};
}  // namespace

void script_lite_client(const LiteListScript &script) { g_script = script; }

// The pcsc-lite client calls the adapter makes.
extern "C" {
LONG SCardEstablishContext(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context) {
  *context = 1;
  return SCARD_S_SUCCESS;
}
LONG SCardReleaseContext(SCARDCONTEXT) { return SCARD_S_SUCCESS; }
LONG SCardListReaders(SCARDCONTEXT, LPCSTR, LPSTR readers, LPDWORD size) {
  if (g_script.size == 0) return SCARD_E_NO_READERS_AVAILABLE;
  // There is no separate size query here: the caller has to bring its own buffer.
  if (readers == nullptr || *size == SCARD_AUTOALLOCATE) return SCARD_E_INVALID_PARAMETER;
  // A script of 19 bytes and a buffer of 10 leaves 19 in *size and copies nothing.
  if (*size < g_script.size) {
    *size = static_cast<DWORD>(g_script.size);
    return SCARD_E_INSUFFICIENT_BUFFER;
  }
  memcpy(readers, g_script.list, g_script.size);
  *size = static_cast<DWORD>(g_script.misreport ? g_script.reported_size : g_script.size);
  return SCARD_S_SUCCESS;
}
LONG SCardConnect(SCARDCONTEXT, LPCSTR, DWORD, DWORD, LPSCARDHANDLE, LPDWORD) {
  return SCARD_E_UNKNOWN_READER;
}
LONG SCardDisconnect(SCARDHANDLE, DWORD) { return SCARD_S_SUCCESS; }
}

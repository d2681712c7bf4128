// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Linux and macOS: pcsc-lite, which speaks UTF-8. This adapter gives the
// rest of the library the Windows wide-character contract: lists and names
// in UTF-16, every count in UTF-16 code units. It uses no heap.
//
// Every pcsc-lite call is made under one process-wide lock. pcsc-lite's
// client is not safe for separate contexts used at once from several
// threads (SCardDisconnect walks every context's channel list while another
// thread's SCardReleaseContext frees its own, and crashes), so without the
// lock the promise that any thread may call any function at any time would
// not hold. The lock is a plain statically initialised mutex: nothing runs
// at load or unload, and it guards no data of ours.
#include <pthread.h>
#include <winscard.h>

#include "../common/utf16.h"
#include "pcsc.h"

namespace {

// Every list of a pcsc-lite before 2.5 (at most this many readers of at most
// MAX_READERNAME bytes each) is read onto the stack, measured and converted
// there. pcsc-lite 2.5 has no reader cap: a longer list is read into the
// caller's buffer and converted where it lies (list_beyond_stack).
constexpr size_t kListBytes = static_cast<size_t>(PCSCLITE_MAX_READERS_CONTEXTS) * MAX_READERNAME + 1;

// pcsc-lite refuses longer names itself; one more byte holds the NUL.
constexpr size_t kNameBytes = MAX_READERNAME + 1;

// pcsc-lite's LONG carries the 32-bit PC/SC code: 64 bits wide on 64-bit
// Linux, 32 on 32-bit Linux and macOS; either way the value fits.
ca_status from_lite(LONG status) { return static_cast<ca_status>(status); }

pthread_mutex_t g_client_lock = PTHREAD_MUTEX_INITIALIZER;

// Holds the lock for one pcsc-lite call. A plain pair of calls, not a guard
// object: the product keeps to plain functions.
void enter_client() { (void)pthread_mutex_lock(&g_client_lock); }
void leave_client() { (void)pthread_mutex_unlock(&g_client_lock); }

LONG list_lite(uintptr_t context, char *list, DWORD *bytes) {
  enter_client();
  const LONG status = SCardListReaders(static_cast<SCARDCONTEXT>(context), nullptr, list, bytes);
  leave_client();
  return status;
}

// A list longer than the stack buffer, `needed` bytes when pcsc-lite last
// looked. A UTF-8 byte never becomes more than one UTF-16 unit, so `needed`
// units always hold it: that is the size a size query answers (exact for
// ASCII names, a little more than the list for others, which the fill call
// then reports exactly). A fill call with at least that many units reads the
// UTF-8 list into the upper half of the caller's buffer and converts it
// forward into the lower half: each unit lands on bytes already read (see
// utf16::from_utf8). A smaller buffer is refused with the size it needs,
// untouched, even where the list's units would have fitted: no buffer of our
// own could hold the UTF-8 list to measure it.
ca_status list_beyond_stack(uintptr_t context, DWORD needed, ca_wchar *readers, uint32_t *count) {
  if (needed <= kListBytes || needed > UINT32_MAX) return from_lite(SCARD_E_NO_MEMORY);
  if (readers == nullptr) {
    *count = static_cast<uint32_t>(needed);
    return CA_SCARD_S_SUCCESS;
  }
  if (*count < needed) {
    *count = static_cast<uint32_t>(needed);
    return CA_SCARD_E_INSUFFICIENT_BUFFER;
  }
  const size_t half = *count;  // bytes: half of the caller's buffer
  char *const upper = reinterpret_cast<char *>(readers) + half;
  DWORD bytes = static_cast<DWORD>(half);
  const LONG status = list_lite(context, upper, &bytes);
  if (status == SCARD_E_INSUFFICIENT_BUFFER) {
    // Grown beyond even this buffer since pcsc-lite was last asked.
    if (bytes <= half || bytes > UINT32_MAX) return from_lite(SCARD_E_NO_MEMORY);
    *count = static_cast<uint32_t>(bytes);
    return CA_SCARD_E_INSUFFICIENT_BUFFER;
  }
  if (status != SCARD_S_SUCCESS) return from_lite(status);
  if (bytes == 0 || bytes > half) return from_lite(SCARD_E_NO_MEMORY);
  // Behind the list's closing NUL, the buffer holds what is left of the
  // UTF-8 form: the count says where the list ends, as after every fill.
  *count = static_cast<uint32_t>(utf16::from_utf8(upper, bytes, readers, half));
  return CA_SCARD_S_SUCCESS;
}

}  // namespace

ca_status pcsc_establish_context(uint32_t scope, uintptr_t *context) {
  SCARDCONTEXT handle = 0;
  enter_client();
  const LONG status = SCardEstablishContext(scope, nullptr, nullptr, &handle);
  leave_client();
  *context = static_cast<uintptr_t>(handle);
  return from_lite(status);
}

ca_status pcsc_list_readers(uintptr_t context, ca_wchar *readers, uint32_t *count) {
  // One call with room for any list of the older releases: no window in
  // which such a list could grow between a size query and a fill.
  char list[kListBytes];
  DWORD bytes = sizeof list;
  const LONG status = list_lite(context, list, &bytes);
  if (status == SCARD_E_INSUFFICIENT_BUFFER) return list_beyond_stack(context, bytes, readers, count);
  if (status != SCARD_S_SUCCESS) return from_lite(status);
  if (bytes == 0 || bytes > sizeof list) return from_lite(SCARD_E_NO_MEMORY);

  // pcsc-lite's list is a UTF-8 multi-string with the same shape as the wide
  // one, so translating it whole keeps every NUL in place. A UTF-8 byte never
  // becomes more than one UTF-16 unit: a buffer with a unit per byte surely
  // holds the list, which is then converted in one pass; only a smaller one
  // (a list with non-ASCII names) needs the length measured first, so that
  // a list that does not fit leaves the buffer untouched.
  if (readers == nullptr || *count < bytes) {
    // At most one unit per byte, so the length fits a count with room.
    const uint32_t length = static_cast<uint32_t>(utf16::from_utf8(list, bytes, nullptr, 0));
    if (readers == nullptr) {
      *count = length;
      return CA_SCARD_S_SUCCESS;
    }
    if (*count < length) {
      *count = length;
      return CA_SCARD_E_INSUFFICIENT_BUFFER;
    }
  }
  *count = static_cast<uint32_t>(utf16::from_utf8(list, bytes, readers, *count));
  return CA_SCARD_S_SUCCESS;
}

ca_status pcsc_connect(uintptr_t context, const ca_wchar *reader, uint32_t share,
                       uint32_t preferred, uintptr_t *card, uint32_t *active) {
  *card = 0;
  *active = 0;
  // Measure the name without reading past its NUL; a name whose UTF-8 form
  // is longer than any reader name gets pcsc-lite's own answer for it.
  const size_t units = utf16::length_within(reader, SIZE_MAX);
  char name[kNameBytes];
  const size_t bytes = utf16::to_utf8(reader, units, name, sizeof name - 1);
  if (bytes > sizeof name - 1) return from_lite(SCARD_E_INVALID_VALUE);
  name[bytes] = '\0';

  SCARDHANDLE handle = 0;
  DWORD protocol = 0;
  enter_client();
  const LONG status = SCardConnect(static_cast<SCARDCONTEXT>(context), name, share, preferred,
                                   &handle, &protocol);
  leave_client();
  *card = static_cast<uintptr_t>(handle);
  *active = static_cast<uint32_t>(protocol);
  return from_lite(status);
}

ca_status pcsc_disconnect(uintptr_t card, uint32_t disposition) {
  enter_client();
  const LONG status = SCardDisconnect(static_cast<SCARDHANDLE>(card), disposition);
  leave_client();
  return from_lite(status);
}

ca_status pcsc_release_context(uintptr_t context) {
  enter_client();
  const LONG status = SCardReleaseContext(static_cast<SCARDCONTEXT>(context));
  leave_client();
  return from_lite(status);
}

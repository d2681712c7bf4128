// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Reader access: each call establishes a PC/SC context of its own, makes its
// request and releases the context before returning. Nothing outlives a call.
#include "pcsc.h"
#include "solvane.h"

extern "C" ca_status SOLVANE_CALL CA_ListReaders(ca_wchar *readers, uint32_t *count) {
  if (count == nullptr) return CA_SCARD_E_INVALID_PARAMETER;
  // The "allocate for me" count would make the platform store a pointer in
  // the caller's buffer and leak the list: this interface cannot free it.
  if (readers != nullptr && (*count == 0 || *count == kPcscAutoAllocate)) {
    return CA_SCARD_E_INVALID_PARAMETER;
  }

  uint32_t working = *count;
  uintptr_t context = 0;
  ca_status status = pcsc_establish_context(kPcscScopeUser, &context);
  if (status != CA_SCARD_S_SUCCESS) return status;

  status = pcsc_list_readers(context, readers, &working);
  *count = working;  // whatever the platform left, also after a failure
  (void)pcsc_release_context(context);
  return status;
}

extern "C" ca_status SOLVANE_CALL CA_ProbeReader(const ca_wchar *reader, uint32_t *protocol) {
  if (reader == nullptr || reader[0] == 0 || protocol == nullptr) {
    return CA_SCARD_E_INVALID_PARAMETER;
  }
  *protocol = 0;

  uintptr_t context = 0;
  ca_status status = pcsc_establish_context(kPcscScopeUser, &context);
  if (status != CA_SCARD_S_SUCCESS) return status;

  uintptr_t card = 0;
  uint32_t active = 0;
  status = pcsc_connect(context, reader, kPcscShareShared, kPcscProtocolT0 | kPcscProtocolT1,
                        &card, &active);
  if (status == CA_SCARD_S_SUCCESS) {
    *protocol = active;
    status = pcsc_disconnect(card, kPcscLeaveCard);
  }
  (void)pcsc_release_context(context);
  return status;
}

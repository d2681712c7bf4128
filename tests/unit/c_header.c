/* SPDX-FileCopyrightText: 2026 the trevik authors */
/* SPDX-License-Identifier: MIT */
/* The public header compiled as plain C (C11, pedantic): the same interface
 * a C caller sees. Reports what the C compiler saw, for the C++ test to check. */
#include "solvane.h"

#include "c_header.h"

struct c_view c_header_view(void) {
  struct c_view v;
  ca_wchar name[] = {'x', 0};
  uint32_t protocol = 7;
  v.wchar_size = sizeof(ca_wchar);
  v.status_size = sizeof(ca_status);
  v.invalid_parameter = CA_SCARD_E_INVALID_PARAMETER;
  v.abi = CA_ABIVersion();
  v.transition = CA_Transition(0, 0);
  v.amount = CA_ValidateAmount(99999999);
  v.probe_null_name = CA_ProbeReader(0, &protocol);
  v.protocol_after_refusal = protocol;
  v.list_null_count = CA_ListReaders(0, 0);
  (void)name;
  return v;
}

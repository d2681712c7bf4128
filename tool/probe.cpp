// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The probe command: one CA_ProbeReader call, one line, whatever the status.
#include <stdio.h>

#include "commands.h"
#include "messages.h"

int probe_command(const ca_wchar *reader) {
  uint32_t protocol = 0;
  const ca_status status = CA_ProbeReader(reader, &protocol);
  printf(TREVIK_PROBE_FORMAT, static_cast<unsigned long>(status),
         static_cast<unsigned long>(protocol));
  return status == CA_SCARD_S_SUCCESS ? kExitOk : kExitFailure;
}

// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The library's identity: its interface version.
#include "solvane.h"

static_assert(sizeof(ca_wchar) == 2, "reader names cross the boundary as UTF-16 code units");
static_assert(sizeof(ca_status) == 4, "PC/SC status codes are 32-bit values");
static_assert(CA_SCARD_E_SERVICE_STOPPED == CA_SCARD_E_NO_SERVICE + 1,
              "the two service codes are adjacent");

extern "C" int32_t SOLVANE_CALL CA_ABIVersion(void) { return SOLVANE_ABI_VERSION; }

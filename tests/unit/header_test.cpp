// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The public header: the status codes by value, and the same interface from C.
#include <gtest/gtest.h>

#include "c_header.h"
#include "solvane.h"

namespace {

TEST(Header, StatusCodesHaveTheirPublishedValues) {
  EXPECT_EQ(CA_SCARD_S_SUCCESS, 0x00000000u);
  EXPECT_EQ(CA_SCARD_E_INVALID_PARAMETER, 0x80100004u);
  EXPECT_EQ(CA_SCARD_E_INSUFFICIENT_BUFFER, 0x80100008u);
  EXPECT_EQ(CA_SCARD_E_NO_SERVICE, 0x8010001Du);
  EXPECT_EQ(CA_SCARD_E_SERVICE_STOPPED, 0x8010001Eu);
  EXPECT_EQ(CA_SCARD_E_NO_READERS_AVAILABLE, 0x8010002Eu);
}

TEST(Header, CompilesAsCAndCallsTheLibrary) {
  const c_view v = c_header_view();
  EXPECT_EQ(v.wchar_size, 2u);
  EXPECT_EQ(v.status_size, 4u);
  EXPECT_EQ(v.invalid_parameter, 0x80100004u);
  EXPECT_EQ(v.abi, 1);
  EXPECT_EQ(v.transition, 2);
  EXPECT_EQ(v.amount, 1);
  EXPECT_EQ(v.probe_null_name, 0x80100004u);
  EXPECT_EQ(v.protocol_after_refusal, 7u);  // a refused call writes nothing
  EXPECT_EQ(v.list_null_count, 0x80100004u);
}

}  // namespace

// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The pcsc-lite adapter's list translation over arbitrary multi-strings:
// the scripted pcsc-lite client hands the input over as its reader list. The
// adapter must report the UTF-16 size, fill a buffer of exactly that size
// and one with room to spare with the translation, refuse a buffer one unit
// short, and never write beyond the list. A list longer than the adapter's
// stack buffer (pcsc-lite 2.5 has no reader cap) is sized by its bytes and
// converted in the caller's buffer: the same translation, nothing written
// beyond the bytes the UTF-8 form took, a buffer one unit short of the
// bytes refused untouched.
#include <winscard.h>

#include <algorithm>
#include <vector>

#include "fuzz_check.h"
#include "scripted_lite_client.h"
#include "solvane.h"
#include "utf16.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  script_lite_client({data, size, false, 0});
  uint32_t count = 0;
  const ca_status sized = CA_ListReaders(nullptr, &count);
  if (size == 0) {
    FUZZ_CHECK(sized == CA_SCARD_E_NO_READERS_AVAILABLE);
    return 0;
  }
  FUZZ_CHECK(sized == CA_SCARD_S_SUCCESS);
  const char *in = reinterpret_cast<const char *>(data);
  if (size > static_cast<size_t>(PCSCLITE_MAX_READERS_CONTEXTS) * MAX_READERNAME + 1) {
    FUZZ_CHECK(count == size);
    std::vector<ca_wchar> small(count, 0x5A5A);
    uint32_t short_count = count - 1;
    FUZZ_CHECK(CA_ListReaders(small.data(), &short_count) == CA_SCARD_E_INSUFFICIENT_BUFFER);
    FUZZ_CHECK(short_count == count);
    for (ca_wchar u : small) FUZZ_CHECK(u == 0x5A5A);

    const size_t units = utf16::from_utf8(in, size, nullptr, 0);
    std::vector<ca_wchar> want(units);
    utf16::from_utf8(in, size, want.data(), units);
    std::vector<ca_wchar> buffer(count + 1, 0x5A5A);
    uint32_t fill_count = count;
    FUZZ_CHECK(CA_ListReaders(buffer.data(), &fill_count) == CA_SCARD_S_SUCCESS);
    FUZZ_CHECK(fill_count == units);
    FUZZ_CHECK(std::equal(want.begin(), want.end(), buffer.begin()));
    // Beyond the bytes the UTF-8 form took (count .. count + size), the
    // caller's own units.
    for (size_t i = (count + size + 1) / 2; i < buffer.size(); ++i) FUZZ_CHECK(buffer[i] == 0x5A5A);
    return 0;
  }
  FUZZ_CHECK(count == utf16::from_utf8(in, size, nullptr, 0));

  // One unit short: refused with the size needed, nothing written.
  std::vector<ca_wchar> small(count + 1, 0x5A5A);
  uint32_t short_count = count - 1;
  if (short_count > 0) {
    FUZZ_CHECK(CA_ListReaders(small.data(), &short_count) == CA_SCARD_E_INSUFFICIENT_BUFFER);
    FUZZ_CHECK(short_count == count);
    for (ca_wchar u : small) FUZZ_CHECK(u == 0x5A5A);
  }

  // Exactly the size: the translation, and the guard unit after it untouched.
  std::vector<ca_wchar> buffer(count + 1, 0x5A5A);
  uint32_t fill_count = count;
  FUZZ_CHECK(CA_ListReaders(buffer.data(), &fill_count) == CA_SCARD_S_SUCCESS);
  FUZZ_CHECK(fill_count == count);
  std::vector<ca_wchar> want(count);
  utf16::from_utf8(in, size, want.data(), count);
  FUZZ_CHECK(std::equal(want.begin(), want.end(), buffer.begin()));
  FUZZ_CHECK(buffer[count] == 0x5A5A);

  // Room to spare: the same translation, the list's own length reported
  // (not the buffer's), and every spare unit untouched.
  const uint32_t spare = 1 + static_cast<uint32_t>(data[0] % 64);
  std::vector<ca_wchar> roomy(count + spare, 0x5A5A);
  uint32_t roomy_count = count + spare;
  FUZZ_CHECK(CA_ListReaders(roomy.data(), &roomy_count) == CA_SCARD_S_SUCCESS);
  FUZZ_CHECK(roomy_count == count);
  FUZZ_CHECK(std::equal(want.begin(), want.end(), roomy.begin()));
  for (size_t i = count; i < roomy.size(); ++i) FUZZ_CHECK(roomy[i] == 0x5A5A);
  return 0;
}

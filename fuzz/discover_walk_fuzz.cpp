// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The discovery command's walk over arbitrary reader lists: the input is the
// list as UTF-16 units, exactly filling the buffer the size query asked for,
// closed or not. Nothing outside the buffer may be read (ASan watches), and
// the command ends with 0 for any list of a valid size.
#include <stdio.h>
#include <string.h>

#include <string>

#include "commands.h"
#include "fuzz_check.h"
#include "support/fake_pcsc.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  FUZZ_CHECK(freopen("/dev/null", "w", stdout) != nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::u16string list(size / 2, u'\0');
  if (!list.empty()) memcpy(&list[0], data, list.size() * 2);
  const uint32_t count = static_cast<uint32_t>(list.size());
  fake() = FakePlatform{};
  fake().list_answers = {{CA_SCARD_S_SUCCESS, count, u""}, {CA_SCARD_S_SUCCESS, count, list}};
  const int code = discover_command();
  if (count >= 2 && count <= 65536) FUZZ_CHECK(code == 0);
  else FUZZ_CHECK(code == 2);
  FUZZ_CHECK(!fake().wrote_past_buffer);
  return 0;
}

// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The private PC/SC service the end-to-end tests share: a daemon with a
// two-slot virtual reader holding a T=1 and a T=0 card, and a two-slot
// reader with no card; helpers to run trevik against it.
#ifndef TREVIK_TESTS_E2E_SERVICE_H
#define TREVIK_TESTS_E2E_SERVICE_H

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.h"
#include "private_pcscd.h"
#include "support/expected.h"
#include "support/process.h"

const std::string kEmptyReader = "Empty Reader";

inline ProcessResult trevik(const std::vector<std::string> &args,
                            const std::vector<std::string> &env = {}) {
  std::vector<std::string> argv{TREVIK_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, env);
}

inline std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Polls until the probe answers as expected: cards take a moment to appear.
inline bool wait_for_probe(const std::string &reader, const std::string &line) {
  return poll_until([&] { return trevik({"--probe", reader}).out == line; },
                    std::chrono::milliseconds(50));
}

// The suite's card service, made ready through trevik itself.
class ServiceWithCards : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_PRIVATE_SERVICE();
    std::string why;
    ASSERT_TRUE(start_card_service(
        kEmptyReader,
        [](const std::string &slot, int protocol) {
          return trevik({"--probe", slot}).out == probe_line("00000000", protocol);
        },
        &service_, &why))
        << why;
  }
  void TearDown() override { stop_card_service(&service_); }
  CardService service_;
  PrivateDaemon &daemon_ = service_.daemon;
  std::vector<pid_t> &cards_ = service_.cards;
};

#endif

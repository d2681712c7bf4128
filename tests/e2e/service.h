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
#include <thread>
#include <vector>

#include "e2e.h"
#include "private_pcscd.h"
#include "support/process.h"

const std::string kBanner = "Windows card reader diagnostics (PC/SC). Not payment authorization.\n";
const std::string kCardReader = "Lecteur été €";  // non-ASCII on purpose
const std::string kEmptyReader = "Empty Reader";
constexpr int kCardPort = 0x9A10;
constexpr int kEmptyPort = 0x9A20;

inline std::string probe_line(const char *status, int protocol) {
  return std::string("PCSC_RESULT=0x") + status + " PROTOCOL=" + std::to_string(protocol) +
         " PAYMENT_AUTHORIZED=0\n";
}

inline std::string reader_line(const std::string &name) {
  return "Reader: " + name + " | Payment adapter not configured\n";
}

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
  const auto deadline = std::chrono::steady_clock::now() + kReadyWithin;
  while (std::chrono::steady_clock::now() < deadline) {
    if (trevik({"--probe", reader}).out == line) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class ServiceWithCards : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_PRIVATE_SERVICE();
    std::string why;
    ASSERT_TRUE(start_daemon({{kCardReader, kCardPort}, {kEmptyReader, kEmptyPort}}, &daemon_, &why))
        << why;
    cards_.push_back(insert_card(kCardPort, kAtrT1));
    cards_.push_back(insert_card(kCardPort + 1, kAtrT0));
    ASSERT_TRUE(wait_for_probe(slot_name(kCardReader, 0), probe_line("00000000", 2)))
        << read_file(daemon_.dir + "/pcscd.log");
    ASSERT_TRUE(wait_for_probe(slot_name(kCardReader, 1), probe_line("00000000", 1)))
        << read_file(daemon_.dir + "/pcscd.log");
  }
  void TearDown() override {
    for (pid_t card : cards_) stop_background(card);
    if (daemon_.pid > 0) stop_daemon(&daemon_);
  }
  PrivateDaemon daemon_;
  std::vector<pid_t> cards_;
};

#endif

// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// A reader whose name is not UTF-8, as a serial or hand-configured reader's
// FRIENDLYNAME in Latin-1 gives it: trevik lists the bytes pcscd holds
// (pcsc_scan, another client of the same daemon, prints the same), and
// those bytes, given back to --probe, reach that reader's card. The reading
// names it by those bytes too, and each of its forms stays valid UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "examples.h"
#include "service.h"
#include "support/expected.h"
#include "support/skip_or_fail.h"
#include "support/utf8_judge.h"

namespace {

const std::string kLatinEntry = "Caisse \xE9t\xE9 n\xB0";  // "Caisse été n°" in Latin-1
constexpr int kLatinPort = 0x9A30;

class LatinOneReader : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_PRIVATE_SERVICE();
    std::string why;
    ASSERT_TRUE(start_daemon({{kLatinEntry, kLatinPort}}, &daemon_, &why)) << why;
    card_ = insert_card(kLatinPort, kAtrT1);
    ASSERT_TRUE(wait_for_probe(slot_name(kLatinEntry, 0), probe_line("00000000", 2)))
        << "pcscd said:\n" << read_file(daemon_.dir + "/pcscd.log");
  }
  void TearDown() override {
    if (card_ > 0) stop_background(card_);
    if (daemon_.pid > 0) stop_daemon(&daemon_);
  }
  PrivateDaemon daemon_;
  pid_t card_ = -1;
};

TEST_F(LatinOneReader, ListedAsItsBytesAndProbedByThem) {
  const ProcessResult listed = trevik({"--discover"});
  EXPECT_EQ(listed.out, kBanner + reader_line(slot_name(kLatinEntry, 0)) + reader_line(slot_name(kLatinEntry, 1)));
  EXPECT_EQ(listed.exit_code, 0);

  // pcsc_scan prints the names as the daemon holds them.
  const ProcessResult scan = run_process({"/usr/bin/pcsc_scan", "-r"}, {"LC_ALL=C"});
  ASSERT_EQ(scan.exit_code, 0) << scan.err;
  EXPECT_NE(scan.out.find("0: " + slot_name(kLatinEntry, 0) + "\n"), std::string::npos) << scan.out;

  // The bytes of each reader line, given to --probe.
  const std::string head = EXPECTED_READER_LINE_START, tail = std::string(EXPECTED_READER_LINE_END) + "\n";
  const std::vector<std::string> lines = {listed.out.substr(kBanner.size(), reader_line(slot_name(kLatinEntry, 0)).size())};
  ASSERT_EQ(lines[0].compare(0, head.size(), head), 0);
  const std::string printed = lines[0].substr(head.size(), lines[0].size() - head.size() - tail.size());
  EXPECT_EQ(trevik({"--probe", printed}).out, probe_line("00000000", 2));
  EXPECT_EQ(trevik({"--probe", slot_name(kLatinEntry, 1)}).out, probe_line("8010000C", 0));
  // The name as trevik printed it before: U+FFFD in place of each stray byte.
  EXPECT_EQ(trevik({"--probe", "Caisse \xEF\xBF\xBDt\xEF\xBF\xBD n\xEF\xBF\xBD 00 00"}).out, probe_line("80100009", 0));
}

// The Python example of the README, through the library of this build: the
// name printed as its bytes, and probed by what it listed.
TEST_F(LatinOneReader, ThePythonExampleProbesItByWhatItListed) {
#ifdef TREVIK_SANITIZED
  GTEST_SKIP() << "a sanitizer build's library needs the sanitizer runtime, which Python lacks";
#endif
  const ProcessResult r = run_python_example();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\nprobe " + slot_name(kLatinEntry, 0) + ": 0x00000000 protocol 2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nprobe " + slot_name(kLatinEntry, 1) + ": 0x8010000C protocol 0\n"), std::string::npos) << r.out;
}

// The C# example (Mono) the same way; its console shows each stray byte as
// a replacement, so only the answers are judged.
TEST_F(LatinOneReader, TheCSharpExampleProbesItByWhatItListed) {
#ifdef TREVIK_SANITIZED
  GTEST_SKIP() << "a sanitizer build's library needs the sanitizer runtime, which Mono lacks";
#endif
#ifndef CSHARP_EXAMPLE
  SKIP_OR_FAIL_WITHOUT(false, std::string("no Mono (mcs, mono): the C# example was not run"));
#else
  const ProcessResult r = run_csharp_example();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> answers;
  for (const std::string &line : split_lines(r.out)) {
    if (line.rfind("probe Caisse ", 0) == 0) answers.push_back(line.substr(line.rfind(": ") + 2));
  }
  EXPECT_EQ(answers, (std::vector<std::string>{"0x00000000 protocol 2", "0x8010000C protocol 0"})) << r.out;
#endif
}

TEST_F(LatinOneReader, TheReadingNamesItByItsBytes) {
  const std::string name = slot_name(kLatinEntry, 0);
  const std::string shown = "Caisse \\xe9t\\xe9 n\\xb0 00 00";
  const ProcessResult check = run_process({TREVIK_READING_PATH, "check", "-T", TREVIK_PATH, "-r", name});
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_TRUE(iconv_says_utf8(check.out)) << check.out;
  EXPECT_NE(check.out.find("\nReader: " + shown + "\n"), std::string::npos) << check.out;

  const ProcessResult json = run_process({TREVIK_READING_PATH, "json", "--trevik", TREVIK_PATH, "--probe", name});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  // Python's json module is the judge of the document.
  const ProcessResult parsed = run_process(
      {"/usr/bin/python3", "-c",
       "import json, sys\n"
       "d = json.loads(sys.argv[1])\n"
       "print(d['state']); print(d['readers'][0]); print(d['probes'][0]['state'], d['probes'][0]['fields']['PROTOCOL'])\n",
       json.out},
      {"PYTHONIOENCODING=utf-8"});
  EXPECT_EQ(parsed.out, "readers\n" + shown + "\nok 2\n") << json.out << parsed.err;
}

}  // namespace

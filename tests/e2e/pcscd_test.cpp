// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// trevik against a real PC/SC service: a private pcscd with virtual readers
// and virtual cards, cross-checked against independent clients of the same
// daemon (pcsc_scan and pyscard).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "examples.h"
#include "service.h"
#include "support/expected.h"
#include "support/skip_or_fail.h"

namespace {

const std::vector<std::string> kPythonEnv = {"PYTHONIOENCODING=utf-8", "LC_ALL=C.UTF-8"};

// pyscard's view of the same daemon.
std::vector<std::string> pyscard_readers() {
  const ProcessResult r = run_process(
      {"/usr/bin/python3", "-c",
       "from smartcard.scard import *\n"
       "hr, ctx = SCardEstablishContext(SCARD_SCOPE_USER)\n"
       "hr, readers = SCardListReaders(ctx, [])\n"
       "print('\\n'.join(readers))\n"
       "SCardReleaseContext(ctx)\n"},
      kPythonEnv);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return split_lines(r.out);
}

std::string pyscard_protocol(const std::string &reader) {
  const ProcessResult r = run_process(
      {"/usr/bin/python3", "-c",
       "import sys\n"
       "from smartcard.scard import *\n"
       "hr, ctx = SCardEstablishContext(SCARD_SCOPE_USER)\n"
       "hr, card, proto = SCardConnect(ctx, sys.argv[1], SCARD_SHARE_SHARED,\n"
       "                               SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1)\n"
       "print(proto if hr == 0 else 'error %08X' % (hr & 0xFFFFFFFF))\n"
       "if hr == 0: SCardDisconnect(card, SCARD_LEAVE_CARD)\n"
       "SCardReleaseContext(ctx)\n",
       reader},
      kPythonEnv);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// pcsc_scan's view: "N: name" per reader.
std::vector<std::string> pcsc_scan_readers() {
  const ProcessResult r = run_process({"/usr/bin/pcsc_scan", "-r"}, {"LC_ALL=C.UTF-8"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> names;
  for (const std::string &line : split_lines(r.out)) {
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) names.push_back(line.substr(colon + 2));
  }
  return names;
}

// The order of the readers is the daemon's (it reads its configuration
// folder unsorted); the next test holds it against other clients.
TEST_F(ServiceWithCards, DiscoverListsEverySlotInUtf8) {
  const ProcessResult r = trevik({"--discover"});
  ASSERT_EQ(r.out.substr(0, kBanner.size()), kBanner);
  std::vector<std::string> lines = split_lines(r.out.substr(kBanner.size()));
  std::sort(lines.begin(), lines.end());
  const std::vector<std::string> want = {
      EXPECTED_READER_LINE_START "Empty Reader 00 00" EXPECTED_READER_LINE_END,
      EXPECTED_READER_LINE_START "Empty Reader 00 01" EXPECTED_READER_LINE_END,
      EXPECTED_READER_LINE_START "Lecteur \xc3\xa9t\xc3\xa9 \xe2\x82\xac 00 00" EXPECTED_READER_LINE_END,
      EXPECTED_READER_LINE_START "Lecteur \xc3\xa9t\xc3\xa9 \xe2\x82\xac 00 01" EXPECTED_READER_LINE_END,
  };
  EXPECT_EQ(lines, want);
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
}

TEST_F(ServiceWithCards, DiscoverNamesMatchIndependentClients) {
  std::vector<std::string> ours;
  for (const std::string &line : split_lines(trevik({"--discover"}).out)) {
    const std::string head = EXPECTED_READER_LINE_START, tail = EXPECTED_READER_LINE_END;
    if (line.rfind(head, 0) == 0) ours.push_back(line.substr(head.size(), line.size() - head.size() - tail.size()));
  }
  ASSERT_EQ(ours.size(), 4u);
  EXPECT_EQ(ours, pyscard_readers());
  EXPECT_EQ(ours, pcsc_scan_readers());
}

std::string repeat(const std::string &piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

TEST_F(ServiceWithCards, ProbeReportsStatusAndProtocol) {
  std::vector<ProbeCase> cases = card_service_probe_cases(kEmptyReader);
  cases.insert(cases.end(), {
      {"No Such Reader 00 00", probe_line("80100009", 0), 2},
      {"--discover", probe_line("80100009", 0), 2},  // a name, not an option
      // The daemon's name limit is 128 UTF-8 bytes: at it and one under, the
      // name is asked for; one over, pcsc-lite refuses it. "é" is two bytes.
      {std::string(128, 'x'), probe_line("80100009", 0), 2},
      {std::string(127, 'x'), probe_line("80100009", 0), 2},
      {std::string(129, 'x'), probe_line("80100011", 0), 2},
      {repeat("\xc3\xa9", 64), probe_line("80100009", 0), 2},
      {repeat("\xc3\xa9", 63) + "x", probe_line("80100009", 0), 2},
      {repeat("\xc3\xa9", 64) + "x", probe_line("80100011", 0), 2},
  });
  for (const ProbeCase &c : cases) {
    const ProcessResult r = trevik({"--probe", c.reader});
    EXPECT_EQ(r.out, c.out) << c.reader;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, c.code) << c.reader;
  }
}

TEST_F(ServiceWithCards, ProbeProtocolMatchesPyscard) {
  for (int slot : {0, 1}) {
    const std::string reader = slot_name(kCardReader, slot);
    const std::string ours = trevik({"--probe", reader}).out;
    const std::string theirs = pyscard_protocol(reader);
    EXPECT_EQ(ours, probe_line("00000000", std::stoi(theirs))) << reader << " pyscard: " << theirs;
  }
}

// The self-test's reader calls are refused by the guards: with a daemon
// ready to serve, trevik never even connects to its socket.
TEST_F(ServiceWithCards, SelfTestEstablishesNoContext) {
  const std::string trace = daemon_.dir + "/strace.log";
  const ProcessResult r = run_process({"/usr/bin/strace", "-f", "-qq", "-e", "trace=connect,openat",
                                       "-o", trace, TREVIK_PATH, "--self-test"},
                                      {"ASAN_OPTIONS=detect_leaks=0"});  // LSan cannot run under ptrace
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kPass);
  const std::string calls = read_file(trace);
  EXPECT_NE(calls.find("libsolvane.so.1"), std::string::npos) << "strace saw nothing:\n" << calls;
  EXPECT_EQ(calls.find("pcscd"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("connect("), std::string::npos) << calls;
}

class ServiceWithoutReaders : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_PRIVATE_SERVICE();
    std::string why;
    ASSERT_TRUE(start_daemon({}, &daemon_, &why)) << why;
  }
  void TearDown() override {
    if (daemon_.pid > 0) stop_daemon(&daemon_);
  }
  PrivateDaemon daemon_;
};

TEST_F(ServiceWithoutReaders, DiscoverSaysNoReader) {
  const ProcessResult r = trevik({"--discover"});
  EXPECT_EQ(r.out, kBanner +
                       kNoReaders);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
}

TEST_F(ServiceWithoutReaders, ProbeFindsNoSuchReader) {
  const ProcessResult r = trevik({"--probe", "Lecteur été € 00 00"});
  EXPECT_EQ(r.out, probe_line("80100009", 0));
  EXPECT_EQ(r.exit_code, 2);
}

TEST(NoService, DiscoverSaysServiceUnavailable) {
  SKIP_WITHOUT_PRIVATE_SERVICE();
  const ProcessResult r = trevik({"--discover"});
  EXPECT_EQ(r.out, kBanner + kNoService);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(NoService, ProbeShowsTheStatusAndFails) {
  SKIP_WITHOUT_PRIVATE_SERVICE();
  const ProcessResult r = trevik({"--probe", "Lecteur été € 00 00"});
  EXPECT_EQ(r.out, probe_line("8010001D", 0));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 2);
}

TEST(NoService, SelfTestPasses) {
  SKIP_WITHOUT_PRIVATE_SERVICE();
  const ProcessResult r = trevik({"--self-test"});
  EXPECT_EQ(r.out, kPass);
  EXPECT_EQ(r.exit_code, 0);
}

}  // namespace

namespace {

// Every command, with a successful and a failing outcome where it has both.
struct CommandRun {
  std::vector<std::string> args;
  int exit_code;
};

std::vector<CommandRun> every_command() {
  return {
      {{"--self-test"}, 0},
      {{"--discover"}, 0},
      {{"--probe", slot_name(kCardReader, 0)}, 0},
      {{"--probe", "No Such Reader 00 00"}, 2},
      {{"--transition", "0", "0"}, 0},
      {{"--transition", "9", "0"}, 2},
      {{"--help"}, 2},
  };
}

std::string joined(const std::vector<std::string> &args) {
  std::string s;
  for (const std::string &a : args) s += a + " ";
  return s;
}

// `trevik ... | head -1` with the reader already gone: the write fails, and
// the exit code is still the command's, not a death by SIGPIPE.
TEST_F(ServiceWithCards, ClosedOutputPipeKeepsTheExitCode) {
  for (const CommandRun &c : every_command()) {
    std::vector<std::string> argv{TREVIK_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ProcessResult r = run_with_closed_stdout(argv);
    EXPECT_EQ(r.signal, 0) << joined(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << joined(c.args);
    EXPECT_EQ(r.err, "") << joined(c.args);
  }
}

// The write(2) calls that reached standard output, as strace shows their
// bytes (escaped: a line feed is the two characters \n).
std::vector<std::string> stdout_writes(const std::string &trace) {
  std::vector<std::string> writes;
  for (const std::string &line : split_lines(read_file(trace))) {
    const std::string head = "write(1, \"";
    const size_t start = line.find(head), end = line.rfind("\", ");
    if (start != std::string::npos && end != std::string::npos && end > start) {
      writes.push_back(line.substr(start + head.size(), end - start - head.size()));
    }
  }
  return writes;
}

size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// With standard output unbuffered, as a Windows console is, each line still
// reaches the system in one write: no other program's output can land in it.
TEST_F(ServiceWithCards, EachLineIsOneWriteWhenOutputIsUnbuffered) {
  const std::string trace = daemon_.dir + "/writes.log";
  for (const CommandRun &c : every_command()) {
    std::vector<std::string> argv{"/usr/bin/strace", "-qq", "-e", "trace=write",
                                  "-e", "signal=none", "-s", "100000", "-o", trace,
                                  "/usr/bin/stdbuf", "-o0", TREVIK_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // LSan cannot run under ptrace; stdbuf preloads its helper before ASan's runtime.
    const ProcessResult r =
        run_process(argv, {"ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"});
    ASSERT_EQ(r.exit_code, c.exit_code) << joined(c.args) << r.err;
    const std::vector<std::string> lines = split_lines(r.out);
    const std::vector<std::string> writes = stdout_writes(trace);
    EXPECT_EQ(writes.size(), lines.size()) << joined(c.args) << read_file(trace);
    for (const std::string &w : writes) {
      EXPECT_EQ(count_of(w, "\\n"), 1u) << joined(c.args) << ": " << w;
      EXPECT_EQ(w.substr(w.size() - 2), "\\n") << joined(c.args) << ": " << w;
    }
  }
  std::remove(trace.c_str());
}

}  // namespace

namespace {

// The probe lines an example prints after its seven fixed lines: one per
// reader of the fixture's daemon, in any order.
void expect_example_probes(const std::vector<std::string> &lines) {
  std::vector<std::string> probes(lines.begin() + 7, lines.end());
  std::sort(probes.begin(), probes.end());
  const std::vector<std::string> want = {
      "probe Empty Reader 00 00: 0x8010000C protocol 0",
      "probe Empty Reader 00 01: 0x8010000C protocol 0",
      "probe " + slot_name(kCardReader, 0) + ": 0x00000000 protocol 2",
      "probe " + slot_name(kCardReader, 1) + ": 0x00000000 protocol 1",
  };
  EXPECT_EQ(probes, want);
}

// The Python example against the daemon: the listing and a probe of each reader.
TEST_F(ServiceWithCards, PythonExampleListsAndProbes) {
#ifdef TREVIK_SANITIZED
  GTEST_SKIP() << "a sanitizer build's library needs the sanitizer runtime, which Python lacks";
#endif
  const ProcessResult r = run_python_example();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines = split_lines(r.out);
  ASSERT_EQ(lines.size(), 11u) << r.out;
  EXPECT_EQ(lines[3], "amount 2^32+1 -> 0");
  EXPECT_EQ(lines[6], "readers 0x00000000 4");
  expect_example_probes(lines);
}

// The C# example (DllImport, cdecl, ushort[] names, uint status) under Mono,
// through the library of this build, against the daemon: it prints what the
// Python example prints, line for line, and the lines are right.
TEST_F(ServiceWithCards, CSharpExampleAgreesWithPython) {
#ifdef TREVIK_SANITIZED
  GTEST_SKIP() << "a sanitizer build's library needs the sanitizer runtime, which Mono lacks";
#endif
#ifndef CSHARP_EXAMPLE
  SKIP_OR_FAIL_WITHOUT(false, std::string("no Mono (mcs, mono): the C# example was not run"));
#else
  const ProcessResult cs = run_csharp_example();
  ASSERT_EQ(cs.exit_code, 0) << cs.err;
  EXPECT_EQ(cs.err, "");
  const ProcessResult py = run_python_example();
  ASSERT_EQ(py.exit_code, 0) << py.err;
  EXPECT_EQ(cs.out, py.out);

  const std::vector<std::string> lines = split_lines(cs.out);
  ASSERT_EQ(lines.size(), 11u) << cs.out;
  const std::vector<std::string> head = {"version 1",
                                         "transition 0 2 -> 1",
                                         "amount 99999999 -> 1",
                                         "amount 2^32+1 -> 0",
                                         "list guard 0x80100004",
                                         "probe guard 0x80100004 protocol 7",
                                         "readers 0x00000000 4"};
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7), head);
  expect_example_probes(lines);
#endif
}

}  // namespace

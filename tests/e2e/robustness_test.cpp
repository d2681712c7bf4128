// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// trevik on a real PC/SC service that misbehaves, and with hostile input:
// what it prints and returns is always one of its documented rows, and it
// never crashes, leaks or touches what it should not.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "service.h"
#include "support/expected.h"

#ifdef TREVIK_SANITIZED
#define SKIP_IN_SANITIZER_BUILD(why) GTEST_SKIP() << why
#else
#define SKIP_IN_SANITIZER_BUILD(why) (void)0
#endif

namespace {

std::vector<std::string> with_fault(const char *fault, pid_t daemon) {
  return {"LD_PRELOAD=" FAULT_SHIM_PATH, std::string("TREVIK_FAULT=") + fault,
          "TREVIK_FAULT_PID=" + std::to_string(daemon)};
}

// A probe line with a failure status and the given protocol, exit code 2.
void expect_probe_failure(const ProcessResult &r, int protocol) {
  static const std::regex line("PCSC_RESULT=0x[0-9A-F]{8} PROTOCOL=([0-9]+) PAYMENT_AUTHORIZED=0\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.out, m, line)) << r.out;
  EXPECT_NE(r.out.substr(0, 23), "PCSC_RESULT=0x00000000 ") << r.out;
  EXPECT_EQ(m[1].str(), std::to_string(protocol)) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 2);
}

TEST_F(ServiceWithCards, DaemonStoppedBetweenSizeQueryAndFill) {
  const ProcessResult r = trevik({"--discover"}, with_fault("between_list_calls", daemon_.pid));
  EXPECT_EQ(r.out, kBanner + kNoService);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
}

TEST_F(ServiceWithCards, DaemonStoppedBeforeTheConnection) {
  const ProcessResult r =
      trevik({"--probe", slot_name(kCardReader, 0)}, with_fault("before_connect", daemon_.pid));
  expect_probe_failure(r, 0);
}

// The connection was made, so the protocol is shown beside the disconnect's failure.
TEST_F(ServiceWithCards, DaemonStoppedBeforeTheDisconnect) {
  const ProcessResult r =
      trevik({"--probe", slot_name(kCardReader, 0)}, with_fault("before_disconnect", daemon_.pid));
  expect_probe_failure(r, 2);
}

TEST_F(ServiceWithCards, CardTakenAwayBetweenDiscoveryAndProbe) {
  const std::string reader = slot_name(kCardReader, 0);
  EXPECT_NE(trevik({"--discover"}).out.find(reader), std::string::npos);
  stop_background(cards_[0]);
  cards_[0] = -1;
  // At once the removal may not have been seen yet: either answer is a row.
  const ProcessResult at_once = trevik({"--probe", reader});
  if (at_once.exit_code == 0) {
    EXPECT_EQ(at_once.out, probe_line("00000000", 2));
  } else {
    expect_probe_failure(at_once, 0);
  }
  EXPECT_TRUE(wait_for_probe(reader, probe_line("8010000C", 0)));
}

// pcsc-lite waits for its daemon without a time-out, and so does trevik: a
// frozen daemon holds the run until it resumes, which then ends correctly.
TEST_F(ServiceWithCards, FrozenDaemonHoldsTheRunUntilItResumes) {
  const std::string out_path = daemon_.dir + "/frozen.out";
  ASSERT_EQ(kill(daemon_.pid, SIGSTOP), 0);
  const pid_t run = start_background({TREVIK_PATH, "--discover"}, out_path);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  int status = 0;
  EXPECT_EQ(waitpid(run, &status, WNOHANG), 0) << "trevik finished while the daemon was frozen";
  ASSERT_EQ(kill(daemon_.pid, SIGCONT), 0);
  ASSERT_EQ(waitpid(run, &status, 0), run);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string out = read_file(out_path);
  EXPECT_EQ(out.substr(0, kBanner.size()), kBanner);
  EXPECT_NE(out.find(reader_line(slot_name(kCardReader, 0))), std::string::npos) << out;
}

TEST_F(ServiceWithCards, HostileReaderNames) {
  const struct {
    const char *label;
    std::string name;
    const char *status;
  } cases[] = {
      // One argument can be at most 128 KiB on Linux; the longest a reader name can be is 128 bytes.
      {"longest argument Linux allows", std::string(128 * 1024 - 1, 'R'), "80100011"},
      {"one byte over a reader name", std::string(129, 'R'), "80100011"},
      {"line feed inside", slot_name(kCardReader, 0) + "\nPCSC_RESULT=0x00000000", "80100009"},
      {"malformed UTF-8", "Lecteur \xff\xfe", "80100009"},
      {"only a line feed", "\n", "80100009"},
  };
  for (const auto &c : cases) {
    const ProcessResult r = trevik({"--probe", c.name});
    EXPECT_EQ(r.out, probe_line(c.status, 0)) << c.label;  // exactly one line, name not echoed
    EXPECT_EQ(r.err, "") << c.label;
    EXPECT_EQ(r.exit_code, 2) << c.label;
  }
}

TEST(HostileArguments, LongAndManyArgumentsGiveTheUsageLineOrSilence) {
  SKIP_WITHOUT_PRIVATE_SERVICE();
  const std::string big(128 * 1024 - 1, '0');
  const std::string usage =
      "Usage: trevik --self-test | --discover | --probe \"reader name\" | --transition STATE "
      "EVENT\n";
  std::vector<std::string> many(4000, std::string(250, 'x'));  // about 1 MiB in all
  const struct {
    const char *label;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"long option", {big}, usage},
      {"long state", {"--transition", big, "0"}, ""},
      {"about 1 MiB of arguments", many, usage},
  };
  for (const auto &c : cases) {
    const ProcessResult r = trevik(c.args);
    EXPECT_EQ(r.out, c.out) << c.label;
    EXPECT_EQ(r.err, "") << c.label;
    EXPECT_EQ(r.exit_code, 2) << c.label;
  }
}

// Under valgrind, every command against the real daemon: no error, nothing
// left allocated at exit.
TEST_F(ServiceWithCards, EveryCommandIsCleanUnderMemcheck) {
  SKIP_IN_SANITIZER_BUILD("valgrind cannot run a sanitizer build; the plain build runs this");
  const std::vector<std::vector<std::string>> commands = {
      {"--discover"},
      {"--probe", slot_name(kCardReader, 0)},
      {"--probe", slot_name(kEmptyReader, 0)},
      {"--probe", "No Such Reader"},
      {"--self-test"},
      {"--transition", "0", "2"},
      {"--bogus"},
  };
  for (const auto &args : commands) {
    // Deep enough stacks for the suppression to see who called dlopen.
    std::vector<std::string> argv = {"/usr/bin/valgrind", "--tool=memcheck", "--leak-check=full",
                                     "--show-leak-kinds=all", "--errors-for-leak-kinds=all",
                                     "--num-callers=40", "--suppressions=" VALGRIND_SUPPRESSIONS,
                                     "--error-exitcode=99", "--quiet", TREVIK_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult r = run_process(argv);
    EXPECT_NE(r.exit_code, 99) << args[0] << ":\n" << r.err;
    EXPECT_EQ(r.err, "") << args[0];
    EXPECT_FALSE(r.out.empty()) << args[0];
  }
}

// What each command touches, seen by strace: no file but the shared
// libraries it loads, nothing read from standard input, nothing written to
// standard error.
TEST_F(ServiceWithCards, CommandsTouchNoFileStdinOrStderr) {
  SKIP_IN_SANITIZER_BUILD("the sanitizer runtime reads files of its own; the plain build runs this");
  const std::vector<std::vector<std::string>> commands = {
      {"--discover"}, {"--probe", slot_name(kCardReader, 0)}, {"--self-test"},
      {"--transition", "1", "3"}, {}};
  static const std::regex opened("openat\\(AT_FDCWD, \"([^\"]*)\", [^)]*\\) = [0-9]+");
  static const std::regex library(".*\\.so(\\.[0-9]+)*$");
  for (const auto &args : commands) {
    const std::string trace = daemon_.dir + "/strace.log";
    std::vector<std::string> argv = {"/usr/bin/strace", "-f", "-qq", "-o", trace, "-e",
                                     "trace=openat,open,creat,read,readv,pread64,write,writev",
                                     TREVIK_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult r = run_process(argv, {"ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_FALSE(r.out.empty());
    const std::vector<std::string> calls = split_lines(read_file(trace));
    ASSERT_FALSE(calls.empty());
    for (const std::string &call : calls) {
      std::smatch m;
      if (std::regex_search(call, m, opened)) {
        const std::string path = m[1].str();
        EXPECT_TRUE(std::regex_match(path, library) || path == "/etc/ld.so.cache")
            << "opened " << path;
      }
      EXPECT_EQ(call.find(" read(0,"), std::string::npos) << call;
      EXPECT_EQ(call.find(" write(2,"), std::string::npos) << call;
      EXPECT_EQ(call.find(" open("), std::string::npos) << call;
    }
  }
}

}  // namespace

namespace {

// Every allocation the real tool makes, failed one at a time (the N-th call
// of malloc or calloc, for each N that the command reaches, the C library's
// and pcsc-lite's own included): never a crash, never a line that is not
// one of the command's, and where trevik's own allocation fails (the
// argument block, discovery's list buffer), exit code 2 with nothing beyond
// what was already written.
const std::string kUsageLine =
    "Usage: trevik --self-test | --discover | --probe \"reader name\" | --transition STATE EVENT\n";

TEST_F(ServiceWithCards, EveryAllocationFailingInTurn) {
  SKIP_IN_SANITIZER_BUILD("the sanitizer's allocator, linked into trevik, shadows a preloaded one");
  const std::string report = daemon_.dir + "/allocations";
  const std::string error_line = "Reader discovery error: 0x[0-9A-F]{8}\n";
  const std::string probe_failure = "PCSC_RESULT=0x[0-9A-F]{8} PROTOCOL=0 PAYMENT_AUTHORIZED=0\n";
  const struct {
    std::vector<std::string> args;
    std::string success;  // the whole output when nothing fails
    int success_code;
    // Another output allowed with exit code 2: this text, then what matches
    // the regular expression (none when both are empty).
    std::string also_start, also_rest;
    std::vector<std::string> must_see;  // outputs with exit code 2 that some N must give
  } commands[] = {
      {{"--self-test"}, kPass, 0, "", "", {""}},
      {{"--transition", "1", "3"}, "2\n", 0, "", "", {""}},
      {{"--help"}, kUsageLine, 2, "", "", {""}},
      {{"--probe", slot_name(kCardReader, 0)}, probe_line("00000000", 2), 0, "", probe_failure, {""}},
      {{"--discover"}, "", 0, kBanner, "(" + error_line + ")?", {"", kBanner}},
  };
  // pcsc-lite 2's libpcsclite.so.1 loads the client proper at the first
  // call and says so on standard error when that fails: with an allocation
  // failing inside the dynamic loader, that line is pcsc-lite's own.
  const std::regex pcsclite_loader_failed("loading \"libpcsclite_real\\.so\\.1\" failed: [^\n]*\n");
  for (const auto &c : commands) {
    const std::string label = c.args[0];
    std::vector<std::string> env = {"LD_PRELOAD=" FAIL_NTH_ALLOC_PATH, "FAIL_ALLOC_REPORT=" + report};
    const ProcessResult clean = trevik(c.args, env);
    const unsigned long total = std::stoul(read_file(report));
    ASSERT_EQ(clean.exit_code, c.success_code) << label;
    const std::string success = c.success.empty() ? clean.out : c.success;
    if (!c.success.empty()) EXPECT_EQ(clean.out, c.success) << label;
    ASSERT_GT(total, 0u) << label << ": the preloaded allocator saw nothing";

    std::set<std::string> seen;
    for (unsigned long n = 1; n <= total; ++n) {
      env.push_back("FAIL_ALLOC_AT=" + std::to_string(n));
      const ProcessResult r = trevik(c.args, env);
      env.pop_back();
      const std::string at = label + " with allocation " + std::to_string(n) + " failing";
      EXPECT_EQ(r.signal, 0) << at;
      EXPECT_TRUE(r.err.empty() || std::regex_match(r.err, pcsclite_loader_failed)) << at << ": " << r.err;
      if (r.out == success && r.exit_code == c.success_code) continue;
      // A lost service or a refused reader are answers pcsc-lite may give
      // when its own allocation fails; they are still the command's lines.
      const bool service_gone = label == "--discover" && r.exit_code == 0 &&
                                r.out == kBanner + kNoService;
      const bool also = (!c.also_start.empty() || !c.also_rest.empty()) &&
                        r.out.rfind(c.also_start, 0) == 0 &&
                        std::regex_match(r.out.substr(c.also_start.size()), std::regex(c.also_rest));
      const bool allowed_other = r.exit_code == 2 && (r.out.empty() || also);
      EXPECT_TRUE(service_gone || allowed_other) << at << ": exit " << r.exit_code << "\n" << r.out;
      if (r.exit_code == 2) seen.insert(r.out);
    }
    for (const std::string &want : c.must_see)
      EXPECT_EQ(seen.count(want), 1u) << label << ": no N gave exit 2 with output \"" << want << "\"";
  }
}

}  // namespace

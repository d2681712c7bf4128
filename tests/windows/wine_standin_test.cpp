// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The Windows binaries that ship, run under Wine: the command-line table and
// the self-test, and, with the stand-in winscard.dll, the rows a real PC/SC
// service cannot be made to give. Every line ends with CR LF.
// Built twice: for the x86_64 binaries under the host's Wine, and for the
// i686 ones under the 32-bit Wine of the Debian 13 root, emulated by qemu
// (EMULATED_I386_ROOT).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/cli_cases.h"
#include "wine.h"
#include "support/expected.h"

namespace {

#ifdef EMULATED_I386_ROOT
WineSetup the_wine() {
  WineSetup s;
  s.root = EMULATED_I386_ROOT;
  s.wine = "/usr/lib/wine/wine";
  s.wineserver = "/usr/lib/wine/wineserver64";
  s.prefix = "/var/tmp/trevik-wine-prefix";
  s.env = {"HOME=/root", "XDG_RUNTIME_DIR=/tmp"};
  return s;
}

bool enter_wine(const WineSetup &setup, std::string *why) {
  struct stat st;
  if (stat(DEBIAN13_ROOT_STAMP, &st) != 0) {
    *why = "no Debian 13 root at " + setup.root + " (script/roots build debian13 makes it)";
    return false;
  }
  return enter_emulated_i386_root(setup.root, why) && wine_usable(setup, why);
}
#else
WineSetup the_wine() {
  WineSetup s;
  s.wine = "/usr/lib/wine/wine64";
  s.wineserver = "/usr/lib/wine/wineserver64";
  s.prefix = WINE_PREFIX_DIR;
  return s;
}

bool enter_wine(const WineSetup &setup, std::string *why) { return wine_usable(setup, why); }
#endif

// One Wine session and one staged copy of the binaries for the whole process.
class Wine : public testing::Environment {
 public:
  void SetUp() override {
    setup = the_wine();
    usable = enter_wine(setup, &why) && start_wine_session(setup, &session, &why);
    if (!usable) return;
    shipped = stage_files(setup, {WINDOWS_DIR "/bin/trevik.exe", WINDOWS_DIR "/bin/solvane.dll"},
                          "wine-shipped");
    stand_in = stage_files(setup, {WINDOWS_DIR "/bin/trevik.exe", WINDOWS_DIR "/bin/solvane.dll",
                                   WINDOWS_DIR "/stand-in/winscard.dll"},
                           "wine-stand-in");
  }
  void TearDown() override {
    const std::string crashes = stop_wine_session(&session, setup);
    if (!crashes.empty()) ADD_FAILURE() << "a Wine process crashed during this run; winedbg's report:\n" << crashes;
    if (!shipped.empty()) remove_tree(setup.root + shipped);
    if (!stand_in.empty()) remove_tree(setup.root + stand_in);
  }
  WineSetup setup;
  WineSession session;
  bool usable = false;
  std::string why, shipped, stand_in;  // the folders as Wine sees them
};

Wine *g_wine = static_cast<Wine *>(testing::AddGlobalTestEnvironment(new Wine));

#define SKIP_WITHOUT_WINE() SKIP_OR_FAIL_WITHOUT(g_wine->usable, g_wine->why)

ProcessResult shipped(const std::vector<std::string> &args) {
  return run_wine(g_wine->setup, g_wine->shipped + "/trevik.exe", args);
}

class WineCommandLine : public testing::TestWithParam<CliCase> {};

TEST_P(WineCommandLine, WritesExactlyWithCrLfAndExits) {
  SKIP_WITHOUT_WINE();
  const CliCase &c = GetParam();
  const ProcessResult r = shipped(c.args);
  EXPECT_EQ(r.out, crlf(c.out));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, c.exit_code);
}

// Malformed UTF-8 in an argument is a Linux-side notion: Wine decides how
// such bytes reach a Windows program, so those cases stay in the native table.
std::vector<CliCase> portable(std::vector<CliCase> cases) {
  std::vector<CliCase> out;
  for (const CliCase &c : cases)
    if (std::string(c.label).find("malformed") == std::string::npos) out.push_back(c);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Usage, WineCommandLine, testing::ValuesIn(portable(usage_cases())));
INSTANTIATE_TEST_SUITE_P(Transition, WineCommandLine,
                         testing::ValuesIn(portable(transition_cases())));

TEST(WineSelfTest, PassesWithoutAnyPcscService) {
  SKIP_WITHOUT_WINE();
  const ProcessResult r = shipped({"--self-test"});
  EXPECT_EQ(r.out, crlf(kPass));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
}

// Control Flow Guard: with no loader to put its own check in place, an
// indirect call runs through the module's own guard pointer, which must aim
// at code (mingw-w64's runtime aims it at data: an i686 program built with it
// dies here at its first guarded call).
TEST(WineGuardedCall, RunsThroughTheModulesGuardPointer) {
  SKIP_WITHOUT_WINE();
  const std::string folder =
      stage_files(g_wine->setup, {WINDOWS_DIR "/stand-in/guarded_call.exe"}, "wine-guarded");
  const ProcessResult r = run_wine(g_wine->setup, folder + "/guarded_call.exe", {});
  remove_tree(g_wine->setup.root + folder);
  EXPECT_EQ(r.out, crlf("42\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
}

// A crash of any Wine process of the session is reported by winedbg into the
// prefix (test_prefix.reg), where the session's end finds it: the report
// names the faulting module, whichever process it was in.
TEST(WineCrashReport, NamesTheFaultingModule) {
  SKIP_WITHOUT_WINE();
  const std::string folder =
      stage_files(g_wine->setup, {WINDOWS_DIR "/stand-in/null_read.exe"}, "wine-null-read");
  const ProcessResult r = run_wine(g_wine->setup, folder + "/null_read.exe", {});
  // winedbg may still be writing when the program has gone: its report ends
  // with the host's version.
  while (read_file(crash_report_path(g_wine->setup)).find("Host version:") == std::string::npos)
    usleep(10 * 1000);
  const std::string report = take_crash_report(g_wine->setup);
  remove_tree(g_wine->setup.root + folder);
  // (Its exit status says nothing: winedbg ends it, and Linux sees 5 in one
  // run and 0 in the next.)
  EXPECT_EQ(r.out, crlf("reading\n"));
  // Its module list names every module of the crashed process.
  const size_t modules = report.find("\nModules:\n");
  EXPECT_NE(modules, std::string::npos) << report;
  EXPECT_NE(report.find(" null_read\n", modules), std::string::npos) << report;
#ifdef EMULATED_I386_ROOT
  // qemu's user-mode emulation hands the 32-bit Wine the fault as SIGILL,
  // and winedbg attached to the emulated 32-bit process now and then cannot
  // read the exception ("Couldn't get first exception ... No backtrace
  // available"): the module list is what is sure there.
  EXPECT_NE(r.err.find("wine: Unhandled illegal instruction"), std::string::npos) << r.err;
#else
  const std::string fault = "page fault on read access to";
  EXPECT_NE(r.err.find("wine: Unhandled " + fault), std::string::npos) << r.err;
  EXPECT_NE(report.find("Unhandled exception: " + fault), std::string::npos) << report;
  EXPECT_NE(report.find("Backtrace:"), std::string::npos) << report;
  EXPECT_NE(report.find("=>0 0x"), std::string::npos) << report;
  EXPECT_NE(report.find(" in null_read ("), std::string::npos) << report;
#endif
}

// --- The stand-in winscard.dll ---

struct StandInCase {
  const char *label;
  std::string scenario;
  std::vector<std::string> args;
  std::string out;  // with "\n"
  int exit_code;
  std::string calls;  // the stand-in's call log, empty: not checked
};

void PrintTo(const StandInCase &c, std::ostream *os) { *os << c.label; }

class WineStandIn : public testing::TestWithParam<StandInCase> {};

TEST_P(WineStandIn, ShowsTheRowAsWritten) {
  SKIP_WITHOUT_WINE();
  const StandInCase &c = GetParam();
  const std::string log = g_wine->stand_in + "/calls.log";  // as Wine sees it
  const std::string host_log = g_wine->setup.root + log;
  unlink(host_log.c_str());
  const ProcessResult r =
      run_wine(g_wine->setup, g_wine->stand_in + "/trevik.exe", c.args,
               {"WINEDLLOVERRIDES=winscard=n;winemenubuilder.exe=d", "TREVIK_WINSCARD_SCENARIO=" + c.scenario,
                "TREVIK_WINSCARD_LOG=Z:" + log});
  EXPECT_EQ(r.out, crlf(c.out));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, c.exit_code);
  const std::string calls = read_file(host_log);
  EXPECT_FALSE(calls.empty()) << "the stand-in winscard.dll was not the one loaded";
  if (!c.calls.empty()) EXPECT_EQ(calls, c.calls);
}

const std::string kSizeFill19 = "list 0 19;list 0 19 Reader A|Reader B";
const std::string kTwoLines = reader_line("Reader A") + reader_line("Reader B");

INSTANTIATE_TEST_SUITE_P(Probe, WineStandIn, testing::Values(
    StandInCase{"T=1", "connect 0 2", {"--probe", "Reader A"}, probe_line("00000000", 2), 0,
                "establish\nconnect Reader A\ndisconnect\nrelease\n"},
    StandInCase{"disconnect fails", "connect 0 1;disconnect 80100069", {"--probe", "Reader A"},
                probe_line("80100069", 1), 2, "establish\nconnect Reader A\ndisconnect\nrelease\n"},
    StandInCase{"connect fails", "connect 80100009 0", {"--probe", "Nobody"},
                probe_line("80100009", 0), 2, "establish\nconnect Nobody\nrelease\n"},
    StandInCase{"no service", "establish 8010001D", {"--probe", "Reader A"},
                probe_line("8010001D", 0), 2, "establish\n"},
    StandInCase{"release fails", "release 80100003", {"--probe", "Reader A"},
                probe_line("00000000", 2), 0, ""},
    // Windows command-line splitting: quoted spaces stay one argument and
    // wildcards are not expanded.
    StandInCase{"name with spaces", "", {"--probe", "Lecteur été € 00 01"},
                probe_line("00000000", 2), 0,
                "establish\nconnect Lecteur été € 00 01\ndisconnect\nrelease\n"},
    StandInCase{"star is a name", "", {"--probe", "*"}, probe_line("00000000", 2), 0,
                "establish\nconnect *\ndisconnect\nrelease\n"},
    StandInCase{"option-like name", "", {"--probe", "--discover"}, probe_line("00000000", 2), 0,
                "establish\nconnect --discover\ndisconnect\nrelease\n"}));

INSTANTIATE_TEST_SUITE_P(Discover, WineStandIn, testing::Values(
    StandInCase{"two readers", kSizeFill19, {"--discover"}, kBanner + kTwoLines, 0,
                "establish\nlist size 0\nrelease\nestablish\nlist fill 19\nrelease\n"},
    StandInCase{"grew then fit",
                "list 0 5;list 80100008 9;list 0 9;list 80100008 19;" + kSizeFill19,
                {"--discover"}, kBanner + kTwoLines, 0,
                "establish\nlist size 0\nrelease\nestablish\nlist fill 5\nrelease\n"
                "establish\nlist size 9\nrelease\nestablish\nlist fill 9\nrelease\n"
                "establish\nlist size 19\nrelease\nestablish\nlist fill 19\nrelease\n"},
    StandInCase{"grew three times",
                "list 0 5;list 80100008 9;list 0 9;list 80100008 19;list 0 19;list 80100008 30",
                {"--discover"}, kBanner + "Reader discovery error: 0x80100008\n", 2, ""},
    StandInCase{"size 0", "list 0 0", {"--discover"}, kBanner + "Invalid reader list size.\n", 2, ""},
    StandInCase{"size 1", "list 0 1", {"--discover"}, kBanner + "Invalid reader list size.\n", 2, ""},
    StandInCase{"size 65537", "list 0 65537", {"--discover"},
                kBanner + "Invalid reader list size.\n", 2, ""},
    StandInCase{"size 2", "list 0 2;list 0 2 ", {"--discover"}, kBanner, 0, ""},
    StandInCase{"size 65536", "list 0 65536;list 0 65536 R|[78*65531]", {"--discover"},
                kBanner + reader_line("R"), 0, ""},
    StandInCase{"8191 and 8192 bytes",
                "list 0 16391;list 0 16391 [61*8191]|[62*8192]|B", {"--discover"},
                kBanner + reader_line(std::string(8191, 'a')) + reader_line("B"), 0, ""},
    StandInCase{"8192 bytes of euro signs and a letter",
                "list 0 5469;list 0 5469 [20AC*2730]a|[20AC*2730]ab", {"--discover"},
                kBanner + reader_line([] {
                  std::string s;
                  for (int i = 0; i < 2730; ++i) s += "\xe2\x82\xac";
                  return s + "a";
                }()),
                0, ""},
    StandInCase{"non-ASCII and lone surrogate", "list 0 20;list 0 20 Lecteur été €|R[D800]",
                {"--discover"},
                kBanner + reader_line("Lecteur \xc3\xa9t\xc3\xa9 \xe2\x82\xac") +
                    reader_line("R\xef\xbf\xbd"),
                0, ""},
    StandInCase{"no service", "establish 8010001D", {"--discover"},
                kBanner + kNoService, 0,
                "establish\n"},
    StandInCase{"service stopped at the fill", "list 0 19;list 8010001E 0", {"--discover"},
                kBanner + kNoService, 0,
                ""},
    StandInCase{"no readers", "list 8010002E 0", {"--discover"},
                kBanner +
                    kNoReaders,
                0, ""},
    StandInCase{"invalid parameter from the fill", "list 0 19;list 80100004 19", {"--discover"},
                kBanner + "Reader discovery error: 0x80100004\n", 2, ""}));

#ifdef WINDOWS_CONSUMERS_DIR
// Programs an integrator built against the release zip (release_zip.sh):
// the MSVC way, and through the CMake package with clang-cl and mingw-w64.
// Each exits with 0 when every answer it got from solvane.dll was right.
TEST(WineConsumers, ProgramsBuiltAgainstTheZipGetRightAnswers) {
  SKIP_WITHOUT_WINE();
  const std::string dir = WINDOWS_CONSUMERS_DIR;
  const std::vector<std::string> programs = {"msvc-style.exe", "clang-cl.exe", "mingw.exe"};
  std::vector<std::string> files = {dir + "/solvane.dll"};
  for (const std::string &p : programs) files.push_back(dir + "/" + p);
  const std::string staged = stage_files(g_wine->setup, files, "wine-consumers");
  for (const std::string &p : programs) {
    struct stat st;
    ASSERT_EQ(stat((g_wine->setup.root + staged + "/" + p).c_str(), &st), 0)
        << p << " was not built (windows_release_zip_* makes it)";
    const ProcessResult r = run_wine(g_wine->setup, staged + "/" + p, {});
    EXPECT_EQ(r.exit_code, 0) << p << ": the number of the first wrong answer";
  }
  remove_tree(g_wine->setup.root + staged);
}
#endif

}  // namespace

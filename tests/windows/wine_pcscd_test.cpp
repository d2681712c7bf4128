// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// The Windows binaries that ship, under Wine 10 against a real PC/SC
// service: pcscd and Wine from a Debian 13 root, in a private namespace,
// with vpcd virtual readers and the suite's virtual cards. Discovery is held
// against an independent Windows client of the same service.
// Built twice: for the x86_64 binaries under the root's 64-bit Wine, and for
// the i686 ones under its 32-bit Wine, emulated by qemu (EMULATED_I386),
// which reaches 32-bit pcsc-lite through the suite's adapter
// (pcsclite_i386_adapter.c).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/private_pcscd.h"
#include "wine.h"
#include "support/expected.h"

namespace {

const std::string kRoot = DEBIAN13_ROOT_DIR;
const std::string kStage = "/tmp/stage";  // inside the root
const std::string kPlainReader = "Plain Reader";

std::string g_unavailable;
WineSetup g_wine;
WineSession g_session;

#define SKIP_WITHOUT_SERVICE() SKIP_OR_FAIL_WITHOUT(g_unavailable.empty(), g_unavailable)

ProcessResult trevik(const std::vector<std::string> &args) {
  return run_wine(g_wine, kStage + "/trevik.exe", args);
}

std::vector<std::string> lines_of(const std::string &crlf_text) {
  std::vector<std::string> lines;
  std::istringstream in(crlf_text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The suite's card service, made ready through the Windows trevik under Wine.
class Wine10Service : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_SERVICE();
    std::string why;
    ASSERT_TRUE(start_card_service(
        kPlainReader,
        [](const std::string &slot, int protocol) {
          return trevik({"--probe", slot}).out == crlf(probe_line("00000000", protocol));
        },
        &service_, &why, kRoot))
        << why;
  }
  void TearDown() override { stop_card_service(&service_); }
  CardService service_;
};

// What trevik prints is what the platform's SCardListReadersW reports, each
// name in UTF-8; every reader of the service is among them, in order.
TEST_F(Wine10Service, DiscoverListsWhatThePlatformReports) {
  const ProcessResult r = trevik({"--discover"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.out.substr(0, kBanner.size() + 1), crlf(kBanner));
  EXPECT_EQ(r.out.find('\n'), r.out.find("\r\n") + 1) << "every line ends with CR LF";

  std::vector<std::string> ours;
  for (const std::string &line : lines_of(r.out.substr(kBanner.size() + 1))) {
    const std::string head = EXPECTED_READER_LINE_START, tail = EXPECTED_READER_LINE_END;
    ASSERT_EQ(line.rfind(head, 0), 0u) << line;
    ASSERT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    ours.push_back(line.substr(head.size(), line.size() - head.size() - tail.size()));
  }
  const ProcessResult peer = run_wine(g_wine, kStage + "/list_readers_w.exe", {});
  ASSERT_EQ(peer.exit_code, 0) << peer.out;
  EXPECT_EQ(ours, lines_of(peer.out));

  std::vector<std::string> wanted = {slot_name(kCardReader, 0), slot_name(kCardReader, 1),
                                     slot_name(kPlainReader, 0), slot_name(kPlainReader, 1)};
  size_t next = 0;
  for (const std::string &name : ours)
    if (next < wanted.size() && name == wanted[next]) ++next;
  // The daemon orders its configuration files as it finds them; try the other order too.
  if (next < wanted.size()) {
    std::rotate(wanted.begin(), wanted.begin() + 2, wanted.end());
    next = 0;
    for (const std::string &name : ours)
      if (next < wanted.size() && name == wanted[next]) ++next;
  }
  EXPECT_EQ(next, wanted.size()) << "a reader of the service is missing from:\n" << r.out;
}

// trevik-reading.exe reads the same lane through trevik.exe: its JSON
// document, parsed by Python's json, lists what trevik lists, in order.
TEST_F(Wine10Service, ReadingListsWhatTrevikLists) {
  const ProcessResult listed = trevik({"--discover"});
  std::string want = "readers\n";
  for (const std::string &line : lines_of(listed.out.substr(kBanner.size() + 1))) {
    const std::string head = EXPECTED_READER_LINE_START, tail = EXPECTED_READER_LINE_END;
    want += line.substr(head.size(), line.size() - head.size() - tail.size()) + "\n";
  }
  const ProcessResult r = run_wine(g_wine, kStage + "/trevik-reading.exe", {"json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(json_state_and_readers(r.out), want) << r.out;
}

TEST_F(Wine10Service, ProbeReportsStatusAndProtocol) {
  for (const ProbeCase &c : card_service_probe_cases(kPlainReader)) {
    const ProcessResult r = trevik({"--probe", c.reader});
    EXPECT_EQ(r.out, crlf(c.out)) << c.reader;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, c.code) << c.reader;
  }
}

TEST(Wine10NoService, DiscoverSaysServiceUnavailable) {
  SKIP_WITHOUT_SERVICE();
  const ProcessResult r = trevik({"--discover"});
  EXPECT_EQ(r.out,
            crlf(kBanner + kNoService));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(Wine10NoService, ReadingChecksCritical) {
  SKIP_WITHOUT_SERVICE();
  const ProcessResult r = run_wine(g_wine, kStage + "/trevik-reading.exe", {"check"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out.rfind("TREVIK CRITICAL - PC/SC service unavailable | self_test=1;;1:;0;1 time=", 0), 0u)
      << r.out;
}

TEST(Wine10NoService, SelfTestPasses) {
  SKIP_WITHOUT_SERVICE();
  const ProcessResult r = trevik({"--self-test"});
  EXPECT_EQ(r.out, crlf(kPass));
  EXPECT_EQ(r.exit_code, 0);
}

bool stage(std::string *why) {
  const std::string dir = kRoot + kStage;
  if (mkdir(dir.c_str(), 0755) != 0) {
    *why = "cannot make " + dir;
    return false;
  }
  for (const std::string file : {"/bin/trevik.exe", "/bin/solvane.dll", "/bin/trevik-reading.exe",
                                 "/stand-in/list_readers_w.exe"}) {
    if (run_process({"/bin/cp", "--", WINDOWS_DIR + file, dir + "/"}).exit_code != 0) {
      *why = "cannot stage " + file;
      return false;
    }
  }
#ifdef EMULATED_I386
  mkdir((dir + "/adapter").c_str(), 0755);
  if (run_process({"/bin/cp", "--", PCSCLITE_I386_ADAPTER, dir + "/adapter/libpcsclite.so.1"})
          .exit_code != 0) {
    *why = "cannot stage the pcsc-lite adapter";
    return false;
  }
#endif
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  g_wine.root = kRoot;
  g_wine.wineserver = "/usr/lib/wine/wineserver64";
  g_wine.prefix = "/var/tmp/trevik-wine-prefix";
  g_wine.env = {"HOME=/root", "XDG_RUNTIME_DIR=/tmp"};
#ifdef EMULATED_I386
  g_wine.wine = "/usr/lib/wine/wine";
  g_wine.env.push_back("LD_LIBRARY_PATH=" + kStage + "/adapter");
  bool (*enter)(const std::string &, std::string *) = enter_emulated_i386_root;
#else
  g_wine.wine = "/usr/lib/wine/wine64";
  bool (*enter)(const std::string &, std::string *) = [](const std::string &root, std::string *why) {
    return enter_private_namespace(why, root);
  };
#endif

  struct stat st;
  std::string why;
  if (stat(DEBIAN13_ROOT_STAMP, &st) != 0) {
    g_unavailable = "no Debian 13 root at " + kRoot + " (script/roots build debian13 makes it)";
  } else if (!enter(kRoot, &why)) {
    g_unavailable = "no private PC/SC service: " + why;
  } else if (!wine_usable(g_wine, &why) || !stage(&why) ||
             !start_wine_session(g_wine, &g_session, &why)) {
    g_unavailable = why;
  }
  if (!g_unavailable.empty()) printf("*** Wine 10 suite cannot run: %s ***\n", g_unavailable.c_str());
  const int result = RUN_ALL_TESTS();
  const std::string crashes = stop_wine_session(&g_session, g_wine);
  if (crashes.empty()) return result;
  printf("FAIL: a Wine process crashed during this run; winedbg's report:\n%s\n", crashes.c_str());
  return 1;
}

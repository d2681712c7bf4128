// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// solvane itself, called in-process against the private daemon: from many
// threads, and tens of thousands of calls in a row, without a wrong answer
// or a PC/SC context left behind. The daemon is the host's pcscd, or that of
// another pcsc-lite release when the suite is pointed at one (e2e_main.cpp),
// so the same tests hold solvane to its promises on each release.
#include <dirent.h>
#include <dlfcn.h>
#include <iconv.h>
#include <stdlib.h>
#include <winscard.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "e2e.h"
#include "service.h"
#include "solvane.h"

namespace {

std::vector<ca_wchar> wide(const std::string &utf8_ascii_or_latin) {
  // The names used here are built from UTF-16 directly below; this helper
  // only serves ASCII names.
  std::vector<ca_wchar> w(utf8_ascii_or_latin.begin(), utf8_ascii_or_latin.end());
  w.push_back(0);
  return w;
}

std::vector<ca_wchar> card_slot(int slot) {
  const std::u16string name = u"Lecteur été € 00 0" + std::u16string(1, char16_t(u'0' + slot));
  std::vector<ca_wchar> w(name.begin(), name.end());
  w.push_back(0);
  return w;
}

int entries_in(const std::string &dir) {
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return -1;
  int n = 0;
  while (dirent *e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

// The daemon's open descriptors and threads: one more of each per client
// context it serves.
struct DaemonLoad {
  int fds, threads;
};

DaemonLoad load_of(pid_t daemon) {
  const std::string proc = "/proc/" + std::to_string(daemon);
  return {entries_in(proc + "/fd"), entries_in(proc + "/task")};
}

// The daemon winds a client's thread down just after the client leaves, so
// the load comes back down to, or (when the reading before was taken while
// the set-up's last context was still winding down) below, what it was.
// Contexts left behind would keep it above: one thread and one descriptor
// each, thousands of them.
bool settles_to(pid_t daemon, const DaemonLoad &want, DaemonLoad *seen) {
  return poll_until(
      [&] {
        *seen = load_of(daemon);
        return seen->fds <= want.fds && seen->threads <= want.threads;
      },
      std::chrono::milliseconds(20));
}

// The service of service.h, brought up and checked through the library in
// this process rather than through trevik: the client library in this
// process may be another release than the host's, which trevik uses.
class LibraryService : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_PRIVATE_SERVICE();
    std::string why;
    ASSERT_TRUE(start_card_service(kEmptyReader, probe_answers, &service_, &why, e2e_pcsc_root(),
                                   e2e_pcsc_prefix()))
        << why;
  }
  void TearDown() override { stop_card_service(&service_); }
  static bool probe_answers(const std::string &slot, int want) {
    const std::vector<ca_wchar> reader = card_slot(slot.back() - '0');
    uint32_t protocol = 0;
    return CA_ProbeReader(reader.data(), &protocol) == CA_SCARD_S_SUCCESS &&
           protocol == static_cast<uint32_t>(want);
  }
  CardService service_;
  PrivateDaemon &daemon_ = service_.daemon;
};

// The list the daemon reports, as one string of UTF-16 units.
std::u16string current_list() {
  uint32_t count = 0;
  EXPECT_EQ(CA_ListReaders(nullptr, &count), CA_SCARD_S_SUCCESS);
  std::vector<ca_wchar> buffer(count);
  EXPECT_EQ(CA_ListReaders(buffer.data(), &count), CA_SCARD_S_SUCCESS);
  return std::u16string(buffer.begin(), buffer.begin() + count);
}

// Every export from many threads at once, the reader functions included,
// each call with its context of its own: the answers stay right and the
// process lives. pcsc-lite's client crashes (SIGSEGV in SCardDisconnect)
// when one thread disconnects while another releases a context, unless
// solvane makes its calls one at a time. The process also holds contexts
// of its own open throughout, as an integrator's program may: each one
// lengthens the client's unguarded walk of its context list, and so the
// window in which the crash happens. They are established before the
// threads start and released after they end, so no pcsc-lite call of the
// test's own ever runs beside solvane's. Sized so that without solvane's
// lock the process dies in nearly every run; with it, the run takes only as
// long as the daemon takes to answer the calls one after another.
TEST_F(LibraryService, AllFiveExportsFromManyThreads) {
  // The client this process runs is the release the suite was pointed at.
  Dl_info client{};
  ASSERT_NE(dladdr(reinterpret_cast<void *>(&SCardEstablishContext), &client), 0);
  printf("pcsc-lite client: %s\n", client.dli_fname);
  if (!e2e_pcsc_root().empty()) {
    const std::string want = e2e_pcsc_root() + e2e_pcsc_prefix() + "/usr/lib/";
    ASSERT_EQ(std::string(client.dli_fname).rfind(want, 0), 0u) << client.dli_fname;
  }
  const std::u16string list = current_list();
  ASSERT_GT(list.size(), 2u);
  const std::vector<ca_wchar> t1 = card_slot(0), t0 = card_slot(1);
  const std::vector<ca_wchar> empty_slot = wide("Empty Reader 00 00");
  const int32_t table[5][5] = {
      {2, 3, 1, 0, 4}, {1, 1, 1, 2, 1}, {2, 2, 2, 2, 2}, {3, 3, 3, 3, 3}, {4, 4, 4, 4, 4}};

  constexpr int kThreads = 16, kRounds = 200, kIdleContexts = 120;
  std::vector<SCARDCONTEXT> idle(kIdleContexts, 0);
  for (SCARDCONTEXT &c : idle)
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &c), SCARD_S_SUCCESS);
  std::atomic<int> wrong{0};
  std::vector<std::string> wrong_answers(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto note = [&](const std::string &what) {
        if (wrong_answers[t].empty()) wrong_answers[t] = what;
        ++wrong;
      };
      for (int round = 0; round < kRounds; ++round) {
        if (CA_ABIVersion() != 1) note("version");
        const int32_t s = (t + round) % 5, e = (t * 3 + round) % 5;
        if (CA_Transition(s, e) != table[s][e]) note("transition");
        if (CA_Transition(-1, e) != -1) note("transition guard");
        if (CA_ValidateAmount(round + 1) != 1 || CA_ValidateAmount(-round) != 0) note("amount");

        uint32_t count = 0;
        if (CA_ListReaders(nullptr, &count) != CA_SCARD_S_SUCCESS || count != list.size()) {
          note("size query");
        } else {
          std::vector<ca_wchar> buffer(count, 0x7777);
          if (CA_ListReaders(buffer.data(), &count) != CA_SCARD_S_SUCCESS ||
              std::u16string(buffer.begin(), buffer.end()) != list)
            note("fill");
        }

        // Each reader once a round, in an order of the thread's own.
        for (int probe = 0; probe < 3; ++probe) {
          uint32_t protocol = 99;
          const int which = (t + round + probe) % 3;
          const ca_wchar *name = which == 0   ? t1.data()
                                 : which == 1 ? t0.data()
                                              : empty_slot.data();
          const ca_status status = CA_ProbeReader(name, &protocol);
          const bool right = which == 0   ? status == 0 && protocol == 2
                             : which == 1 ? status == 0 && protocol == 1
                                          : status == 0x8010000Cu && protocol == 0;
          if (!right) {
            char what[96];
            snprintf(what, sizeof what, "probe %d: status %08X protocol %u", which, status,
                     protocol);
            note(what);
          }
        }
      }
    });
  }
  for (std::thread &th : threads) th.join();
  for (SCARDCONTEXT c : idle) EXPECT_EQ(SCardReleaseContext(c), SCARD_S_SUCCESS);
  EXPECT_EQ(wrong.load(), 0);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong_answers[t], "") << "thread " << t;
}

TEST_F(LibraryService, TenThousandCallsOfEachLeaveNoContextBehind) {
  DaemonLoad before = load_of(daemon_.pid), after{};
  ASSERT_GT(before.fds, 0);
  const std::vector<ca_wchar> t1 = card_slot(0);
  constexpr int kCalls = 10000;
  int list_failures = 0, probe_failures = 0;
  for (int i = 0; i < kCalls; ++i) {
    uint32_t count = 0;
    list_failures += CA_ListReaders(nullptr, &count) != CA_SCARD_S_SUCCESS;
    uint32_t protocol = 0;
    probe_failures += CA_ProbeReader(t1.data(), &protocol) != CA_SCARD_S_SUCCESS || protocol != 2;
  }
  EXPECT_EQ(list_failures, 0);
  EXPECT_EQ(probe_failures, 0);
  EXPECT_TRUE(settles_to(daemon_.pid, before, &after))
      << "daemon fds " << before.fds << " -> " << after.fds << ", threads " << before.threads
      << " -> " << after.threads;
}

}  // namespace

namespace {

// A name far longer than any reader's, through the library directly (the
// command line of Linux takes at most 128 KiB in one argument): refused by
// the platform with its own status, nothing read or written out of bounds.
TEST_F(LibraryService, OneMebibyteReaderName) {
  std::vector<ca_wchar> name(1 << 20, u'R');
  name.back() = 0;
  uint32_t protocol = 99;
  EXPECT_EQ(CA_ProbeReader(name.data(), &protocol), 0x80100011u);
  EXPECT_EQ(protocol, 0u);
}

}  // namespace

namespace {

// Units up to and including the NUL that closes the list.
size_t closed_length(const std::vector<ca_wchar> &list) {
  size_t pos = 0;
  while (pos < list.size() && list[pos] != 0) {
    while (pos < list.size() && list[pos] != 0) ++pos;
    ++pos;  // past the name's NUL
  }
  return pos + 1;
}

// The count after a fill is the size query's answer and the list's real
// length, whether the buffer is exactly that size or has room to spare;
// the spare units stay as they were.
TEST_F(LibraryService, FillReportsTheListsOwnLength) {
  uint32_t size = 0;
  ASSERT_EQ(CA_ListReaders(nullptr, &size), CA_SCARD_S_SUCCESS);
  for (const uint32_t spare : {0u, 1u, 100u}) {
    std::vector<ca_wchar> buffer(size + spare, 0x7777);
    uint32_t count = size + spare;
    ASSERT_EQ(CA_ListReaders(buffer.data(), &count), CA_SCARD_S_SUCCESS) << "spare " << spare;
    EXPECT_EQ(count, size) << "spare " << spare;
    EXPECT_EQ(closed_length(buffer), size) << "spare " << spare;
    for (size_t i = size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0x7777) << "unit " << i;
  }
}

// Reader lists beyond the 16 readers a pcsc-lite client before 2.5 could
// hold (2.5 has no cap; the suite runs this against unstable's pcsc-lite,
// client and daemon, under the Debian 13 root's loader): every name exactly
// as pcsc-lite's own SCardListReaders gives it, through the library in this
// process and through trevik --discover under the same client, and the last
// reader probed by its name. Each vpcd entry is two readers, "NAME 00 00"
// and "NAME 00 01". One list per process: pcsc-lite 2.5's client keeps the
// size of the first daemon's reader table and answers every later listing
// with SCARD_E_UNSUPPORTED_FEATURE once a restarted daemon's table is
// smaller (its getReaderStates, "Should never happen"), so each case runs
// alone (tests/e2e/CMakeLists.txt).
struct LongList {
  const char *what;
  int entries;
  size_t name_length;  // of each reader's full name, in characters
};

std::string entry_name(int index, size_t name_length) {
  // "é" on purpose: a list whose bytes outnumber its UTF-16 units.
  std::string name = "R\xC3\xA9" "ader " + std::to_string(index) + " ";
  while (name.size() - 1 + 6 < name_length) name += static_cast<char>('a' + name.size() % 26);
  return name;
}

// pcsc-lite's own list, name by name, from a client of this process.
std::vector<std::string> pcsclite_names() {
  SCARDCONTEXT context = 0;
  if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) return {};
  DWORD bytes = 0;
  std::vector<std::string> names;
  if (SCardListReaders(context, nullptr, nullptr, &bytes) == SCARD_S_SUCCESS) {
    std::string list(bytes, '\0');
    if (SCardListReaders(context, nullptr, &list[0], &bytes) == SCARD_S_SUCCESS) {
      for (size_t at = 0; at < list.size() && list[at] != '\0'; at += names.back().size() + 1)
        names.push_back(list.c_str() + at);
    }
  }
  SCardReleaseContext(context);
  return names;
}

// The library's list, each name in UTF-8 as glibc's iconv makes it.
std::vector<std::string> library_names(uint32_t *size_query) {
  uint32_t count = 0;
  if (CA_ListReaders(nullptr, &count) != CA_SCARD_S_SUCCESS) return {};
  *size_query = count;
  std::vector<ca_wchar> buffer(count, 0x7777);
  if (CA_ListReaders(buffer.data(), &count) != CA_SCARD_S_SUCCESS) return {};
  std::vector<std::string> names;
  for (size_t at = 0; at < count && buffer[at] != 0;) {
    size_t end = at;
    while (end < count && buffer[end] != 0) ++end;
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    std::vector<char> in(reinterpret_cast<const char *>(buffer.data() + at),
                         reinterpret_cast<const char *>(buffer.data() + end));
    std::string out(in.size() * 2 + 8, '\0');
    char *ip = in.data(), *op = &out[0];
    size_t in_left = in.size(), out_left = out.size();
    if (iconv(cd, &ip, &in_left, &op, &out_left) == static_cast<size_t>(-1)) out = "(not UTF-16)";
    else out.resize(out.size() - out_left);
    iconv_close(cd);
    names.push_back(out);
    at = end + 1;
  }
  return names;
}

class LongReaderLists : public testing::TestWithParam<LongList> {
 protected:
  void SetUp() override { SKIP_WITHOUT_PRIVATE_SERVICE(); }
  void TearDown() override {
    if (daemon_.pid > 0) stop_daemon(&daemon_);
  }
  PrivateDaemon daemon_;
};

TEST_P(LongReaderLists, EveryNameAsPcscLiteListsIt) {
  const LongList &c = GetParam();
  std::vector<VirtualReader> entries;
  for (int i = 0; i < c.entries; ++i) entries.push_back({entry_name(i, c.name_length), 0x9B00 + 2 * i});
  std::string why;
  ASSERT_TRUE(start_daemon(entries, &daemon_, &why, e2e_pcsc_root(), e2e_pcsc_prefix())) << why;
  const size_t readers = 2 * entries.size();
  std::vector<std::string> theirs;
  ASSERT_TRUE(poll_until([&] { return (theirs = pcsclite_names()).size() == readers; },
                         std::chrono::milliseconds(50)))
      << theirs.size() << " readers; pcscd said:\n" << read_file(daemon_.dir + "/pcscd.log");
  size_t bytes = 1;
  for (const std::string &name : theirs) {
    ASSERT_EQ(name.size(), c.name_length + 1) << name;  // "é" is two bytes
    bytes += name.size() + 1;
  }
  ASSERT_GT(bytes, static_cast<size_t>(PCSCLITE_MAX_READERS_CONTEXTS) * MAX_READERNAME + 1)
      << "a list the older clients could hold";

  uint32_t size_query = 0;
  EXPECT_EQ(library_names(&size_query), theirs);
  EXPECT_EQ(size_query, bytes) << "the size query answers the list's bytes";

  // The last reader, by its name: no card in it, so the daemon's own answer.
  const std::u16string last = u"R\u00E9ader " + [&] {
    const std::string tail = theirs.back().substr(8);  // after "Réader "
    return std::u16string(tail.begin(), tail.end());
  }();
  std::vector<ca_wchar> name(last.begin(), last.end());
  name.push_back(0);
  uint32_t protocol = 99;
  EXPECT_EQ(CA_ProbeReader(name.data(), &protocol), 0x8010000Cu);
  EXPECT_EQ(protocol, 0u);

  // trevik itself, with the same client.
  const char *library_path = getenv("TREVIK_TEST_PCSC_LIBRARY_PATH");
  if (library_path == nullptr) return;
  const std::string loader = e2e_pcsc_root() + "/lib64/ld-linux-x86-64.so.2";
  const ProcessResult listed = run_process({loader, "--library-path", library_path, TREVIK_PATH, "--discover"});
  std::string want = kBanner;
  for (const std::string &n : theirs) want += reader_line(n);
  EXPECT_EQ(listed.out, want);
  EXPECT_EQ(listed.exit_code, 0);
  const ProcessResult probed =
      run_process({loader, "--library-path", library_path, TREVIK_PATH, "--probe", theirs.back()});
  EXPECT_EQ(probed.out, probe_line("8010000C", 0));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, LongReaderLists,
    testing::Values(LongList{"42 readers of two slots, 40 characters", 42, 40},
                    LongList{"18 readers of two slots, 110 characters", 18, 110}),
    [](const testing::TestParamInfo<LongList> &info) {
      return "r" + std::to_string(info.param.entries) + "x" + std::to_string(info.param.name_length);
    });

}  // namespace


// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// trevik-reading.exe under the host's Wine, running the shipped trevik.exe
// over the stand-in winscard.dll: readers with hostile names, no reader, no
// service, a frozen service (the hung trevik.exe ended within the time-out,
// nothing of it left running, also where the Job object refuses it),
// trevik.exe missing; the text file byte for
// byte; a replace while another process holds the old file open without
// sharing its deletion, as windows_exporter does while it reads it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/expected.h"
#include "wine.h"

namespace {

// One Wine session and one staged copy of the binaries for the whole process.
class Wine : public testing::Environment {
 public:
  void SetUp() override {
    setup.wine = "/usr/lib/wine/wine64";
    setup.wineserver = "/usr/lib/wine/wineserver64";
    setup.prefix = WINE_PREFIX_DIR;
    usable = wine_usable(setup, &why) && start_wine_session(setup, &session, &why);
    if (!usable) return;
    lane = stage_files(setup,
                       {WINDOWS_DIR "/bin/trevik.exe", WINDOWS_DIR "/bin/solvane.dll",
                        WINDOWS_DIR "/bin/trevik-reading.exe", WINDOWS_DIR "/stand-in/winscard.dll",
                        WINDOWS_DIR "/stand-in/holder.exe", WINDOWS_DIR "/stand-in/trevik-reading-jobless.exe"},
                       "wine-reading");
    alone = stage_files(setup, {WINDOWS_DIR "/bin/trevik-reading.exe"}, "wine-reading-alone");
  }
  void TearDown() override {
    const std::string crashes = stop_wine_session(&session, setup);
    if (!crashes.empty()) ADD_FAILURE() << "a Wine process crashed during this run; winedbg's report:\n" << crashes;
    if (!lane.empty()) remove_tree(lane);
    if (!alone.empty()) remove_tree(alone);
  }
  WineSetup setup;
  WineSession session;
  bool usable = false;
  std::string why, lane, alone;
};

Wine *g_wine = static_cast<Wine *>(testing::AddGlobalTestEnvironment(new Wine));

#define SKIP_WITHOUT_WINE() SKIP_OR_FAIL_WITHOUT(g_wine->usable, g_wine->why)

std::string windows_path(const std::string &path) { return "Z:" + path; }

std::vector<std::string> stand_in_env(const std::string &scenario) {
  return {"WINEDLLOVERRIDES=winscard=n;winemenubuilder.exe=d", "TREVIK_WINSCARD_SCENARIO=" + scenario};
}

ProcessResult reading(const std::string &folder, const std::vector<std::string> &args,
                      const std::string &scenario = "") {
  return run_wine(g_wine->setup, folder + "/trevik-reading.exe", args, stand_in_env(scenario));
}

// A scenario whose discovery lists `names` ('|' between them).
std::string listing(const std::vector<std::string> &names) {
  std::string joined;
  size_t units = 1;  // the closing NUL
  for (const std::string &n : names) {
    joined += (joined.empty() ? "" : "|") + n;
    // UTF-16 units of the name: every name here is in the Basic Multilingual Plane.
    for (const unsigned char c : n) units += (c & 0xC0) != 0x80 ? 1 : 0;
    ++units;
  }
  const std::string count = std::to_string(units);
  return "list 0 " + count + ";list 0 " + count + " " + joined;
}

// Wine processes running a program from `folder`, by their command lines.
std::vector<std::string> running_from(const std::string &folder) {
  std::vector<std::string> found;
  DIR *proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent *e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string cmdline = read_file(std::string("/proc/") + e->d_name + "/cmdline");
    for (char &c : cmdline) c = c == '\0' ? ' ' : c;
    if (cmdline.find(folder.substr(folder.rfind('/') + 1)) != std::string::npos &&
        cmdline.find("trevik.exe") != std::string::npos) {
      found.push_back(std::string(e->d_name) + ": " + cmdline);
    }
  }
  closedir(proc);
  return found;
}

// What is still running from `folder` once its processes had `seconds` to go.
// Wine reports a process ended (its handle signalled) before the Unix process
// under it has finished exiting, so a first look may still see it; a process
// the reading failed to end stays for good and is seen at the last look.
std::vector<std::string> left_running_from(const std::string &folder, int seconds) {
  std::vector<std::string> found = running_from(folder);
  for (int tenth = 0; !found.empty() && tenth < seconds * 10; ++tenth) {
    usleep(100 * 1000);
    found = running_from(folder);
  }
  return found;
}

struct Case {
  const char *label;
  std::string scenario;
  std::string state_and_readers;  // as parsed() gives it
};

TEST(WineReading, JsonForEachStateOfTheLane) {
  SKIP_WITHOUT_WINE();
  const std::vector<std::string> hostile = {"Say \"hi\" 00 00", "back\\slash 00 01", "Lecteur été € 00 00",
                                            "O'Brien $HOME `id` 00 00", "}{,= # HELP"};
  const Case cases[] = {
      {"hostile names", listing(hostile),
       "readers\nSay \"hi\" 00 00\nback\\slash 00 01\nLecteur été € 00 00\nO'Brien $HOME `id` 00 00\n}{,= # HELP\n"},
      {"no reader", "list 8010002E 0", "no_reader\n"},
      {"no service", "establish 8010001D", "service_unavailable\n"},
      {"discovery error", "list 80100004 0", "discovery_error\n"},
  };
  for (const Case &c : cases) {
    const ProcessResult r = reading(g_wine->lane, {"json"}, c.scenario);
    EXPECT_EQ(r.exit_code, 0) << c.label;
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << c.label << ": LF line ends";
    EXPECT_EQ(json_state_and_readers(r.out), c.state_and_readers) << c.label << ":\n" << r.out;
  }
}

TEST(WineReading, TrevikMissingIsAStateNotAFailure) {
  SKIP_WITHOUT_WINE();
  const ProcessResult r = reading(g_wine->alone, {"json"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(json_state_and_readers(r.out), "trevik_missing\n") << r.out;
  EXPECT_NE(r.out.find("trevik.exe not found"), std::string::npos) << r.out;
  const ProcessResult check = reading(g_wine->alone, {"check"});
  EXPECT_EQ(check.exit_code, 3) << check.out;
}

// A check by `program` (in the lane's folder) against a frozen service ends
// on time, and the hung trevik.exe with it.
void expect_frozen_service_ended(const std::string &program) {
  const ProcessResult r = run_wine(g_wine->setup, g_wine->lane + "/" + program, {"check", "-t", "3"},
                                   stand_in_env("freeze 0"));
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_EQ(r.out.rfind("TREVIK CRITICAL - trevik --discover did not answer within 3 s, "
                        "trevik --self-test not run within 3 s | ", 0),
            0u)
      << r.out;
  // The frozen stand-in never returns: a trevik.exe the reading did not end
  // would still be there long after these 30 s.
  EXPECT_EQ(left_running_from(g_wine->lane, 30), std::vector<std::string>{}) << "left running after the check";
}

TEST(WineReading, FrozenServiceEndsTheHungTrevikWithinTheTimeOut) {
  SKIP_WITHOUT_WINE();
  expect_frozen_service_ended("trevik-reading.exe");
}

// Where the Job object refuses trevik (Windows before 8 inside Task
// Scheduler's job, or a job that forbids it), the time-out still ends it:
// the reading ends trevik's process tree itself.
TEST(WineReading, FrozenServiceEndsTheHungTrevikWhereTheJobRefusesIt) {
  SKIP_WITHOUT_WINE();
  expect_frozen_service_ended("trevik-reading-jobless.exe");
}

TEST(WineReading, TextFileByteForByte) {
  SKIP_WITHOUT_WINE();
  const std::string out = make_temp_dir("wine-reading-out");
  const ProcessResult r = reading(g_wine->lane, {"textfile", "--output", windows_path(out + "/trevik.prom")},
                                  listing({"Say \"hi\" 00 00", "Lecteur été € 00 00"}));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string text = read_file(out + "/trevik.prom");
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.compare(0, 3, "\xEF\xBB\xBF"), 0) << "a byte-order mark";
  EXPECT_EQ(text.find('\r'), std::string::npos) << "a carriage return";
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.find("\ntrevik_reader_present{reader=\"Say \\\"hi\\\" 00 00\"} 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\ntrevik_reader_present{reader=\"Lecteur été € 00 00\"} 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\ntrevik_readers 2\n"), std::string::npos) << text;
  // The exporters' parser reads it too: the monitoring layer feeds this
  // file to node_exporter (WINDOWS_TEXTFILE_COPY).
  const std::string copy = WINDOWS_TEXTFILE_COPY;
  run_process({"/bin/mkdir", "-p", copy.substr(0, copy.rfind('/'))});
  run_process({"/bin/cp", out + "/trevik.prom", copy});
  remove_tree(out);
}

// Each change of the lane's state reaches the event log once, as far as
// Wine has one: its ReportEventW writes each event's text to its debug
// channel "eventlog" (as an error, a warning or a trace, by the event's type).
TEST(WineReading, TextFileTellsTheEventLogEachChangeOnce) {
  SKIP_WITHOUT_WINE();
  const std::string out = make_temp_dir("wine-reading-events");
  const std::vector<std::string> args = {"textfile", "--output", windows_path(out + "/trevik.prom")};
  auto events = [&](const std::string &scenario) {
    std::vector<std::string> env = stand_in_env(scenario);
    env.push_back("WINEDEBUG=-all,+eventlog");
    const ProcessResult r = run_wine(g_wine->setup, g_wine->lane + "/trevik-reading.exe", args, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> told;
    size_t at = 0;
    while ((at = r.err.find("trevik lane state: ", at)) != std::string::npos) {
      const size_t end = r.err.find_first_of("\"\n", at);
      told.push_back(r.err.substr(at, end - at));
      at = end;
    }
    return told;
  };
  const std::string readers = listing({"Lane 00 00"});
  EXPECT_EQ(events(readers), std::vector<std::string>{"trevik lane state: readers"});
  EXPECT_EQ(events(readers), std::vector<std::string>{}) << "the same state again";
  EXPECT_EQ(events("list 8010002E 0"), std::vector<std::string>{"trevik lane state: no_reader (was readers)"});
  EXPECT_EQ(events("list 8010002E 0"), std::vector<std::string>{});
  EXPECT_EQ(events(readers), std::vector<std::string>{"trevik lane state: readers (was no_reader)"});
  remove_tree(out);
}

bool write_text(const std::string &path, const std::string &text) {
  FILE *f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
  return fclose(f) == 0 && written;
}

bool wait_for_file(const std::string &path) {
  struct stat st;
  for (int i = 0; i < 6000; ++i) {  // a minute at most
    if (stat(path.c_str(), &st) == 0) return true;
    usleep(10000);
  }
  return false;
}

bool has_temporary(const std::string &folder) {
  bool found = false;
  DIR *d = opendir(folder.c_str());
  if (d == nullptr) return false;
  while (const dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    found = found || (name.rfind(".trevik-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp");
  }
  closedir(d);
  return found;
}

// windows_exporter holds the old file open, sharing reading and writing but
// not deletion, while it reads: the replace waits for it, the old file stays
// whole meanwhile, and the new one arrives once the reader lets go.
TEST(WineReading, ReplaceWaitsWhileTheOldFileIsHeld) {
  SKIP_WITHOUT_WINE();
  const std::string out = make_temp_dir("wine-reading-held");
  const std::string prom = out + "/trevik.prom", old = "trevik_old 1\n";
  ASSERT_TRUE(write_text(prom, old));
  const std::vector<std::string> wine = {"/usr/bin/env", "WINEDLLOVERRIDES=winscard=n;winemenubuilder.exe=d",
                                         "TREVIK_WINSCARD_SCENARIO=" + listing({"Held 00 00"}),
                                         g_wine->setup.wine};
  std::vector<std::string> holder = wine;
  holder.insert(holder.end(), {g_wine->lane + "/holder.exe", windows_path(prom), windows_path(out + "/stop")});
  const pid_t held = start_background(holder);
  ASSERT_TRUE(wait_for_file(prom + ".held")) << "holder.exe never opened the file";

  std::vector<std::string> writer = wine;
  writer.insert(writer.end(), {g_wine->lane + "/trevik-reading.exe", "textfile", "--output", windows_path(prom)});
  const pid_t writing = start_background(writer);
  bool tried = false;
  for (int i = 0; i < 6000 && !tried; ++i) {  // until its temporary file is written
    tried = has_temporary(out);
    if (!tried) usleep(10000);
  }
  EXPECT_TRUE(tried) << "trevik-reading never wrote its temporary file";
  EXPECT_EQ(read_file(prom), old) << "the old file changed while it was held";

  ASSERT_TRUE(write_text(out + "/stop", ""));
  int status = 0;
  waitpid(held, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "holder.exe saw its file change";
  waitpid(writing, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "trevik-reading did not replace the file";
  EXPECT_NE(read_file(prom).find("\ntrevik_reader_present{reader=\"Held 00 00\"} 1\n"), std::string::npos);
  EXPECT_FALSE(has_temporary(out)) << "a temporary file was left";
  remove_tree(out);
}

// A file held past the replace's ten seconds is left whole and reported.
TEST(WineReading, FileHeldTooLongIsKeptWholeAndReported) {
  SKIP_WITHOUT_WINE();
  const std::string out = make_temp_dir("wine-reading-kept");
  const std::string prom = out + "/trevik.prom", old = "trevik_old 1\n";
  ASSERT_TRUE(write_text(prom, old));
  const pid_t held = start_background(
      {g_wine->setup.wine, g_wine->lane + "/holder.exe", windows_path(prom), windows_path(out + "/stop")});
  ASSERT_TRUE(wait_for_file(prom + ".held")) << "holder.exe never opened the file";
  const ProcessResult r = reading(g_wine->lane, {"textfile", "--output", windows_path(prom)}, listing({"R 00 00"}));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("(the old file is kept)"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(prom), old);
  EXPECT_FALSE(has_temporary(out)) << "a temporary file was left";
  ASSERT_TRUE(write_text(out + "/stop", ""));
  int status = 0;
  waitpid(held, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  remove_tree(out);
}

}  // namespace

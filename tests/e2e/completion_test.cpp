// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// trevik's bash completion through bash's own machinery: an interactive bash
// in a terminal (tmux), keys typed as a technician types them, readline
// doing the completing. Against a private pcscd whose readers bear awkward
// names, each completed command is run, and the probe's answer shows that
// trevik was handed the reader's exact name.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "service.h"
#include "support/skip_or_fail.h"

namespace {

// Spaces, a quote, parentheses and non-ASCII; and ':' '=' '$', which
// readline and the shell treat specially.
const std::string kKiosk = "Kiosk O'Brien (lane 2) été";
const std::string kTill = "Till:3 = back $HOME";
constexpr int kKioskPort = 0x9B10;
constexpr int kTillPort = 0x9B20;

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The screen's last line that holds anything, without trailing blanks.
std::string last_line(const std::string &screen) {
  const size_t end = screen.find_last_not_of(" \n");
  if (end == std::string::npos) return "";
  const size_t start = screen.rfind('\n', end);
  return screen.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
}

class BashCompletion : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_PRIVATE_SERVICE();
    SKIP_OR_FAIL_WITHOUT(access("/usr/bin/tmux", X_OK) == 0 && access("/bin/bash", X_OK) == 0,
                         "no tmux or bash (script/bootstrap installs them)");
    std::string why;
    ASSERT_TRUE(start_daemon({{kKiosk, kKioskPort}, {kTill, kTillPort}}, &daemon_, &why)) << why;
    cards_.push_back(insert_card(kKioskPort, kAtrT1));
    cards_.push_back(insert_card(kTillPort, kAtrT0));
    ASSERT_TRUE(wait_for_probe(slot_name(kKiosk, 0), probe_line("00000000", 2)));
    ASSERT_TRUE(wait_for_probe(slot_name(kTill, 0), probe_line("00000000", 1)));

    dir_ = make_temp_dir("completion");
    socket_ = dir_ + "/tmux";
    const std::string trevik_dir = std::string(TREVIK_PATH).substr(0, std::string(TREVIK_PATH).rfind('/'));
    // A bare interactive bash: no start-up files, only trevik's folder
    // added to the path, a UTF-8 locale.
    const std::string shell = "env -i PATH=" + trevik_dir + ":/usr/bin:/bin HOME=" + dir_ +
                              " TERM=xterm LANG=C.UTF-8 /bin/bash --norc --noprofile";
    ASSERT_EQ(tmux({"new-session", "-d", "-x", "250", "-y", "50", shell}).exit_code, 0);
    started_ = true;
    // Keys typed while bash is still reading the completion reach the
    // terminal before readline does, and the line comes out garbled: wait
    // until the line has run and bash shows its new prompt.
    keys({"source '" COMPLETION_PATH "'; PS1='$ '; touch " + dir_ + "/ready", "Enter"});
    const auto deadline = std::chrono::steady_clock::now() + kReadyWithin;
    while (!(exists(dir_ + "/ready") && last_line(screen()) == "$") &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(last_line(screen()), "$") << "bash never came back to its prompt: " << screen();
  }
  void TearDown() override {
    if (started_) tmux({"kill-server"});
    for (pid_t card : cards_) stop_background(card);
    if (daemon_.pid > 0) {
      kill(daemon_.pid, SIGCONT);
      stop_daemon(&daemon_);
    }
    if (!dir_.empty()) remove_tree(dir_);
  }

  ProcessResult tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/tmux", "-S", socket_, "-f", "/dev/null"});
    return run_process(args);
  }
  // Keys as tmux names them: text is typed, "Tab", "Enter", "C-a" pressed.
  void keys(const std::vector<std::string> &sequence) {
    std::vector<std::string> args{"send-keys", "-t", "0"};
    args.insert(args.end(), sequence.begin(), sequence.end());
    ASSERT_EQ(tmux(args).exit_code, 0);
  }
  // Types `sequence`, then ends the line with a command that marks it run,
  // and waits for the mark. Returns the screen.
  std::string run_line(const std::vector<std::string> &sequence, const std::string &mark) {
    keys(sequence);
    keys({"; touch " + dir_ + "/" + mark, "Enter"});
    const auto deadline = std::chrono::steady_clock::now() + kReadyWithin;
    while (!exists(dir_ + "/" + mark) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(exists(dir_ + "/" + mark)) << "the line never ran: " << screen();
    return screen();
  }
  std::string screen() { return tmux({"capture-pane", "-p", "-t", "0"}).out; }

  PrivateDaemon daemon_;
  std::vector<pid_t> cards_;
  std::string dir_, socket_;
  bool started_ = false;
};

TEST_F(BashCompletion, HandsTrevikTheExactReaderName) {
  const struct {
    const char *label;
    std::vector<std::string> keys;  // ends with trevik's output sent to OUT
    std::string want;
  } cases[] = {
      // Two slots share all but the last digit: the first Tab goes as far
      // as they agree, the digit picks one, the second Tab ends the name.
      {"a few letters", {"trevik --probe Kio", "Tab", "0", "Tab"}, probe_line("00000000", 2)},
      {"after an opening double quote", {"trevik --probe \"Till:3", "Tab", "0\"", "Tab"},
       probe_line("00000000", 1)},
      {"past ':' and '='", {"trevik --probe Till:3\\ =", "Tab", "1", "Tab"},
       probe_line("8010000C", 0)},
      {"before ':' (the '$' stays the name's)", {"trevik --probe Till", "Tab", "0", "Tab"},
       probe_line("00000000", 1)},
      {"the option itself", {"trevik --pr", "Tab", "Kio", "Tab", "1", "Tab"},
       probe_line("8010000C", 0)},
  };
  int n = 0;
  for (const auto &c : cases) {
    const std::string out = dir_ + "/out" + std::to_string(++n);
    std::vector<std::string> sequence = c.keys;
    sequence.push_back(" >" + out);
    run_line(sequence, "ran" + std::to_string(n));
    EXPECT_EQ(read_file(out), c.want) << c.label << "\n" << screen();
  }
}

TEST_F(BashCompletion, OffersTheCodesAfterTransition) {
  const std::string out = dir_ + "/out";
  run_line({"trevik --trans", "Tab", "Tab", "Tab", "4 ", "Tab", "Tab", "4 >" + out}, "ran");
  EXPECT_EQ(read_file(out), "4\n") << screen();
  // Both codes were offered, all five of them each time.
  EXPECT_NE(screen().find("0  1  2  3  4"), std::string::npos) << screen();
}

// A service that does not answer: pcsc-lite waits without a time-out, so
// the completion must give up on its own, and the shell stays usable.
TEST_F(BashCompletion, GivesUpWhenTheServiceDoesNotAnswer) {
  ASSERT_EQ(kill(daemon_.pid, SIGSTOP), 0);
  // The completed line is made a no-op (':'), so that running it does not
  // wait for the frozen daemon too.
  const std::string s = run_line({"trevik --probe Kio", "Tab", "C-a", ": ", "C-e"}, "ran");
  EXPECT_NE(s.find("$ : trevik --probe Kio;"), std::string::npos) << s;
  ASSERT_EQ(kill(daemon_.pid, SIGCONT), 0);
}

}  // namespace

// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// A PC/SC service of the test's own: pcscd in a private mount and network
// namespace, vpcd virtual readers, and virtual cards. Nothing here can reach
// or disturb a daemon or a card of anyone else: the daemon's socket lives on
// a tmpfs only this process tree sees, and the readers' TCP ports are on a
// loopback interface of its own.
#ifndef TREVIK_TESTS_PRIVATE_PCSCD_H
#define TREVIK_TESTS_PRIVATE_PCSCD_H

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/process.h"  // poll_until, kReadyWithin

// Moves this process into new mount and network namespaces, with an empty
// tmpfs on /run/pcscd and loopback up. Needs root. Call before any thread
// starts. On failure returns false and says why.
//
// With `root`, a Debian root folder whose own pcscd and programs are to run
// under chroot, the tmpfs goes on ROOT/run/pcscd instead, and the root gets
// /proc, /dev and an empty /tmp of its own.
bool enter_private_namespace(std::string *why, const std::string &root = "");

// One vpcd configuration entry: two readers, "NAME 00 00" and "NAME 00 01",
// waiting for cards on TCP ports `port` and `port + 1`.
struct VirtualReader {
  std::string name;
  int port;
};

struct PrivateDaemon {
  pid_t pid = -1;
  std::string root;  // empty: the host's pcscd
  std::string dir;   // configuration, driver copies, log, as seen from the host
};

// Starts pcscd in the foreground with exactly these readers (none: a daemon
// without readers) and waits until it answers. Each entry gets its own copy
// of the vpcd driver: entries sharing one driver file mix up their slots.
// With `root`, the root's own pcscd and vpcd driver run under chroot; with
// `prefix` too, the pcscd unpacked under that folder of the root, with its
// own libraries (another pcsc-lite release beside the root's).
bool start_daemon(const std::vector<VirtualReader> &readers, PrivateDaemon *daemon,
                  std::string *why, const std::string &root = "",
                  const std::string &prefix = "");
void stop_daemon(PrivateDaemon *daemon);

// A virtual card in the reader slot listening on `port`.
constexpr char kAtrT0[] = "3B00";
constexpr char kAtrT1[] = "3B800181";
pid_t insert_card(int port, const char *atr);

// The reader name vpcd gives slot `slot` of an entry.
std::string slot_name(const std::string &entry, int slot);

// The service most tests run against: the two-slot reader kCardReader holding
// a T=1 card (slot 0) and a T=0 card (slot 1), and a two-slot reader named
// `other_reader` without cards. It is ready when `answers(slot, protocol)`
// holds for both card slots: the probe as the client under test makes it
// (trevik natively, under qemu or Wine, or the library in this process).
const std::string kCardReader = "Lecteur été €";  // non-ASCII on purpose
constexpr int kCardPort = 0x9A10;
constexpr int kOtherPort = 0x9A20;
struct CardService {
  PrivateDaemon daemon;
  std::vector<pid_t> cards;  // an entry of -1 is a card already taken out
};
using ProbeAnswers = std::function<bool(const std::string &slot, int protocol)>;
bool start_card_service(const std::string &other_reader, const ProbeAnswers &answers,
                        CardService *service, std::string *why, const std::string &root = "",
                        const std::string &prefix = "");
void stop_card_service(CardService *service);

// What every client of the card service answers a probe of: the reader
// name, the line (with "\n" as its line end) and the exit code.
struct ProbeCase {
  std::string reader, out;
  int code;
};
std::vector<ProbeCase> card_service_probe_cases(const std::string &other_reader);

#endif

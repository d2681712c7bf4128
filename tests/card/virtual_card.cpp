// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// A virtual smart card for the vpcd reader driver: connects to the reader's
// TCP port on 127.0.0.1 and answers its messages. Every message, both ways,
// is a 2-byte big-endian length and its bytes. A 1-byte message from the
// reader is a control (0 power off, 1 power on, 2 reset, 4 send the ATR);
// anything longer is an APDU, answered with 90 00. The ATR decides the
// protocol pcscd negotiates: 3B00 gives T=0, 3B800181 gives T=1.
//
// Usage: virtual_card PORT ATR_HEX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

bool read_all(int fd, unsigned char *buf, size_t n) {
  while (n > 0) {
    const ssize_t got = read(fd, buf, n);
    if (got <= 0) return false;
    buf += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool write_all(int fd, const unsigned char *buf, size_t n) {
  while (n > 0) {
    const ssize_t put = write(fd, buf, n);
    if (put <= 0) return false;
    buf += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

bool send_message(int fd, const std::vector<unsigned char> &body) {
  const unsigned char head[2] = {static_cast<unsigned char>(body.size() >> 8),
                                 static_cast<unsigned char>(body.size() & 0xFF)};
  return write_all(fd, head, 2) && write_all(fd, body.data(), body.size());
}

std::vector<unsigned char> parse_hex(const char *hex) {
  std::vector<unsigned char> out;
  for (size_t i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2) {
    const char pair[3] = {hex[i], hex[i + 1], 0};
    out.push_back(static_cast<unsigned char>(strtoul(pair, nullptr, 16)));
  }
  return out;
}

// Tries until the reader listens: however long the daemon takes to load its
// driver, the test that started this card decides when to give up, and
// stops it by its pid.
int connect_with_retry(int port) {
  for (;;) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) return fd;
    close(fd);
    usleep(50 * 1000);
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: virtual_card PORT ATR_HEX\n");
    return 2;
  }
  const std::vector<unsigned char> atr = parse_hex(argv[2]);
  const int fd = connect_with_retry(atoi(argv[1]));
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  for (;;) {
    unsigned char head[2];
    if (!read_all(fd, head, 2)) return 0;  // the reader went away
    const size_t length = (static_cast<size_t>(head[0]) << 8) | head[1];
    std::vector<unsigned char> body(length);
    if (length > 0 && !read_all(fd, body.data(), length)) return 0;
    if (length == 1) {
      if (body[0] == 4 && !send_message(fd, atr)) return 0;
      continue;
    }
    if (!send_message(fd, {0x90, 0x00})) return 0;
  }
}

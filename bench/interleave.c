/* SPDX-FileCopyrightText: 2026 the trevik authors */
/* SPDX-License-Identifier: MIT */
/* Times commands interleaved, round by round, so that a machine whose speed
 * drifts treats them alike: each run is fork, exec, wait, timed with the
 * monotonic clock, its peak resident set taken from wait4. Statically linked
 * and small, so the launcher adds the same little to every command.
 *
 * Usage: interleave ROUNDS -- CMD ARGS... -- CMD ARGS... [-- ...]
 * Prints one line per command: median wall in microseconds, median peak RSS
 * in KiB. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define MAX_COMMANDS 16

static int compare(const void *a, const void *b) {
  const long x = *(const long *)a, y = *(const long *)b;
  return (x > y) - (x < y);
}

static long median(long *v, int n) {
  qsort(v, (size_t)n, sizeof *v, compare);
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int main(int argc, char **argv) {
  if (argc < 4) return 2;
  const int rounds = atoi(argv[1]);
  char **commands[MAX_COMMANDS];
  int count = 0;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0 && i + 1 < argc && count < MAX_COMMANDS) {
      commands[count++] = &argv[i + 1];
      argv[i] = NULL;  /* ends the previous command's arguments */
    }
  }
  long *walls = calloc((size_t)(rounds * count), sizeof *walls);
  long *peaks = calloc((size_t)(rounds * count), sizeof *peaks);
  const int devnull = open("/dev/null", O_WRONLY);
  for (int r = 0; r < rounds; ++r) {
    for (int c = 0; c < count; ++c) {
      struct timespec start, end;
      struct rusage usage;
      int status;
      clock_gettime(CLOCK_MONOTONIC, &start);
      const pid_t pid = fork();
      if (pid == 0) {
        dup2(devnull, 1);
        execv(commands[c][0], commands[c]);
        _exit(127);
      }
      wait4(pid, &status, 0, &usage);
      clock_gettime(CLOCK_MONOTONIC, &end);
      walls[c * rounds + r] =
          (end.tv_sec - start.tv_sec) * 1000000L + (end.tv_nsec - start.tv_nsec) / 1000L;
      peaks[c * rounds + r] = usage.ru_maxrss;
    }
  }
  for (int c = 0; c < count; ++c)
    printf("%ld %ld\n", median(walls + c * rounds, rounds), median(peaks + c * rounds, rounds));
  return 0;
}

/* Runs two commands alternately, run by run, and times each run: so that
 * whatever else the machine does falls on both alike. Before every run a
 * file may be copied into place (the data file as it was).
 *
 *   alternate RUNS FROM TO -- A [ARG...] -- B [ARG...]
 *
 * FROM is copied to TO before each run ("-" for no copy). Standard input
 * and output of the runs are /dev/null, or, with ALTERNATE_ON_TERMINAL set,
 * the terminal this runs on (the terminal route). The order alternates too (A B, B A,
 * ...). Prints the median time of each, the median of the ratios A/B of the
 * pairs, and the ratio of the fastest runs. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static void copy(const char* from, const char* to) {
  char buffer[1 << 16];
  const int in = open(from, O_RDONLY);
  const int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) exit(2);
  ssize_t n;
  while ((n = read(in, buffer, sizeof buffer)) > 0)
    if (write(out, buffer, (size_t)n) != n) exit(2);
  close(in);
  close(out);
}

static double run(char** command) {
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!getenv("ALTERNATE_ON_TERMINAL")) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
    }
    execv(command[0], command);
    _exit(127);
  }
  int status;
  waitpid(pid, &status, 0);
  clock_gettime(CLOCK_MONOTONIC, &end);
  return (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
}

static int byValue(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

static double median(double* values, int n) {
  qsort(values, (size_t)n, sizeof *values, byValue);
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int main(int argc, char** argv) {
  if (argc < 7 || strcmp(argv[4], "--") != 0) {
    fprintf(stderr, "usage: alternate RUNS FROM TO -- A [ARG...] -- B [ARG...]\n");
    return 2;
  }
  const int runs = atoi(argv[1]);
  const char *from = argv[2], *to = argv[3];
  char** a = argv + 5;
  char** b = a;
  while (*b && strcmp(*b, "--") != 0) ++b;
  if (!*b) return 2;
  *b++ = NULL;
  double* ta = calloc((size_t)runs, sizeof *ta);
  double* tb = calloc((size_t)runs, sizeof *tb);
  double* ratio = calloc((size_t)runs, sizeof *ratio);
  for (int i = 0; i < runs; ++i) {
    for (int k = 0; k < 2; ++k) {
      const int first = (i + k) % 2 == 0; /* A B, then B A */
      if (strcmp(from, "-") != 0) copy(from, to);
      if (first)
        ta[i] = run(a);
      else
        tb[i] = run(b);
    }
    ratio[i] = ta[i] / tb[i];
  }
  double fastestA = ta[0], fastestB = tb[0];
  for (int i = 1; i < runs; ++i) {
    if (ta[i] < fastestA) fastestA = ta[i];
    if (tb[i] < fastestB) fastestB = tb[i];
  }
  const double ma = median(ta, runs), mb = median(tb, runs);
  /* On the terminal route the runs have standard output: the figures go to
   * standard error. */
  FILE* out = getenv("ALTERNATE_ON_TERMINAL") ? stderr : stdout;
  fprintf(out,
          "%s: median %.3f ms; %s: median %.3f ms; median of the pairs' ratios %.3f; "
          "fastest %.3f ms against %.3f ms, ratio %.3f (%d pairs)\n",
          a[0], ma * 1e3, b[0], mb * 1e3, median(ratio, runs), fastestA * 1e3, fastestB * 1e3,
          fastestA / fastestB, runs);
  return 0;
}

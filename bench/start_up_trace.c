/* Runs a program one instruction at a time (ptrace) and prints, in the order
 * they first ran, the addresses of its own instructions that ran, as offsets
 * from where its file is mapped: what scripts/order-start-up turns into the
 * list of functions the linker places together at the start of the text.
 *
 *   start_up_trace PROGRAM [ARG...]
 *
 * The program's standard streams are /dev/null; it runs in a session of its
 * own, without a controlling terminal, as a scheduled run does. Instructions
 * of the C library, the dynamic loader and the vDSO are not printed. Ends
 * with the program's exit status, 77 where the system refuses tracing
 * (ptrace_scope, a sandbox), or 70 where the trace failed otherwise. */
#define _GNU_SOURCE 1
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#if !defined(__x86_64__)
#error "start_up_trace reads the x86-64 instruction pointer"
#endif

enum { kSlots = 1 << 20 }; /* a power of two, above the program's text in bytes */
static unsigned long seen[kSlots]; /* offset + 1; 0 is an empty slot */

/* True the first time an offset is given. */
static int firstTime(unsigned long offset) {
  unsigned long slot = (offset * 2654435761u) & (kSlots - 1);
  while (seen[slot] != 0) {
    if (seen[slot] == offset + 1) return 0;
    slot = (slot + 1) & (kSlots - 1);
  }
  seen[slot] = offset + 1;
  return 1;
}

/* The range the program file is mapped at, read from /proc. */
static int programRange(pid_t pid, const char* file, unsigned long* low, unsigned long* high) {
  char maps[64], line[PATH_MAX + 128];
  snprintf(maps, sizeof maps, "/proc/%d/maps", (int)pid);
  FILE* in = fopen(maps, "r");
  if (!in) return 0;
  *low = *high = 0;
  while (fgets(line, sizeof line, in)) {
    unsigned long from, to;
    char name[PATH_MAX + 1] = "";
    if (sscanf(line, "%lx-%lx %*s %*s %*s %*s %4096s", &from, &to, name) < 2) continue;
    if (strcmp(name, file) != 0) continue;
    if (*low == 0) *low = from;
    *high = to;
  }
  fclose(in);
  return *low != 0;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fputs("usage: start_up_trace PROGRAM [ARG...]\n", stderr);
    return 70;
  }
  char* file = realpath(argv[1], NULL);
  if (!file) {
    perror(argv[1]);
    return 70;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setsid();
    if (ptrace(PTRACE_TRACEME, 0, 0, 0) != 0) _exit(77);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return 70;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
    fputs("start_up_trace: this system refuses to let a program be traced\n", stderr);
    return 77;
  }
  if (!WIFSTOPPED(status)) return 70;
  unsigned long low, high;
  if (!programRange(pid, file, &low, &high)) {
    fprintf(stderr, "start_up_trace: %s is not mapped\n", file);
    kill(pid, SIGKILL);
    return 70;
  }
  int signal = 0; /* one the program got meanwhile, passed on */
  for (;;) {
    struct user_regs_struct registers;
    if (ptrace(PTRACE_GETREGS, pid, 0, &registers) == 0) {
      const unsigned long at = registers.rip;
      if (at >= low && at < high && firstTime(at - low)) printf("%lx\n", at - low);
    }
    if (ptrace(PTRACE_SINGLESTEP, pid, 0, (void*)(long)signal) != 0) return 70;
    if (waitpid(pid, &status, 0) != pid) return 70;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    signal = WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP ? WSTOPSIG(status) : 0;
  }
}

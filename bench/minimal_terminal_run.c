/* One run of vexdrift on a terminal, as the yardstick of the terminal route
 * in bench/whole_run.sh: the same system calls as the program makes there
 * (bench/minimal_process.h, bench/minimal_deployment.h), except the loading
 * of terminfo and its description of the terminal: the line settings
 * changed and given back, the cursor question answered within 0.3 s, and
 * the report line by line in the bytes the program writes for
 * TERM=tmux-256color in a window of 80 by 25 (cursor hidden, scroll region,
 * clear, colours), then the scroll region and the cursor given back. No
 * terminfo, no C++ runtime. */
#define _GNU_SOURCE 1 /* O_PATH, as the program uses */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "minimal_deployment.h"
#include "minimal_process.h"

static void put(const char* text) { write(1, text, strlen(text)); }

static int in_foreground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

/* The answer to "is the cursor shown, and where is it?", a byte at a time
 * within 0.3 s of the question. */
static void ask_for_cursor(int terminal) {
  write(terminal, "\033[?25$p\033[6n", 11);
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  char c;
  for (;;) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long left =
        300 - ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000);
    struct pollfd p = {terminal, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, (int)left) <= 0) break;
    if (read(terminal, &c, 1) != 1 || c == 'R') break;
  }
}

int main(void) {
  char* line = malloc(256); /* where the C++ runtime takes its first memory */
  check_standard_streams();
  const int output_is_terminal = isatty(1), input_is_terminal = isatty(0);
  const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (!output_is_terminal || !input_is_terminal || terminal < 0) return 2; /* another route */
  take_signals();
  struct termios saved, run;
  tcgetattr(0, &saved);
  if (in_foreground(0)) {
    run = saved;
    run.c_lflag &= ~(tcflag_t)(ICANON | ECHO | ECHONL);
    run.c_lflag |= NOFLSH;
    run.c_cc[VMIN] = 1;
    run.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &run);
  }
  take_continue_signal();
  struct winsize size;
  ioctl(1, TIOCGWINSZ, &size);
  ask_for_cursor(terminal);
  start_file_system();

  put("\033[?25l\033[1;24r\033[m\017\033[37m\033[40m\033[H\033[J"
      "\033[m\017\033[91m\033[40mVexdrift v1.00 - A TW2002 Random Fighter Generator.");
  put("\033[2;1HQuorvane Support BBS: (555) 010-0199");
  put("\033[3;1HIf you find this program useful, please make a donation to the author.");
  const uint32_t state = seed_from_local_time();
  put("\033[5;1H\033[m\017\033[96m\033[40mOpening Twdata.Dat for input/output...");
  unsigned char record[kRecordSize];
  off_t offset;
  const int fd = claim_first_free_sector(state, record, &offset);
  if (fd < 0) return 1;
  const int sector = (int)(offset / kRecordSize - 151);
  snprintf(line, 256, "\033[6;1H\033[m\017\033[36m\033[40mSector  %d Targetted for Fighter Toss",
           sector);
  put(line);
  snprintf(line, 256, "\033[7;1H\033[m\017\033[96m\033[40m %d  Fighters invading sector  %d ", 123,
           sector);
  put(line);
  put("\033[8;1H\033[m\017\033[36m\033[40mFighters engaging Toll Formation.");
  write_deployment(fd, record, offset);
  put("\033[10;1H\033[m\017\033[92m\033[40mDone! ");
  ioctl(1, TIOCGWINSZ, &size);
  put("\033[11;1H\033[m\017\0337\033[1;25r\0338\033[34h\033[?25h");
  give_signals_back();
  if (in_foreground(0)) tcsetattr(0, TCSANOW, &saved);
  give_background_output_back();
  close(terminal);
  end_file_system();
  return 0;
}

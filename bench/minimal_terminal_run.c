/* The terminal work of one run of vexdrift on the display route, and the
 * same file work as bench/minimal_run.c, as the yardstick of the terminal
 * route in bench/whole_run.sh: the line settings changed and given back,
 * the cursor hidden, a scroll region, the cursor question answered within
 * 0.3 s, the screen cleared, the report in its colours, the scroll region
 * and the cursor given back. The sequences are xterm's, written out; no
 * terminfo, no C++ runtime. */
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "minimal_deployment.h"

static void put(const char* text) { write(1, text, strlen(text)); }

int main(void) {
  /* The controlling terminal, and the window's size, as the run takes them. */
  const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  struct winsize size;
  ioctl(1, TIOCGWINSZ, &size);
  struct termios saved, run;
  tcgetattr(0, &saved);
  run = saved;
  run.c_lflag &= ~(ICANON | ECHO | ECHONL);
  run.c_lflag |= NOFLSH;
  tcsetattr(0, TCSANOW, &run);

  /* Is the cursor shown, and where is it? */
  put("\033[?25$p\033[6n");
  char answer[64];
  size_t got = 0;
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long left =
        300 - ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000);
    struct pollfd p = {0, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, (int)left) <= 0) break;
    if (read(0, answer + got, 1) != 1) break;
    if (answer[got++] == 'R' || got == sizeof answer) break;
  }

  if (deploy_in_first_free_sector() != 0) return 1;

  put("\033[?25l\033[1;24r\033[m\033[37m\033[40m\033[H\033[2J"
      "\033[m\033[1m\033[31m\033[40mVexdrift v1.00 - A TW2002 Random Fighter Generator."
      "\033[2;1HQuorvane Support BBS: (555) 010-0199"
      "\033[3;1HIf you find this program useful, please make a donation to the author."
      "\033[5;1H\033[m\033[1m\033[36m\033[40mOpening Twdata.Dat for input/output..."
      "\033[6;1H\033[m\033[36m\033[40mSector  385 Targetted for Fighter Toss"
      "\033[7;1H\033[m\033[1m\033[36m\033[40m 123  Fighters invading sector  385 "
      "\033[8;1H\033[m\033[36m\033[40mFighters engaging Toll Formation."
      "\033[10;1H\033[m\033[1m\033[32m\033[40mDone! \033[11;1H"
      "\033[m\0337\033[1;25r\0338\033[?12l\033[?25h");
  tcsetattr(0, TCSANOW, &saved);
  close(terminal);
  return 0;
}

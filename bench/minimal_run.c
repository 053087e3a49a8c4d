/* One run of vexdrift with its output redirected and no terminal, as the
 * yardstick of bench/whole_run.sh: the same system calls as the program
 * makes on that route (bench/minimal_process.h, bench/minimal_deployment.h),
 * each report line in one write, and nothing else: no parameters, no
 * number reading, no C++ runtime. */
#define _GNU_SOURCE 1 /* O_PATH, as the program uses */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "minimal_deployment.h"
#include "minimal_process.h"

static char* line;

static void put_line(const char* text) {
  const size_t length = strlen(text);
  memcpy(line, text, length);
  memcpy(line + length, "\r\n", 2);
  write(1, line, length + 2);
}

int main(void) {
  line = malloc(256); /* where the C++ runtime takes its first memory */
  check_standard_streams();
  const int output_is_terminal = isatty(1), input_is_terminal = isatty(0);
  const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (output_is_terminal || input_is_terminal || terminal >= 0) return 2; /* another route */
  take_signals();
  take_continue_signal();
  start_file_system();

  put_line("Vexdrift v1.00 - A TW2002 Random Fighter Generator.");
  put_line("Quorvane Support BBS: (555) 010-0199");
  put_line("If you find this program useful, please make a donation to the author.");
  put_line("");
  const uint32_t state = seed_from_local_time();
  put_line("Opening Twdata.Dat for input/output...");
  unsigned char record[kRecordSize];
  off_t offset;
  const int fd = claim_first_free_sector(state, record, &offset);
  if (fd < 0) return 1;
  char text[64];
  const int sector = (int)(offset / kRecordSize - 151);
  snprintf(text, sizeof text, "Sector  %d Targetted for Fighter Toss", sector);
  put_line(text);
  snprintf(text, sizeof text, " %d  Fighters invading sector  %d ", 123, sector);
  put_line(text);
  put_line("Fighters engaging Toll Formation.");
  write_deployment(fd, record, offset);
  put_line("");
  put_line("Done! ");
  give_signals_back();
  give_background_output_back();
  end_file_system();
  return 0;
}

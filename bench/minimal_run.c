/* The file and output work of one run of vexdrift and nothing else, as the
 * yardstick of bench/whole_run.sh: open twdata.dat, read the record of the
 * first sector drawn, lock it and read it again, write it back with a
 * deployment, close, and write the report in one go. It reads the local
 * time as vexdrift must (its seed is the time of day). No console, no
 * parameters, no number reading, no C++ runtime. */
#include <unistd.h>

#include "minimal_deployment.h"

int main(void) {
  if (deploy_in_first_free_sector() != 0) return 1;
  static const char report[] =
      "Vexdrift v1.00 - A TW2002 Random Fighter Generator.\r\n"
      "Quorvane Support BBS: (555) 010-0199\r\n"
      "If you find this program useful, please make a donation to the author.\r\n\r\n"
      "Opening Twdata.Dat for input/output...\r\n"
      "Sector  385 Targetted for Fighter Toss\r\n"
      " 123  Fighters invading sector  385 \r\n"
      "Fighters engaging Toll Formation.\r\n\r\nDone! \r\n";
  write(1, report, sizeof report - 1);
  return 0;
}

/* The file and output work of one run of vexdrift and nothing else, as the
 * yardstick of bench/whole_run.sh: open twdata.dat, read the record of the
 * first sector drawn, lock it and read it again, write it back with a
 * deployment, close, and write the report in one go. It reads the local
 * time as vexdrift must (its seed is the time of day). No console, no
 * parameters, no number reading, no C++ runtime. */
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

int main(void) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  uint32_t state = ((uint32_t)(local.tm_sec * 100 + now.tv_nsec / 10000000) << 8) & 0xFFFF00u;
  unsigned char record[126];
  for (;;) {
    state = (state * 0xFD43FDu + 0xC39EC3u) & 0xFFFFFFu;
    uint64_t sector = (uint64_t)state * 1001u / 16777216u;
    if (sector == 0) sector = 500;
    const off_t offset = (off_t)(sector + 151) * 126;
    const int fd = open("twdata.dat", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 1;
    const ssize_t got = pread(fd, record, sizeof record, offset);
    if (got < 106 || (record[104] == 0 && record[105] == 0)) {
      struct flock range = {
          .l_type = F_WRLCK, .l_whence = SEEK_SET, .l_start = offset, .l_len = 126};
      fcntl(fd, F_SETLK, &range);
      pread(fd, record, sizeof record, offset);
      record[104] = 1;
      pwrite(fd, record, sizeof record, offset);
      close(fd);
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
    close(fd);
  }
}

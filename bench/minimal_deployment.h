/* The file work of one run of vexdrift, for the C yardsticks of
 * bench/whole_run.sh: seed from the local time of day, then open
 * twdata.dat, read the record of the sector drawn, and either close it and
 * draw again, or lock it, read it again, write it back with a deployment
 * and close. Returns 0, or 1 when the file cannot be opened. */
#include <fcntl.h>
#include <stdint.h>
#include <time.h>
#include <unistd.h>

static int deploy_in_first_free_sector(void) {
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
      return 0;
    }
    close(fd);
  }
}

/* The search's rejected trials with nothing around them, as the yardstick
 * of bench/whole_run.sh: 100,000 times open twdata.dat, read one record at a
 * position drawn by the same generator, close. */
#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>

int main(void) {
  uint32_t state = 0x5EFF00;
  unsigned char record[126];
  for (long trial = 0; trial < 100000; ++trial) {
    state = (state * 0xFD43FDu + 0xC39EC3u) & 0xFFFFFFu;
    uint64_t sector = (uint64_t)state * 1001u / 16777216u;
    if (sector == 0) sector = 500;
    const int fd = open("twdata.dat", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 1;
    if (pread(fd, record, sizeof record, (off_t)(sector + 151) * 126) < 0) return 1;
    close(fd);
  }
  return 0;
}

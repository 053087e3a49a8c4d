/* The rejected trials of a run as root in a directory another user owns,
 * with nothing around them, as the yardstick of bench/whole_run.sh: the
 * current directory held, then 100,000 times a look at it and at
 * twdata.dat without following a link, open the name without following
 * one, a look at what was opened, read one record at a position drawn by
 * the same generator, close. */
#define _GNU_SOURCE /* O_PATH */
#include <fcntl.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

int main(void) {
  const int directory = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return 1;
  uint32_t state = 0x5EFF00;
  unsigned char record[126];
  struct stat seen, file, opened;
  for (long trial = 0; trial < 100000; ++trial) {
    state = (state * 0xFD43FDu + 0xC39EC3u) & 0xFFFFFFu;
    uint64_t sector = (uint64_t)state * 1001u / 16777216u;
    if (sector == 0) sector = 500;
    if (fstat(directory, &seen) != 0) return 1;
    if (fstatat(directory, "twdata.dat", &file, AT_SYMLINK_NOFOLLOW) != 0) return 1;
    const int fd = openat(directory, "twdata.dat", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return 1;
    if (fstat(fd, &opened) != 0 || opened.st_ino != file.st_ino) return 1;
    if (pread(fd, record, sizeof record, (off_t)(sector + 151) * 126) < 0) return 1;
    close(fd);
  }
  return 0;
}

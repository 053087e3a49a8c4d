#include "platform/posix/files/made_file.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexdrift::platform {

namespace {

// The made file's descriptor and name, as a signal handler may read them:
// the name is written before the descriptor is published.
volatile sig_atomic_t madeFd = -1;
char madeName[256];

// Read to its end as it is now, which may lie past the length looked at.
bool holdsOnlyZeros(int fd) {
  unsigned char piece[4096];
  for (off_t at = 0;;) {
    const ssize_t got = pread(fd, piece, sizeof piece, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    for (ssize_t i = 0; i < got; ++i)
      if (piece[i] != 0) return false;
    at += got;
  }
}

}  // namespace

void removeIfOnlyZeros(int fd, const char* name) {
  const int saved = errno;
  struct stat open {};
  struct stat named {};
  // The name itself, never what a link in its place leads to.
  if (fstat(fd, &open) == 0 && fstatat(AT_FDCWD, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(open.st_mode) && open.st_dev == named.st_dev && open.st_ino == named.st_ino &&
      holdsOnlyZeros(fd))
    unlinkat(AT_FDCWD, name, 0);
  errno = saved;
}

void madeFileOpened(int fd, const char* name) {
  madeFd = -1;
  if (strlen(name) >= sizeof madeName) return;  // longer than any name the run makes
  strcpy(madeName, name);
  madeFd = fd;
}

void madeFileClosed(int fd) {
  if (madeFd == fd) madeFd = -1;
}

void madeFileKept() { madeFd = -1; }

void removeMadeFile() {
  const int fd = madeFd;
  if (fd >= 0) removeIfOnlyZeros(fd, madeName);
}

}  // namespace vexdrift::platform

/* The file work of one run of vexdrift, for the C yardsticks of
 * bench/whole_run.sh, with the same system calls in the same order: seed
 * from the local time of day; look at the record of each sector drawn
 * (open, read, close) until one is free; open it again, lock the record and
 * read it again; after the report lines, write it back with a deployment,
 * termination held off, and check that the file is still the game's. */
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

enum { kRecordSize = 126 };

static uint32_t seed_from_local_time(void) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  return ((uint32_t)(local.tm_sec * 100 + now.tv_nsec / 10000000) << 8) & 0xFFFF00u;
}

/* Root holds its current directory and, at the first open, looks at it and
 * at the name (nobody else can change that path: it is then opened by
 * name); the directory is let go at the end. */
static int guarded_directory = -1;
static int path_looked_at = 0;

static void look_at_the_path(void) {
  if (guarded_directory < 0 || path_looked_at) return;
  struct stat directory, name;
  fstat(guarded_directory, &directory);
  fstatat(guarded_directory, "twdata.dat", &name, AT_SYMLINK_NOFOLLOW);
  /* Who else may write the directory (its ACL), what file system it is on
   * (FUSE?) and whether the mount helper names a user who mounted one. */
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", guarded_directory);
  getxattr(path, "system.posix_acl_access", NULL, 0);
  struct statfs place;
  fstatfs(guarded_directory, &place);
  const int helper = open("/run/mount/utab", O_RDONLY | O_CLOEXEC);
  if (helper >= 0) {
    char table[16384];
    while (read(helper, table, sizeof table) > 0) {
    }
    close(helper);
  }
  path_looked_at = 1;
}

static void end_file_system(void) {
  if (guarded_directory >= 0) close(guarded_directory);
}

static int record_is_free(const unsigned char* record, ssize_t got) {
  return got < 106 || (record[104] == 0 && record[105] == 0);
}

/* The descriptor of twdata.dat with the record of the first free sector
 * drawn from `state` locked and in `record`, at `offset`; -1 when the file
 * cannot be opened. */
static int claim_first_free_sector(uint32_t state, unsigned char* record, off_t* offset) {
  const int flags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  for (;;) {
    state = (state * 0xFD43FDu + 0xC39EC3u) & 0xFFFFFFu;
    uint64_t sector = (uint64_t)state * 1001u / 16777216u;
    if (sector == 0) sector = 500;
    *offset = (off_t)(sector + 151) * kRecordSize;
    look_at_the_path();
    int fd = open("twdata.dat", flags);
    if (fd < 0) return -1;
    struct stat mode;
    if (guarded_directory >= 0) fstat(fd, &mode); /* root: a file nobody may write? */
    const ssize_t got = pread(fd, record, kRecordSize, *offset);
    close(fd);
    if (!record_is_free(record, got)) continue;
    fd = open("twdata.dat", flags);
    if (fd < 0) return -1;
    if (guarded_directory >= 0) fstat(fd, &mode);
    struct flock range = {
        .l_type = F_WRLCK, .l_whence = SEEK_SET, .l_start = ((off_t)1 << 62) + *offset,
        .l_len = kRecordSize};
    fcntl(fd, F_SETLK, &range);
    if (record_is_free(record, pread(fd, record, kRecordSize, *offset))) return fd;
    close(fd);
  }
}

static void write_deployment(int fd, unsigned char* record, off_t offset) {
  sigset_t termination, before;
  sigemptyset(&termination);
  sigaddset(&termination, SIGHUP);
  sigaddset(&termination, SIGTERM);
  sigprocmask(SIG_BLOCK, &termination, &before);
  struct stat open_file, named;
  fstat(fd, &open_file);
  record[104] = 1;
  pwrite(fd, record, kRecordSize, offset);
  fstat(fd, &open_file);
  stat("twdata.dat", &named);
  fstat(fd, &open_file);
  unsigned char back[kRecordSize];
  pread(fd, back, kRecordSize, offset);
  sigprocmask(SIG_SETMASK, &before, NULL);
  close(fd);
}

/* Stands in for the game's server on Windows: does to twdata.dat what a
 * server holding the file all day may do, while a run of the program works
 * on it.
 *
 *   stand-in-game hold SHARE ACCESS   open it (SHARE: none, read, readwrite,
 *                                     all; ACCESS: read, readwrite)
 *   stand-in-game lock OFFSET LENGTH  open it sharing everything and lock
 *                                     the bytes exclusively
 *   stand-in-game delete              DeleteFile
 *   stand-in-game rename NEW          MoveFileEx to NEW
 *   stand-in-game replace FROM        MoveFileEx of FROM over it
 *   stand-in-game cut LENGTH          open it and set its end there
 *
 * "hold" and "lock" say "ready" on standard output once done and keep the
 * file until standard input ends; the others say "done" and end. Any
 * refusal: the Windows error code on standard error, exit status 1. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char kName[] = "twdata.dat";

static int refused(const char* what) {
  fprintf(stderr, "%s: error %lu\n", what, (unsigned long)GetLastError());
  return 1;
}

static void say(const char* word) {
  printf("%s\n", word);
  fflush(stdout);
}

/* Until the test closes its end of standard input. */
static void keepUntilToldToGo(void) {
  char buffer[64];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, NULL) && got > 0) {
  }
}

static DWORD shareMode(const char* name) {
  if (strcmp(name, "none") == 0) return 0;
  if (strcmp(name, "read") == 0) return FILE_SHARE_READ;
  if (strcmp(name, "readwrite") == 0) return FILE_SHARE_READ | FILE_SHARE_WRITE;
  return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
}

static HANDLE openGameFile(DWORD access, DWORD share) {
  return CreateFileA(kName, access, share, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* action = argv[1];
  if (strcmp(action, "hold") == 0 && argc == 4) {
    const DWORD access =
        strcmp(argv[3], "read") == 0 ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    HANDLE file = openGameFile(access, shareMode(argv[2]));
    if (file == INVALID_HANDLE_VALUE) return refused("open");
    say("ready");
    keepUntilToldToGo();
    CloseHandle(file);
    return 0;
  }
  if (strcmp(action, "lock") == 0 && argc == 4) {
    HANDLE file = openGameFile(GENERIC_READ | GENERIC_WRITE, shareMode("all"));
    if (file == INVALID_HANDLE_VALUE) return refused("open");
    const unsigned long long offset = strtoull(argv[2], NULL, 0);
    const unsigned long long length = strtoull(argv[3], NULL, 0);
    OVERLAPPED at;
    ZeroMemory(&at, sizeof at);
    at.Offset = (DWORD)(offset & 0xFFFFFFFFu);
    at.OffsetHigh = (DWORD)(offset >> 32);
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                    (DWORD)(length & 0xFFFFFFFFu), (DWORD)(length >> 32), &at))
      return refused("lock");
    say("ready");
    keepUntilToldToGo();
    CloseHandle(file);
    return 0;
  }
  if (strcmp(action, "delete") == 0 && argc == 2) {
    if (!DeleteFileA(kName)) return refused("delete");
  } else if (strcmp(action, "rename") == 0 && argc == 3) {
    if (!MoveFileExA(kName, argv[2], 0)) return refused("rename");
  } else if (strcmp(action, "replace") == 0 && argc == 3) {
    if (!MoveFileExA(argv[2], kName, MOVEFILE_REPLACE_EXISTING)) return refused("replace");
  } else if (strcmp(action, "cut") == 0 && argc == 3) {
    HANDLE file = openGameFile(GENERIC_WRITE, shareMode("all"));
    if (file == INVALID_HANDLE_VALUE) return refused("open");
    LARGE_INTEGER end;
    end.QuadPart = (LONGLONG)strtoll(argv[2], NULL, 0);
    if (!SetFilePointerEx(file, end, NULL, FILE_BEGIN) || !SetEndOfFile(file))
      return refused("cut");
    CloseHandle(file);
  } else {
    return 2;
  }
  say("done");
  return 0;
}

/* Starts a command line as service wrappers and door launchers do: in a
 * console of its own that has no window (CREATE_NO_WINDOW), or, with
 * --hidden, in a new console whose window is hidden (STARTF_USESHOWWINDOW
 * with SW_HIDE, as script launchers start tasks unseen), so that no person
 * can see it or press a key in it; with --no-handles, with no console
 * and no standard handles at all (STARTF_USESTDHANDLES with none of them,
 * nothing inherited), as a scheduler may start a task. Waits for it and
 * ends with its exit status.
 *
 *   start-without-window [--hidden | --no-handles] COMMAND-LINE */
#include <windows.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  /* The command line after this program's own name, as typed. */
  char* line = GetCommandLineA();
  if (*line == '"') {
    line = strchr(line + 1, '"');
    line = line ? line + 1 : GetCommandLineA() + strlen(GetCommandLineA());
  } else {
    while (*line && *line != ' ' && *line != '\t') ++line;
  }
  while (*line == ' ' || *line == '\t') ++line;
  DWORD how = CREATE_NO_WINDOW;
  STARTUPINFOA start;
  ZeroMemory(&start, sizeof start);
  start.cb = sizeof start;
  if (strncmp(line, "--hidden ", 9) == 0) {
    line += 9;
    how = CREATE_NEW_CONSOLE;
    start.dwFlags = STARTF_USESHOWWINDOW;
    start.wShowWindow = SW_HIDE;
  } else if (strncmp(line, "--no-handles ", 13) == 0) {
    line += 13;
    how = DETACHED_PROCESS;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = start.hStdOutput = start.hStdError = NULL;
  }
  PROCESS_INFORMATION process;
  if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, how, NULL, NULL, &start, &process)) {
    fprintf(stderr, "start: error %lu\n", (unsigned long)GetLastError());
    return 255;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 255;
  GetExitCodeProcess(process.hProcess, &status);
  return (int)status;
}

/*
 * Wraps the terminfo calls, which work on the terminal that setUp loads, so setUp comes before the
 * lookups.
 */
#include "platform/posix/terminfo.h"

#include <curses.h>
#include <term.h>

namespace vexdrift::platform::terminfo {

namespace {
// tputs hands each byte to a function without context: collect them here.
std::string* target = nullptr;
int collectByte(int c) {
  target->push_back(static_cast<char>(c));
  return c;
}
}  // namespace

bool setUp(int fd) {
  int status = 0;
  // Given a null status pointer, setupterm would print an error and exit instead of returning.
  return setupterm(nullptr, fd, &status) == OK;
}

const char* string(const char* name) {
  char* value = tigetstr(name);
  // tigetstr returns -1 for a name that is no string capability.
  return value == nullptr || value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

int number(const char* name) { return tigetnum(name); }

const char* format(const char* capability, int first, int second) {
  return tiparm(capability, first, second);
}

void append(std::string& out, const char* sequence) {
  if (sequence == nullptr) return;
  // collectByte writes through this pointer, so it is set before tputs runs.
  target = &out;
  tputs(sequence, 1, collectByte);
  target = nullptr;
}

}  // namespace vexdrift::platform::terminfo

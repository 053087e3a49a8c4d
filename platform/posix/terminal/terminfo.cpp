#include "platform/posix/terminal/terminfo.h"

#include <cstring>

#include "platform/posix/terminal/terminfo_functions.h"

namespace vexdrift::platform::terminfo {

namespace {
const Functions* calls = nullptr;  // set by setUp

// tputs hands each byte to a function without context: collect them here.
std::string* target = nullptr;
int collectByte(int c) {
  target->push_back(static_cast<char>(c));
  return c;
}
}  // namespace

bool setUp(int fd) {
  // Without the library the terminal gets plain lines, as one that
  // terminfo does not know.
  calls = functions();
  if (!calls) return false;
  int status = 0;
  return calls->setupterm(nullptr, fd, &status) == OK;
}

const char* string(const char* name) {
  char* value = calls->tigetstr(name);
  return value == nullptr || value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

int number(const char* name) { return calls->tigetnum(name); }

const char* format(const char* capability, int first, int second) {
  return calls->tiparm(capability, first, second);
}

void append(std::string& out, const char* sequence) {
  if (sequence == nullptr) return;
  // Only a delay ("$<5>", "$<2*/>") asks tputs for more than the bytes
  // themselves: the rest goes out as it is.
  if (std::strstr(sequence, "$<") == nullptr) {
    out += sequence;
    return;
  }
  target = &out;
  calls->tputs(sequence, 1, collectByte);
  target = nullptr;
}

}  // namespace vexdrift::platform::terminfo

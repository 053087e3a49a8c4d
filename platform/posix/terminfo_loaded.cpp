// The terminfo database, reached through libtinfo loaded only when a
// terminal is there to drive. A run whose output goes to a file or a pipe
// and that has no terminal (cron, a service manager) never loads it: the
// dynamic loader has only the C library to bind at start.
//
// The same calls as terminfo.cpp, through the addresses dlsym finds.
#include <curses.h>
#include <dlfcn.h>
#include <term.h>

#include "platform/posix/terminfo.h"

namespace vexdrift::platform::terminfo {

namespace {

struct Library {
  decltype(&::setupterm) setupterm = nullptr;
  decltype(&::tigetstr) tigetstr = nullptr;
  decltype(&::tigetnum) tigetnum = nullptr;
  decltype(&::tiparm) tiparm = nullptr;
  decltype(&::tputs) tputs = nullptr;
};
Library library;

// The library of the Debian package libtinfo6 (the package depends on it).
constexpr const char* kLibraryName = "libtinfo.so.6";

template <typename Function>
bool find(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

bool load() {
  if (library.setupterm) return true;
  void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return false;
  Library found;
  if (find(handle, "setupterm", found.setupterm) && find(handle, "tigetstr", found.tigetstr) &&
      find(handle, "tigetnum", found.tigetnum) && find(handle, "tiparm", found.tiparm) &&
      find(handle, "tputs", found.tputs)) {
    library = found;
    return true;
  }
  dlclose(handle);
  return false;
}

// tputs hands each byte to a function without context: collect them here.
std::string* target = nullptr;
int collectByte(int c) {
  target->push_back(static_cast<char>(c));
  return c;
}

}  // namespace

bool setUp(int fd) {
  // Without the library the terminal gets plain lines, as one terminfo
  // does not know.
  if (!load()) return false;
  int status = 0;
  return library.setupterm(nullptr, fd, &status) == OK;
}

const char* string(const char* name) {
  char* value = library.tigetstr(name);
  return value == nullptr || value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

int number(const char* name) { return library.tigetnum(name); }

const char* format(const char* capability, int first, int second) {
  return library.tiparm(capability, first, second);
}

void append(std::string& out, const char* sequence) {
  if (sequence == nullptr) return;
  target = &out;
  library.tputs(sequence, 1, collectByte);
  target = nullptr;
}

}  // namespace vexdrift::platform::terminfo

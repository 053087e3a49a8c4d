// libtinfo loaded only when a terminal is there to drive. A run whose
// output goes to a file or a pipe and that has no terminal (cron, a service
// manager) never loads it: the dynamic loader has only the C library to
// bind at start.
#include <dlfcn.h>

#include "platform/posix/terminal/terminfo_functions.h"

namespace vexdrift::platform::terminfo {

namespace {

// The terminfo library by the name the build found it under (on Debian,
// the package libtinfo6, which the package depends on).
constexpr const char* kLibraryName = VEXDRIFT_TINFO_LIBRARY;

template <typename Function>
bool find(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

}  // namespace

const Functions* functions() {
  static Functions loaded{};
  static bool tried = false;
  if (tried) return loaded.setupterm ? &loaded : nullptr;
  tried = true;
  void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  Functions found{};
  if (find(handle, "setupterm", found.setupterm) && find(handle, "tigetstr", found.tigetstr) &&
      find(handle, "tigetnum", found.tigetnum) && find(handle, "tiparm", found.tiparm) &&
      find(handle, "tputs", found.tputs)) {
    loaded = found;
    return &loaded;
  }
  dlclose(handle);
  return nullptr;
}

}  // namespace vexdrift::platform::terminfo

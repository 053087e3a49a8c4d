#pragma once
// Where the terminfo calls come from: libtinfo linked into the program
// (terminfo_linked.cpp), or loaded when a terminal first needs it
// (terminfo_loaded.cpp). Each program links one of the two.
#include <curses.h>
#include <term.h>

namespace vexdrift::platform::terminfo {

struct Functions {
  decltype(&::setupterm) setupterm;
  decltype(&::tigetstr) tigetstr;
  decltype(&::tigetnum) tigetnum;
  decltype(&::tiparm) tiparm;
  decltype(&::tputs) tputs;
};

// The calls, or null when the library cannot be had.
const Functions* functions();

}  // namespace vexdrift::platform::terminfo

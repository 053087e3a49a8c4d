/*
 * Checks tailAfterProgramName on whole lines against two accepted names, covering quotes, folders,
 * letter case, a tab after the name and lines that lack the name.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace vexdrift::platform {
namespace {

TEST(CommandLineTailTest, WhatFollowsTheProgramsName) {
  // The second name lets vexdri~1.exe match once its extension is cut; vexdrift2 matches neither,
  // since whole words are compared.
  const std::vector<std::string> names = {"vexdrift", "VEXDRI~1"};
  struct Case {
    const char* line;
    const char* tail;
  };
  for (const Case& c : {
           Case{"vexdrift F:1 M:500", " F:1 M:500"},
           Case{"VEXDRIFT.EXE F:1 M:500", " F:1 M:500"},
           Case{"C:\\Games\\TW\\vexdrift.exe\tF:1", "\tF:1"},
           Case{"\"C:\\Program Files\\Vexdrift\\vexdrift.exe\" F:1 M:5", " F:1 M:5"},
           Case{"\"vexdrift\"F:1", "F:1"},
           Case{"vexdri~1.exe F:2 M:9", " F:2 M:9"},
           Case{"vexdrift", ""},
           Case{"", ""},
           // Started without its name: the whole line is the tail.
           Case{"F:1 M:500", "F:1 M:500"},
           Case{"\"F:1\" M:500", "\"F:1\" M:500"},
           Case{"vexdrift2 F:1", "vexdrift2 F:1"},
       }) {
    // The failing line is printed, as all cases share this one expectation.
    EXPECT_EQ(tailAfterProgramName(c.line, names), c.tail) << c.line;
  }
}

}  // namespace
}  // namespace vexdrift::platform

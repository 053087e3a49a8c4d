# Unit tests sit beside the code they test; this file registers them.
# The whole-program tests are driven from Python on this machine.
find_package(Python3 ${VEXDRIFT_TESTS_NEED} COMPONENTS Interpreter)
if(CMAKE_CROSSCOMPILING)
  # For another system GoogleTest is built from the source Debian ships.
  set(VEXDRIFT_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source to build for the target")
  set(GTest_FOUND FALSE)
  if(EXISTS ${VEXDRIFT_GOOGLETEST_SOURCE}/CMakeLists.txt)
    set(GTest_FOUND TRUE)
  elseif(VEXDRIFT_REQUIRE_TESTS)
    message(FATAL_ERROR "GoogleTest source not found in ${VEXDRIFT_GOOGLETEST_SOURCE} (googletest)")
  endif()
else()
  find_package(GTest ${VEXDRIFT_TESTS_NEED})
endif()
if(NOT GTest_FOUND OR NOT Python3_FOUND)
  message(STATUS "vexdrift: tests left out (GoogleTest or Python 3 not found: libgtest-dev googletest python3)")
  return()
endif()
if(CMAKE_CROSSCOMPILING)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VEXDRIFT_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest's own source is not held to the project's warnings: GCC 12
  # warns falsely inside libstdc++ for it at -O3 (-Wrestrict).
  target_compile_options(gtest PRIVATE -Wno-error -Wno-restrict)
  target_compile_options(gtest_main PRIVATE -Wno-error)
endif()
enable_testing()
include(GoogleTest)

# Every unit test in one program; CTest still lists each test by name.
file(GLOB VEXDRIFT_UNIT_TESTS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/platform/*_test.cpp
  ${CMAKE_SOURCE_DIR}/platform/${VEXDRIFT_SYSTEM}/*_test.cpp
  ${CMAKE_SOURCE_DIR}/platform/${VEXDRIFT_SYSTEM}/*/*_test.cpp
  ${CMAKE_SOURCE_DIR}/driver/*_test.cpp
  ${CMAKE_SOURCE_DIR}/sector/*_test.cpp
  ${CMAKE_SOURCE_DIR}/services/*_test.cpp
  ${CMAKE_SOURCE_DIR}/testing/*_test.cpp)
add_executable(vexdrift_tests ${VEXDRIFT_UNIT_TESTS})
target_link_libraries(vexdrift_tests PRIVATE vexdrift_test_support GTest::gtest GTest::gtest_main)
if(WIN32)
  # One wineserver, with Wine's helper programs, for the whole test run:
  # without it every test waits seconds for a wineserver of its own to end.
  add_test(NAME wine_server_start COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-server start)
  add_test(NAME wine_server_stop COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-server stop)
  set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP wine_server)
  set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine_server)
  set(VEXDRIFT_WINE_SERVER FIXTURES_REQUIRED wine_server)
  # Listed when the tests run, not at every link: the build needs no Wine.
  gtest_discover_tests(vexdrift_tests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
                       PROPERTIES ${VEXDRIFT_WINE_SERVER})
elseif(CMAKE_CROSSCOMPILING)
  # Another machine's Linux, under qemu-user (the toolchain's emulator).
  gtest_discover_tests(vexdrift_tests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST)
else()
  gtest_discover_tests(vexdrift_tests DISCOVERY_TIMEOUT 60)
endif()

# End-to-end runs of the built program, and runs on a real terminal (tmux),
# driven from Python on this machine; a Windows build runs under Wine, a
# build for another machine's Linux under qemu-user, where the whole-run
# tests run the runs of the reference model (the tests that watch the
# program's system calls see qemu's there, and are left to the native
# build).
if(WIN32)
  set(VEXDRIFT_UNDER_WINE --wine)
elseif(CMAKE_CROSSCOMPILING)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " VEXDRIFT_EMULATOR)
  set(VEXDRIFT_UNDER_EMULATOR --emulator "${VEXDRIFT_EMULATOR}"
      --frozen-clock /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/faketime/libfaketime.so.1 WholeRunTest)
endif()
# Windows programs of the tests' own: one standing in for the game's server
# (it holds, locks, renames, replaces, deletes and cuts the file), one
# starting a run in a console no one can see.
if(WIN32)
  enable_language(C)
  add_executable(stand-in-game tests/windows/stand_in_game.c)
  add_executable(start-without-window tests/windows/start_without_window.c)
  set(VEXDRIFT_WINDOWS_HELPERS --stand-in-game $<TARGET_FILE:stand-in-game>
      --start-without-window $<TARGET_FILE:start-without-window>)
endif()
add_test(NAME whole_run
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/whole_run_test.py
          --program $<TARGET_FILE:vexdrift> --phone ${VEXDRIFT_SUPPORT_PHONE}
          ${VEXDRIFT_UNDER_WINE} ${VEXDRIFT_WINDOWS_HELPERS} ${VEXDRIFT_UNDER_EMULATOR})
if(WIN32)
  # Alone: beside the unit tests' Wine programs at 15 jobs, a Wine program
  # now and then hung for a minute, ended 0 without having run (no output,
  # the file untouched) or ended 1: in 4 of 9 suites, once in the tools
  # test beside it. The whole-run tests alone passed 10 times of 10, and
  # the suite with them alone 4 of 4.
  set_tests_properties(whole_run PROPERTIES RUN_SERIAL TRUE)
endif()

# Runs with more file rights than those who can change the path: root,
# root without the rights to switch user, a user holding a capability.
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME privileged_run
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/privileged_run_test.py
            --program $<TARGET_FILE:vexdrift>)
endif()

# Every single fault of a run (an error or SIGTERM at each system call in
# turn), judged by the file it leaves; and a real full file system. Not in
# the sanitizer build: its runtime makes system calls of its own while the
# program runs (probes of memory through a pipe), and a fault in those
# tests the sanitizer, not the program.
if(NOT CMAKE_CROSSCOMPILING AND NOT VEXDRIFT_SANITIZE)
  add_test(NAME single_fault
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/single_fault_test.py
            --program $<TARGET_FILE:vexdrift> --phone ${VEXDRIFT_SUPPORT_PHONE})
endif()

if(CMAKE_CROSSCOMPILING AND NOT WIN32)
  return()  # the terminal and tools tests: the native build's
endif()

# A list of console operations on the terminal or on a cell grid.
add_executable(console-script testing/console_script.cpp)
target_link_libraries(console-script PRIVATE vexdrift_test_support)
add_test(NAME terminal_run
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/terminal_run_test.py
          --program $<TARGET_FILE:vexdrift> --script $<TARGET_FILE:console-script>
          --sample $<TARGET_FILE:make-sample-data> ${VEXDRIFT_UNDER_WINE})
if(WIN32)
  set_tests_properties(terminal_run PROPERTIES ${VEXDRIFT_WINE_SERVER})
else()
  # The key wait, on a pseudo-terminal of the test's own.
  add_test(NAME key_wait
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/key_wait_test.py
            --program $<TARGET_FILE:vexdrift> --sample $<TARGET_FILE:make-sample-data>)
endif()

# The start-up functions the linker places together (cmake/start-up-order.txt)
# still name every C++ function a run executes: a renamed or new function
# left out would lie elsewhere in the text, a page fault more in every run.
# Traced on this machine's own processor, one instruction at a time.
if(VEXDRIFT_START_UP_ORDER AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  add_test(NAME start_up_order
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/order-start-up --check
            ${CMAKE_BINARY_DIR})
  set_tests_properties(start_up_order PROPERTIES SKIP_RETURN_CODE 77)
endif()

# The sample data maker and the sector differ.
add_test(NAME tools
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools_test.py
          --sample $<TARGET_FILE:make-sample-data> --show $<TARGET_FILE:show-sector>
          ${VEXDRIFT_UNDER_WINE})
if(WIN32)
  set_tests_properties(tools PROPERTIES ${VEXDRIFT_WINE_SERVER})
endif()

# The plain build of the README, on a machine without the test packages:
# it configures, and says what it leaves out.
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME plain_configure
    COMMAND ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR} -B ${CMAKE_BINARY_DIR}/plain-configure -G Ninja
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
            -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
  set_tests_properties(plain_configure PROPERTIES
    PASS_REGULAR_EXPRESSION "tests left out.*benchmarks left out"
    FAIL_REGULAR_EXPRESSION "CMake Error")
endif()

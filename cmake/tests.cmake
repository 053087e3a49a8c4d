# Unit tests sit beside the code they test; this file registers them.
find_package(GTest REQUIRED)
include(GoogleTest)

set(VEXDRIFT_UNIT_TESTS
  services/random_source_test.cpp
  services/conversions_test.cpp
  services/end_procedure_test.cpp
  driver/parameters_test.cpp
  driver/number_reader_test.cpp
  driver/number_text_test.cpp
  driver/console_test.cpp
  driver/main_sequence_test.cpp
  sector/data_file_test.cpp
  sector/target_search_test.cpp
  sector/fighter_deployment_test.cpp
)
foreach(source ${VEXDRIFT_UNIT_TESTS})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE vexdrift_core GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endforeach()

# A list of console operations on the terminal or on a cell grid.
add_executable(console-script driver/console_script.cpp)
target_link_libraries(console-script PRIVATE vexdrift_core)

# End-to-end runs of the built program.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME whole_run
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/driver/whole_run_test.py
          --program $<TARGET_FILE:vexdrift> --phone ${VEXDRIFT_SUPPORT_PHONE})
add_test(NAME terminal_run
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/driver/terminal_run_test.py
          --program $<TARGET_FILE:vexdrift> --script $<TARGET_FILE:console-script>
          --sample $<TARGET_FILE:make-sample-data>)

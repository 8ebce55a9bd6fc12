# The program the log tests start with standard output closed or a pipe nobody reads.
add_executable(log_echo_probe ${CMAKE_CURRENT_LIST_DIR}/log_echo_probe.cpp)
set_target_properties(log_echo_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CORVANE_TEST_OUTPUT_DIR})
target_link_libraries(log_echo_probe PRIVATE common Threads::Threads)
if(TARGET common_tests)
  add_dependencies(common_tests log_echo_probe)
endif()

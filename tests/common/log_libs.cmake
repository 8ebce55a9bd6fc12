# Two test libraries built from one object file, each linking its own hidden copy of the
# common library the way every deliverable does (corvane_shared_library). The log tests
# load both into one process: two logs that must stay apart, and one shared file name
# that must never get split lines. They live in the tests' output folder, not in the
# program's folder.
add_library(log_lib_objects OBJECT ${CMAKE_CURRENT_LIST_DIR}/log_lib.cpp)
target_link_libraries(log_lib_objects PRIVATE common)
foreach(lib log_lib_a log_lib_b)
  corvane_shared_library(${lib} SOURCES $<TARGET_OBJECTS:log_lib_objects> LIBS common)
  set_target_properties(${lib} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CORVANE_TEST_OUTPUT_DIR})
endforeach()
foreach(test_target common_tests common_tsan_tests)
  if(TARGET ${test_target})
    add_dependencies(${test_target} log_lib_a log_lib_b)
  endif()
endforeach()

# The terminal's response bridge: FutRspCallback to three listeners drained by a Qt event
# loop, beside three condition-variable hand-offs to one thread.
if(TARGET terminal_core)
  corvane_add_bench(terminal_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/terminal_bench.cpp
    LIBS terminal_core)
endif()

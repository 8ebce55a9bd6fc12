# The terminal's response bridge: FutRspCallback to three listeners drained by a Qt event
# loop, beside three condition-variable hand-offs to one thread; the market board under a
# full market (dispatcher, mdMD, model, the board shown offscreen) beside a plain receiver;
# the order, trade and position grids under a one-second burst beside the same as one batch.
if(TARGET terminal_core)
  corvane_add_bench(terminal_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/terminal_bench.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/terminal_board_load.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/terminal_grids_load.cpp LIBS terminal_core)
endif()

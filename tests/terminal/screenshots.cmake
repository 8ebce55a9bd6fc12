# The screenshot renderer scripts/screenshots.sh runs (not a test).
add_executable(terminal_screenshots ${CMAKE_CURRENT_LIST_DIR}/screenshots/render_views.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screenshots/render_settlement_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screenshots/render_copy_trading_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screenshots/render_trading_grids.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screenshots/render_prompt_boxes.cpp)
target_link_libraries(terminal_screenshots PRIVATE terminal_core)
set_target_properties(terminal_screenshots PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CORVANE_TEST_OUTPUT_DIR})

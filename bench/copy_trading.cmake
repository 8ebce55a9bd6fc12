# "开始跟单" of the copy-trading view over 500 links beside the same records filled from
# plain structs.
if(TARGET terminal_core)
  corvane_add_bench(copy_trading_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/copy_trading_bench.cpp
    LIBS terminal_core)
endif()

# The strategy host: a quote from a bench adapter's delivery through Tradehub.so,
# Stratkit.so and Strathost.so to a bench plug-in's DoExecute and on to its order insert
# at the adapter, beside a thread hand-off through a condition variable; and Stratkit's
# periodic save of 500 bar series (its code linked in), beside plain atomic file writes.
corvane_add_bench_library(strategy_bench_adapter
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/copytrade_bench_adapter.cpp LIBS common cpack)
corvane_strategy_plugin(strategy_bench_plugin
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/strategy_bench_plugin.cpp
  OUTPUT_DIR ${CORVANE_BENCH_OUTPUT_DIR})
corvane_add_bench(strategy_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/strategy_bench.cpp
  LIBS common cpack ctp_api stratkit_objects
  DEPENDS Tradehub Stratkit Strathost strategy_bench_adapter strategy_bench_plugin)

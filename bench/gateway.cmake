# The gateway: Fut_Request latency into an adapter and the fan-out rate.
corvane_add_bench_library(gateway_bench_adapter SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gateway_bench_adapter.cpp
  LIBS common cpack)
corvane_add_bench(gateway_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gateway_bench.cpp
  LIBS cpack DEPENDS Tradehub gateway_bench_adapter)

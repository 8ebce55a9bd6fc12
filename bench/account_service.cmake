# The account-service thread over a real rabbitmq-server: the CPU share of the idle,
# connected thread beside a spinning thread, and a queued request's way to its publish
# beside a thread hand-off through a condition variable. The bench starts its own broker
# with the tests' helpers (built into the program: the benchmark build has no tests).
corvane_add_bench(account_service_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/account_service_bench.cpp
          ${CMAKE_SOURCE_DIR}/tests/support/child_process.cpp
          ${CMAKE_SOURCE_DIR}/tests/support/rabbitmq_broker.cpp
  LIBS tradehub_core account_service PkgConfig::LIBRABBITMQ)

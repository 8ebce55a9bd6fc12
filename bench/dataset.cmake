# The terminal's datasets: keyed updates and appends into a small and a large order table
# with its table model attached; the large one must not cost more per record.
if(TARGET terminal_core)
  corvane_add_bench(dataset_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dataset_bench.cpp
    LIBS terminal_core)
endif()

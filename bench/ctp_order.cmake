# The CTP adapter's order path: a 600009 from the gateway's Fut_Request to the trader
# API's ReqOrderInsert, beside a condition-variable hand-over of the same record.
if(TARGET ctp_adapter_core AND TARGET Tradehub)
  corvane_add_bench_library(ctp_order_bench_adapter
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ctp_order_bench_adapter.cpp
    LIBS ctp_adapter_core adapter_skeleton common)
  corvane_add_bench(ctp_order_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ctp_order_bench.cpp
    LIBS cpack ctp_api DEPENDS Tradehub ctp_order_bench_adapter)
endif()

# The Kingstar B2C adapter's order path: a 600009 to the entry of the library's request
# function with the order's 6021 text, in the same program and beside the same baseline.
if(TARGET ksb2c0_core AND TARGET ctp_order_bench)
  corvane_add_bench_library(ksb2c0_order_bench_adapter
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ksb2c0_order_bench_adapter.cpp
    LIBS ksb2c0_core adapter_skeleton common)
  add_dependencies(ctp_order_bench ksb2c0_order_bench_adapter)
endif()

# BA_KSB2C's order path: the CTP core under the KingstarAPI profile and its bridge, to the
# entry of a stand-in vendor API's ReqOrderInsert, in the same program and beside the
# same baseline.
if(TARGET ks_bridge AND TARGET ctp_order_bench)
  corvane_add_bench_library(ctp_order_bench_ksb2c_adapter
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ctp_order_bench_ksb2c_adapter.cpp
    LIBS ks_bridge ctp_adapter_core adapter_skeleton common)
  add_dependencies(ctp_order_bench ctp_order_bench_ksb2c_adapter)
endif()

# BA_ZDWP's order path: a 600009 to the ZhiDa library's send of the order message, in the
# same program and beside the same baseline.
if(TARGET zdwp_core AND TARGET ShZdTradeLib AND TARGET ctp_order_bench)
  corvane_add_bench_library(zdwp_order_bench_adapter
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/zdwp_order_bench_adapter.cpp
    LIBS zdwp_core adapter_skeleton common ShZdTradeLib)
  add_dependencies(ctp_order_bench zdwp_order_bench_adapter)
endif()

# BA_XT's order path: a 600009 to the entry of a stand-in XT API's order call, in the same
# program and beside the same baseline.
if(TARGET xt_adapter_core AND TARGET ctp_order_bench)
  corvane_add_bench_library(xt_order_bench_adapter
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/xt_order_bench_adapter.cpp
    LIBS xt_adapter_core adapter_skeleton common)
  add_dependencies(ctp_order_bench xt_order_bench_adapter)
endif()

# BA_YSWP's order path: a 600009 to the entry of a stand-in Esunny trade API's OrderInsert,
# in the same program and beside the same baseline.
if(TARGET yswp_core AND TARGET ctp_order_bench)
  corvane_add_bench_library(yswp_order_bench_adapter
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/yswp_order_bench_adapter.cpp
    LIBS yswp_core adapter_skeleton common)
  add_dependencies(ctp_order_bench yswp_order_bench_adapter)
endif()

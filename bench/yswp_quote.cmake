# BA_YSWP's market data: a quote set at the simulated broker until its 300005 reaches a
# gateway callback through the TAP quote handler, beside the same quote through BA_CTP's
# market-data handler.
if(TARGET BA_YSWP AND TARGET BA_CTP AND TARGET Tradehub AND TARGET simbroker)
  corvane_add_bench(yswp_quote_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/yswp_quote_bench.cpp
    LIBS simbroker cpack ctp_api
    DEPENDS Tradehub BA_CTP BA_YSWP esunny_libraries simctp_libraries)
endif()

# The copy-trading engine: a sample return through Tradehub.so and Followcore.so to the
# hedge's Fut_Request, the follow journal's append, and the full path from the simulated
# broker to the hedge's order insert (CTP to CTP, a Kingstar B2C sample onto an XT order
# account, and a ZhiDa sample onto an Esunny order account), each beside a thread
# hand-off through a condition variable.
if(TARGET copytrade_rig AND TARGET BA_KSB2C0 AND TARGET BA_XT AND TARGET BA_ZDWP
   AND TARGET BA_YSWP)
  corvane_add_bench_library(copytrade_bench_adapter
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/copytrade_bench_adapter.cpp LIBS common cpack)
  # The folder's ForeignTradeApi.so: forwards to the Esunny stand-in and notes order calls.
  corvane_add_bench_library(copytrade_bench_esunny_probe
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/copytrade_bench_esunny_probe.cpp LIBS esunny_api common)
  target_compile_definitions(copytrade_bench_esunny_probe
    PRIVATE ESPROBE_TRADE_LIBRARY="$<TARGET_FILE:ForeignTradeApi>")
  target_link_libraries(copytrade_bench_esunny_probe PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(copytrade_bench_esunny_probe ForeignTradeApi)
  corvane_add_bench(copytrade_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/copytrade_bench.cpp
    LIBS copytrade_rig simbroker ctp_api followcore_core
    DEPENDS Tradehub Followcore BA_CTP thosttraderapi thostmduserapi BA_KSB2C0 KSInterB2C BA_XT
            XtTraderApi BA_ZDWP ShZdTradeLib BA_YSWP ForeignTradeApi EsunnyQuot TapQuoteAPI
            copytrade_bench_adapter copytrade_bench_esunny_probe)
  # The libraries' stage marks find the program's sinks by name.
  set_target_properties(copytrade_bench PROPERTIES ENABLE_EXPORTS ON)
  corvane_stage_marks(copytrade_bench)
endif()

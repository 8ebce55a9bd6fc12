# The copy-trading engine: a sample return through Tradehub.so and Followcore.so to the
# hedge's Fut_Request, the follow journal's append, and the full path from the simulated
# broker to the hedge's order insert (CTP to CTP, and a Kingstar B2C sample onto an XT
# order account), each beside a thread hand-off through a condition variable.
if(TARGET copytrade_rig AND TARGET BA_KSB2C0 AND TARGET BA_XT)
  corvane_add_bench_library(copytrade_bench_adapter
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/copytrade_bench_adapter.cpp LIBS common cpack)
  corvane_add_bench(copytrade_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/copytrade_bench.cpp
    LIBS copytrade_rig simbroker ctp_api followcore_core
    DEPENDS Tradehub Followcore BA_CTP thosttraderapi thostmduserapi BA_KSB2C0 KSInterB2C BA_XT
            XtTraderApi copytrade_bench_adapter)
endif()

# The simulated broker: an order's round trip through the trader client library and
# simbrokerd over loopback, beside a bare loopback round trip of the same size.
# The same through the Kingstar stand-ins (KSTradeAPI.so, KSInterB2C.so), through the
# XT and ZhiDa stand-ins (XtTraderApi.so, ShZdTradeLib.so, linked as their adapters link them),
# and through the Esunny foreign trade stand-in (ForeignTradeApi.so, until the order's first
# state record).
corvane_add_bench(simbroker_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/simbroker_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/simbroker_bench_xt_zhida.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/simbroker_bench_esunny.cpp
  LIBS ctp_api kingstar_api esunny_api simbroker_protocol XtTraderApi ShZdTradeLib xt_api zhida_api
  DEPENDS simbrokerd thosttraderapi KSTradeAPI KSInterB2C ForeignTradeApi)

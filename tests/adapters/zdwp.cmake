# BA_ZDWP: the core over a fake ZhiDa trade library (unit and tsan; the message class
# comes from ShZdTradeLib), and Tradehub.so loading BA_ZDWP.so against the simulated broker's
# foreign set (integration).
if(TARGET zdwp_core AND TARGET ShZdTradeLib)
  file(GLOB zdwp_unit_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/zdwp/test_*.cpp)
  corvane_add_test(zdwp_adapter_tests LABEL unit SOURCES ${zdwp_unit_sources}
                   LIBS zdwp_core ShZdTradeLib)
  corvane_add_test(zdwp_adapter_tsan_tests LABEL tsan
                   SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/zdwp/tsan_zdwp_reporter.cpp
                   LIBS zdwp_core ShZdTradeLib)
endif()

if(TARGET BA_ZDWP AND TARGET Tradehub AND TARGET simbroker)
  file(GLOB zdwp_integration_sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/zdwp/integration_*.cpp)
  corvane_add_test(zdwp_adapter_integration_tests LABEL integration TIMEOUT 180
                   SOURCES ${zdwp_integration_sources} LIBS simbroker cpack common
                   DEPENDS Tradehub BA_ZDWP ShZdTradeLib)
endif()

# BA_YSWP: the Esunny adapter's core over fake trade APIs (unit), and the library through
# Tradehub.so against the simulated broker with the foreign set (integration).
if(TARGET yswp_core)
  file(GLOB yswp_unit_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/yswp/test_*.cpp)
  corvane_add_test(yswp_adapter_tests LABEL unit SOURCES ${yswp_unit_sources} LIBS yswp_core)
endif()

file(GLOB yswp_integration_sources CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/yswp/integration_*.cpp)
if(yswp_integration_sources AND TARGET BA_YSWP AND TARGET Tradehub AND TARGET simbroker
   AND TARGET esunny_libraries)
  corvane_add_test(yswp_adapter_integration_tests LABEL integration TIMEOUT 180
                   SOURCES ${yswp_integration_sources} LIBS simbroker cpack common
                   DEPENDS Tradehub BA_YSWP esunny_libraries simctp_libraries)
endif()

if(TARGET yswp_core)
  corvane_add_test(yswp_adapter_tsan_tests LABEL tsan
                   SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/yswp/tsan_yswp_handlers.cpp LIBS yswp_core)
endif()

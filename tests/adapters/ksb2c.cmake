# BA_KSB2C: the CTP <-> KingstarAPI bridges over fake vendor APIs (unit).
if(TARGET ks_bridge)
  file(GLOB ksb2c_unit_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ksb2c/test_*.cpp)
  corvane_add_test(ksb2c_adapter_tests LABEL unit SOURCES ${ksb2c_unit_sources}
                   LIBS ks_bridge ctp_adapter_core)
endif()

# Integration: Tradehub.so loads BA_KSB2C.so over the Kingstar stand-ins; the simulated
# broker runs in the test process.
if(TARGET BA_KSB2C AND TARGET Tradehub AND TARGET simbroker AND TARGET kingstar_libraries)
  file(GLOB ksb2c_integration_sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/ksb2c/integration_*.cpp)
  corvane_add_test(ksb2c_adapter_integration_tests LABEL integration TIMEOUT 180
                   SOURCES ${ksb2c_integration_sources} LIBS simbroker cpack common
                   DEPENDS Tradehub BA_KSB2C kingstar_libraries simctp_libraries)
endif()

# BA_KSB2C: the CTP <-> KingstarAPI bridges over fake vendor APIs (unit).
if(TARGET ks_bridge)
  file(GLOB ksb2c_unit_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ksb2c/test_*.cpp)
  corvane_add_test(ksb2c_adapter_tests LABEL unit SOURCES ${ksb2c_unit_sources}
                   LIBS ks_bridge ctp_adapter_core)
endif()

# Two more identities of the gateway's test adapter for the terminal's adapter list: one
# holding RISK, one with a blank in its display name. The real Tradehub.so and BA_CTP.so
# join them in the test's program folder.
foreach(variant risk:9 blank:10)
  string(REPLACE ":" ";" parts ${variant})
  list(GET parts 0 name)
  list(GET parts 1 number)
  corvane_shared_library(termtest_adapter_${name}
    SOURCES ${CMAKE_SOURCE_DIR}/tests/gateway/test_adapter.cpp LIBS common cpack)
  set_target_properties(termtest_adapter_${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CORVANE_TEST_OUTPUT_DIR})
  target_compile_definitions(termtest_adapter_${name} PRIVATE TEST_ADAPTER_VARIANT=${number})
  if(TARGET terminal_integration_tests)
    add_dependencies(terminal_integration_tests termtest_adapter_${name} BA_CTP
      simctp_libraries)
  endif()
endforeach()

# The dispatcher and the request builders against the simulated broker through the real
# Tradehub.so, BA_CTP.so and Followcore.so (accounts logged in by the copy-trading rig).
if(TARGET copytrade_rig AND TARGET BA_CTP)
  corvane_add_terminal_test(terminal_dispatch_integration_tests LABEL integration TIMEOUT 180
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/dispatch_integration.cpp
    LIBS copytrade_rig simbroker
    DEPENDS Tradehub Followcore BA_CTP simctp_libraries)
endif()

# Adapter libraries for the gateway's tests: one source, built under several names with
# different identities (TEST_ADAPTER_VARIANT in test_adapter.cpp). They are shared
# libraries with their own private copy of the common library, like real adapters, and
# are built into the tests' folder (never the program's folder); a test links them into
# its temporary program folder under BA_*.so names.
set(GATEWAY_TEST_ADAPTERS)
function(gateway_test_adapter name variant)
  corvane_shared_library(gwtest_${name} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_adapter.cpp
    LIBS common cpack)
  set_target_properties(gwtest_${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CORVANE_TEST_OUTPUT_DIR})
  target_compile_definitions(gwtest_${name} PRIVATE TEST_ADAPTER_VARIANT=${variant})
  set(GATEWAY_TEST_ADAPTERS ${GATEWAY_TEST_ADAPTERS} gwtest_${name} PARENT_SCOPE)
endfunction()

gateway_test_adapter(ctp 1)
gateway_test_adapter(xt 2)
gateway_test_adapter(nopipe 3)
gateway_test_adapter(missing_export 4)
gateway_test_adapter(dup_first 5)
gateway_test_adapter(dup_second 6)
gateway_test_adapter(stress_a 7)
gateway_test_adapter(stress_b 8)

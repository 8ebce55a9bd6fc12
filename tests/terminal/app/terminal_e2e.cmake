# The terminal end to end: corvane_demo's two sessions over one program folder against
# simbrokerd, accountsvcd and the run's rabbitmq-server.
if(TARGET corvane_demo)
  corvane_add_test(integration_terminal_e2e LABEL integration TIMEOUT 900 USES_AMQP_BROKER
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/terminal_e2e.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/support/terminal_test_main.cpp
    LIBS terminal_core Qt6::Test simbroker
    DEPENDS corvane_demo Tradehub Followcore BA_CTP simctp_libraries simbrokerd accountsvcd)
endif()

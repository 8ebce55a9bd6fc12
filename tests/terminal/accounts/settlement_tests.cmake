# The settlement, transfer and restriction windows against simbrokerd (a child process of
# the test) through the real Tradehub.so and BA_CTP.so, with the account service
# accountsvcd on the run's rabbitmq-server.
if(TARGET BA_CTP AND TARGET simbrokerd)
  corvane_add_terminal_test(terminal_settlement_integration_tests LABEL integration TIMEOUT 300
    USES_AMQP_BROKER
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/settlement_integration.cpp
    LIBS simbroker
    DEPENDS Tradehub Followcore BA_CTP simctp_libraries simbrokerd)
endif()

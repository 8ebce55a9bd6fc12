# Copy trading from the view over the real Tradehub.so, BA_CTP.so and Followcore.so against
# simbrokerd and accountsvcd on the run's rabbitmq-server.
if(TARGET BA_CTP AND TARGET simbrokerd)
  corvane_add_test(terminal_copy_trading_integration_tests LABEL integration TIMEOUT 240
    USES_AMQP_BROKER
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/copy_trading_integration.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/support/terminal_test_main.cpp
    LIBS terminal_core Qt6::Test simbroker
    DEPENDS Tradehub Followcore BA_CTP simctp_libraries simbrokerd)
endif()

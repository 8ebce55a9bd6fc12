# The terminal against the account service: the real Tradehub.so and Followcore.so, a
# real rabbitmq-server (the run's shared broker) and accountsvcd: the login dialog, the
# server list, the password change with the keep-alive, and the Corvane program.
corvane_add_terminal_test(terminal_service_integration_tests LABEL integration TIMEOUT 300
  USES_AMQP_BROKER
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/service_integration.cpp
  DEPENDS Corvane Tradehub Followcore)

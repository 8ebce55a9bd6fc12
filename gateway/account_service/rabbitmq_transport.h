// The account-service transport over librabbitmq (AMQP 0-9-1), in plain TCP or over TLS.
#pragma once

#include <memory>

#include "gateway/account_service/service_transport.h"

// A new librabbitmq transport, not yet connected.
std::unique_ptr<ServiceTransport> make_rabbitmq_transport();

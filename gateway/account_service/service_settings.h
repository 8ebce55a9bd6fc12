// Settings of the account-service connection: the AMQP broker's address, the login and
// the optional TLS layer.
//
// Nothing here has a built-in value for the host or the login: they are deployment
// settings. A thread without them does not connect and says why in its log.
#pragma once

#include <string>

// The service's broker port when [MQ] PORT is absent (not the AMQP standard 5672).
constexpr int kDefaultServicePort = 5678;

struct ServiceSettings {
  std::string host;  // [MQ] HOST, at most 127 characters
  int port = kDefaultServicePort;
  std::string user;      // [MQ] USER, or CORVANE_MQ_USER
  std::string password;  // [MQ] PASSWORD, or CORVANE_MQ_PASSWORD; never logged
  bool tls = false;      // [MQ] TLS=1: the connection runs over TLS
  std::string ca_file;   // [MQ] CAFILE: the CA certificates the broker's certificate must chain to
  bool verify_peer = true;  // [MQ] VERIFY_PEER=0 accepts any certificate (TLS only)
  bool verify_host = true;  // [MQ] VERIFY_HOST=0 skips the host name check (TLS only)

  // Empty when the settings allow a connection; otherwise why they do not (no secret in
  // it), for the log.
  std::string missing() const;
};

// Reads section [MQ] of ini_path (fresh on every call). CORVANE_MQ_USER and
// CORVANE_MQ_PASSWORD, when set and not empty, take the place of [MQ] USER and PASSWORD,
// so a deployment can keep the login out of config.ini.
ServiceSettings read_service_settings(const char* ini_path);

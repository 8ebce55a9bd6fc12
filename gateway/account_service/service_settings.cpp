/*
 * Reads the broker settings from an ini file and the environment and tells whether they suffice to
 * connect. read_service_settings fills the struct without judging it; missing() then reports the
 * first obstacle, in the order host, port, login.
 */
#include "gateway/account_service/service_settings.h"

#include <cstdlib>

#include "common/ini_reader.h"

namespace {

constexpr const char* kSection = "MQ";

std::string read_text(const char* key, int size, const char* path) {
  // The size includes the terminator, so 128 leaves 127 characters. The string serves as the raw
  // buffer and is then cut to the returned length, a negative one counting as empty.
  std::string out(static_cast<size_t>(size), '\0');
  const int len = get_profile_string(kSection, key, "", out.data(), size, path);
  out.resize(static_cast<size_t>(len < 0 ? 0 : len));
  return out;
}

// The environment's value when it is set and not empty, else the fallback.
std::string from_environment(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  if (value != nullptr && value[0] != '\0') return value;
  return fallback;
}

}  // namespace

std::string ServiceSettings::missing() const {
  if (host.empty()) return "[MQ] HOST is not set";
  if (port <= 0 || port > 65535) return "[MQ] PORT is not a port number";
  if (user.empty() || password.empty())
    return "no AMQP login: set [MQ] USER and PASSWORD (or CORVANE_MQ_USER and "
           "CORVANE_MQ_PASSWORD)";
  return "";
}

ServiceSettings read_service_settings(const char* ini_path) {
  ServiceSettings settings;
  settings.host = read_text("HOST", 128, ini_path);
  settings.port = get_profile_int(kSection, "PORT", kDefaultServicePort, ini_path);
  settings.user = from_environment("CORVANE_MQ_USER", read_text("USER", 256, ini_path));
  settings.password = from_environment("CORVANE_MQ_PASSWORD", read_text("PASSWORD", 256, ini_path));
  settings.tls = get_profile_int(kSection, "TLS", 0, ini_path) != 0;
  settings.ca_file = read_text("CAFILE", 1024, ini_path);
  // Both checks default to 1, so leaving their keys out keeps verification on, whereas a missing
  // TLS key leaves TLS off.
  settings.verify_peer = get_profile_int(kSection, "VERIFY_PEER", 1, ini_path) != 0;
  settings.verify_host = get_profile_int(kSection, "VERIFY_HOST", 1, ini_path) != 0;
  return settings;
}

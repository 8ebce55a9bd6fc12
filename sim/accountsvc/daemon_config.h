// accountsvcd's configuration file (UTF-8 INI; see README.md).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace accountsvc {

struct DaemonConfig {
  std::string host = "127.0.0.1";    // [broker] host
  int port = 5678;                   // [broker] port
  std::string user;                  // [broker] user, or CORVANE_MQ_USER
  std::string password;              // [broker] password, or CORVANE_MQ_PASSWORD
  std::string queue = "accountsvc";  // [broker] queue: bound to amq.direct with key "gd"
  std::string state_path;            // [service] state (default accountsvc.dat)
  std::string spool_dir;             // [service] spool (default accountsvc.push)
  std::string ready_file;            // [service] ready_file: written once the queue is bound
  // [service] session_idle: seconds a session may go unused before it is dropped (the
  // client's keep-alive gives up after 120 s without a message).
  int session_idle_s = 120;
  // [users] name = password, converted to GBK (the service's texts are GBK).
  std::vector<std::pair<std::string, std::string>> users;
};

// Reads path. Relative paths in [service] are taken from the file's folder. false, with
// *error, when the file cannot be read, a line is not understood or the AMQP login is
// missing.
bool load_daemon_config(const std::string& path, DaemonConfig* config, std::string* error);

}  // namespace accountsvc

/*
 * Reads the service's INI file line by line into a DaemonConfig, then applies the rules that need
 * the whole file. Paths are gathered as written and resolved against the file's folder after the
 * loop. Environment values then override the login, and the login, idle time and port are checked
 * last. A caller can therefore get false and still find the paths filled in, which the push mode
 * in main relies on.
 */
#include "sim/accountsvc/daemon_config.h"

#include <cstdlib>
#include <fstream>

#include "common/gbk.h"

namespace accountsvc {

namespace {

std::string trimmed(const std::string& text) {
  // Stripping '\r' as well lets files with Windows line ends be read.
  const size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string::npos) return "";
  const size_t end = text.find_last_not_of(" \t\r");
  return text.substr(start, end - start + 1);
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string resolve(const std::string& folder, const std::string& path) {
  // An empty path stays empty, so an unset ready_file does not turn into the folder itself.
  if (path.empty() || path[0] == '/') return path;
  return folder + path;
}

}  // namespace

bool load_daemon_config(const std::string& path, DaemonConfig* config, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::string section;
  std::string state = "accountsvc.dat";
  std::string spool = "accountsvc.push";
  std::string ready;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = trimmed(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = trimmed(line.substr(1, line.size() - 2));
      continue;
    }
    // The first '=' splits the line, so a value may hold others: "password = a=b" gives "a=b".
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
      *error = path + ": line " + std::to_string(number) + " is not key = value";
      return false;
    }
    const std::string key = trimmed(line.substr(0, equals));
    const std::string value = trimmed(line.substr(equals + 1));
    if (section == "broker") {
      if (key == "host")
        config->host = value;
      else if (key == "port")
        config->port = std::atoi(value.c_str());
      else if (key == "user")
        config->user = value;
      else if (key == "password")
        config->password = value;
      else if (key == "queue")
        config->queue = value;
    } else if (section == "service") {
      if (key == "state")
        state = value;
      else if (key == "spool")
        spool = value;
      else if (key == "ready_file")
        ready = value;
      else if (key == "session_idle")
        config->session_idle_s = std::atoi(value.c_str());
    } else if (section == "users") {
      // Tested on the UTF-8 text, before the conversion: there the byte of '|' only ever means
      // '|', while in GBK it can also be the second byte of a character.
      if (key.empty() || key.find('|') != std::string::npos ||
          value.find('|') != std::string::npos) {
        *error = path + ": line " + std::to_string(number) + ": a user or password holds '|'";
        return false;
      }
      config->users.emplace_back(utf8_to_gbk(key), utf8_to_gbk(value));
    }
  }
  const std::string folder = folder_of(path);
  config->state_path = resolve(folder, state);
  config->spool_dir = resolve(folder, spool);
  // Users of spool_dir append file names directly to it, so it must end in a slash.
  if (!config->spool_dir.empty() && config->spool_dir.back() != '/') config->spool_dir += '/';
  config->ready_file = resolve(folder, ready);
  if (const char* user = std::getenv("CORVANE_MQ_USER"); user && *user) config->user = user;
  if (const char* password = std::getenv("CORVANE_MQ_PASSWORD"); password && *password)
    config->password = password;
  if (config->user.empty() || config->password.empty()) {
    *error =
        "no AMQP login: set [broker] user and password (or CORVANE_MQ_USER and "
        "CORVANE_MQ_PASSWORD)";
    return false;
  }
  // atoi gives 0 for text that does not start with a number, so such a value is refused here, as
  // is a bad port below.
  if (config->session_idle_s <= 0) {
    *error = "[service] session_idle is not a number of seconds";
    return false;
  }
  if (config->port <= 0 || config->port > 65535) {
    *error = "[broker] port is not a port number";
    return false;
  }
  return true;
}

}  // namespace accountsvc

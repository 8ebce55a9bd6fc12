// accountsvcd: the stand-in account service on an AMQP broker.
//
//   accountsvcd --config FILE                        serve until SIGINT or SIGTERM
//   accountsvcd --config FILE --push KEY VALUE [--user USER]
//                                                    have the running service push a
//                                                    2003 setting to its clients
//
// See README.md for the configuration file and the push spool.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/atomic_file.h"
#include "common/gbk.h"
#include "sim/accountsvc/body_cipher.h"
#include "sim/accountsvc/daemon_config.h"
#include "sim/accountsvc/service_connection.h"
#include "sim/accountsvc/service_handler.h"
#include "sim/accountsvc/service_state.h"

namespace {

using namespace accountsvc;

std::atomic<bool> g_stop{false};

// Only sets the flag, since little else is allowed in a signal handler; the loops in Run and
// sleep_unless_stopped poll it.
void on_signal(int) { g_stop = true; }

void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  // Longer messages are cut to 2047 characters plus the terminator.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  const std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", std::localtime(&now));
  std::fprintf(stderr, "[%s] accountsvcd: %s\n", stamp, text);
}

// A GBK text for the log: UTF-8, control characters as '?'.
std::string shown(const std::string& gbk) {
  std::string text = gbk_to_utf8(gbk);
  // A line break inside a user name would otherwise split the log line. The cast matters: where
  // char is signed, UTF-8 bytes from 0x80 up are negative and would all become '?'.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return text;
}

// Sleeps in slices of 20 ms, so a stop signal during the one-second reconnect pause is noticed
// after about one slice.
void sleep_unless_stopped(int ms) {
  for (int waited = 0; waited < ms && !g_stop; waited += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Hands a push to the running service through a file in the spool folder; nothing is sent from
// this process, so a result of 0 means queued, not delivered. An empty user addresses every known
// client.
int queue_push(const DaemonConfig& config, const std::string& user, const std::string& key,
               const std::string& value) {
  std::error_code ec;
  std::filesystem::create_directories(config.spool_dir, ec);
  chmod(config.spool_dir.c_str(), 0700);
  // The time leads the file name because SendPushes sorts by name to send the oldest first; the
  // process id keeps two pushes made at the same instant apart.
  const auto stamp = std::chrono::system_clock::now().time_since_epoch().count();
  const std::string name =
      config.spool_dir + std::to_string(stamp) + "-" + std::to_string(getpid()) + ".push";
  // One line of user|key|value. Each item is escaped on its own before joining, and SendPushes
  // splits at '|' before it unescapes; both sides must keep that order.
  const std::string line = escape_item(utf8_to_gbk(user)) + "|" + escape_item(utf8_to_gbk(key)) +
                           "|" + escape_item(utf8_to_gbk(value)) + "\n";
  if (!write_file_atomically(name, line, 0600)) {
    std::fprintf(stderr, "accountsvcd: cannot write %s: %s\n", name.c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}

// The serving side, run on a single thread: each pass of Run handles at most one request, then the
// waiting pushes, then the idle sessions, so the state needs no lock. It keeps a reference to the
// configuration, which must outlive it, and handler_ points into state_, so state_ must stay
// declared first.
class Service {
 public:
  explicit Service(const DaemonConfig& config)
      : config_(config), state_(config.state_path), handler_(&state_) {}

  int Run() {
    std::string error;
    if (!state_.Load(&error)) {
      log_line("%s", error.c_str());
      return 1;
    }
    for (const auto& [user, password] : config_.users) state_.SeedUser(user, password);
    // Saving before the first connection makes an unwritable state file end the start with 1,
    // rather than show up after a client's request.
    if (!state_.Save(&error)) {
      log_line("%s", error.c_str());
      return 1;
    }
    // Set after the first failed attempt, so an outage is logged once and not every second; a
    // successful connection clears it for the next one.
    bool failing = false;
    while (!g_stop) {
      if (!connection_.IsOpen()) {
        if (!connection_.Open(config_, &error)) {
          if (!failing)
            log_line("cannot connect to %s:%d: %s; retrying every second", config_.host.c_str(),
                     config_.port, error.c_str());
          failing = true;
          sleep_unless_stopped(1000);
          continue;
        }
        failing = false;
        log_line("connected to %s:%d as %s; queue %s bound to amq.direct with key gd",
                 config_.host.c_str(), config_.port, config_.user.c_str(), config_.queue.c_str());
        if (!config_.ready_file.empty() &&
            !write_file_atomically(config_.ready_file, std::to_string(getpid()) + "\n", 0644))
          log_line("cannot write %s", config_.ready_file.c_str());
      }
      IncomingRequest request;
      switch (connection_.Receive(50, &request, &error)) {
        case ServiceConnection::Next::kLost:
          log_line("connection lost: %s", error.c_str());
          connection_.Close();
          // Continues the outer loop, which reconnects at once; pushes stay in the spool folder
          // until there is a connection again.
          continue;
        case ServiceConnection::Next::kNothing:
          break;
        case ServiceConnection::Next::kRequest:
          Serve(request);
          break;
      }
      SendPushes();
      DropIdleSessions();
    }
    connection_.Close();
    log_line("stopped");
    return 0;
  }

 private:
  // Sessions unused past the limit end; the file is rewritten only when one did.
  void DropIdleSessions() {
    // The limit is passed in milliseconds: 120 s becomes 120000. Widening before the
    // multiplication keeps a large setting from overflowing int.
    const size_t dropped =
        state_.DropIdleSessions(static_cast<uint64_t>(config_.session_idle_s) * 1000);
    if (dropped == 0) return;
    log_line("%zu idle sessions dropped", dropped);
    std::string error;
    if (!state_.Save(&error)) log_line("%s", error.c_str());
  }

  void Serve(const IncomingRequest& request) {
    std::string text;
    if (!decipher_body(request.body, &text)) {
      log_line("message of %zu bytes dropped: not a key and whole blocks", request.body.size());
      // Unreadable messages are acknowledged too; otherwise the broker would deliver them again
      // after a reconnect.
      connection_.Ack(request.delivery_tag);
      return;
    }
    const HandledRequest handled = handler_.Handle(text);
    if (!handled.understood) {
      log_line("message dropped: not a service text");
      connection_.Ack(request.delivery_tag);
      return;
    }
    log_line("request %d of %s: %s, %zu replies", handled.type, shown(handled.user).c_str(),
             handled.ok ? "done" : "refused", handled.replies.size());
    std::string error;
    // Changes are saved before any reply goes out and the request is acknowledged last. If the
    // connection breaks in between, the broker can deliver the request again, so it may be handled
    // twice. A failed save is logged, but the replies are still sent.
    if (handled.changed && !state_.Save(&error)) log_line("%s", error.c_str());
    if (request.reply_to.empty()) {
      log_line("request without reply-to: no answer sent");
    } else {
      // Only a successful request that names a user updates the push target. A later one from
      // another queue replaces it, so pushes follow the client that user last used.
      if (handled.ok && !handled.user.empty()) reply_queues_[handled.user] = request.reply_to;
      // Replies carry the request's correlation id, or none if it had none; pushes carry "0"
      // instead.
      const std::string* id = request.has_correlation_id ? &request.correlation_id : nullptr;
      for (const std::string& reply : handled.replies) {
        if (!connection_.Publish(request.reply_to, id, encipher_body(reply)))
          log_line("reply to %s not sent", request.reply_to.c_str());
      }
    }
    connection_.Ack(request.delivery_tag);
  }

  // Sends each push waiting in the spool folder, oldest first, then removes it.
  void SendPushes() {
    std::error_code ec;
    std::vector<std::string> files;
    // With the error code given, a spool folder that cannot be opened yields an empty list instead
    // of an exception.
    for (const auto& item : std::filesystem::directory_iterator(config_.spool_dir, ec)) {
      const std::string path = item.path().string();
      if (path.size() > 5 && path.compare(path.size() - 5, 5, ".push") == 0) files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    for (const std::string& path : files) {
      std::ifstream in(path, std::ios::binary);
      std::string line;
      std::getline(in, line);
      in.close();
      // Removed before it is parsed, so a malformed push is reported once and not on every pass,
      // and each push is tried at most once even if no client is known.
      std::remove(path.c_str());
      std::vector<std::string> items;
      std::stringstream split(line);
      for (std::string item; std::getline(split, item, '|');) items.push_back(unescape_item(item));
      // getline yields no item after a trailing '|': "u|k|" splits into two items, while "|k|v"
      // gives three with an empty user.
      if (items.size() == 2) items.emplace_back();  // an empty value
      if (items.size() != 3) {
        log_line("push %s not understood", path.c_str());
        continue;
      }
      // A set, so users who share a reply queue cause one message and not several.
      std::set<std::string> targets;
      for (const auto& [user, queue] : reply_queues_)
        if (items[0].empty() || items[0] == user) targets.insert(queue);
      const std::string zero = "0";
      for (const std::string& queue : targets)
        connection_.Publish(queue, &zero, encipher_body(push_text(items[1], items[2])));
      log_line("pushed setting %s to %zu clients", shown(items[1]).c_str(), targets.size());
    }
  }

  const DaemonConfig& config_;
  ServiceState state_;
  ServiceHandler handler_;
  ServiceConnection connection_;
  // Held in memory only: after a restart a user receives pushes again only once a request of
  // theirs has succeeded.
  std::map<std::string, std::string> reply_queues_;  // user -> the last reply queue
};

// Returns 2, which sets a wrong command line apart from the 1 of a failed start or push.
int usage() {
  std::fprintf(stderr,
               "usage: accountsvcd --config FILE\n"
               "       accountsvcd --config FILE --push KEY VALUE [--user USER]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string config_path;
  std::string push_user;
  bool push = false;
  std::string key;
  std::string value;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option without enough values after it falls through to usage(). Options may come in any
    // order, and a repeated one takes its last value.
    if (arg == "--config" && i + 1 < argc) {
      config_path = argv[++i];
    } else if (arg == "--push" && i + 2 < argc) {
      push = true;
      key = argv[++i];
      value = argv[++i];
    } else if (arg == "--user" && i + 1 < argc) {
      push_user = argv[++i];
    } else {
      return usage();
    }
  }
  if (config_path.empty()) return usage();

  DaemonConfig config;
  std::string error;
  const bool loaded = load_daemon_config(config_path, &config, &error);
  // load_daemon_config fills spool_dir before it checks login, idle time and port, so those
  // failures pass here; an unreadable file or a bad line leaves it empty and ends with 1.
  if (push) {
    // Only the spool folder is needed; a missing AMQP login does not matter here.
    if (!loaded && config.spool_dir.empty()) {
      std::fprintf(stderr, "accountsvcd: %s\n", error.c_str());
      return 1;
    }
    return queue_push(config, push_user, key, value);
  }
  if (!loaded) {
    log_line("%s", error.c_str());
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // Writing to a connection the broker has closed then fails with an error instead of ending the
  // process, so the service can reconnect.
  signal(SIGPIPE, SIG_IGN);
  return Service(config).Run();
}

// simctl: controls a running simbrokerd over a control connection (see README.md).
//
//   simctl [--config FILE] [--host HOST] [--port PORT] [--timeout MS] COMMAND [ARGS...]
//
// The port and the control secret come from the broker's configuration file (default:
// simbroker.ini next to simctl); --port overrides the port and the environment variable
// SIMBROKER_CONTROL_SECRET the secret. The exit code is the command's status: 0 done,
// 1 refused by the broker, 2 wrong command or arguments, 3 control secret refused,
// 4 the broker could not be reached.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/platform.h"
#include "sim/broker/config.h"
#include "sim/broker/control.h"
#include "sim/broker/control_client.h"

namespace {

// Must stay apart from the simbroker::ControlStatus values, because main returns either kind of
// number as the process exit code.
constexpr int kExitUnreachable = 4;

const char* kUsage =
    R"(usage: simctl [--config FILE] [--host HOST] [--port PORT] [--timeout MS] COMMAND [ARGS...]
       simctl --help

Controls a running simbrokerd. The broker takes control connections from loopback
addresses only.

Options
  --config FILE   the broker's configuration: its [broker] port and control_secret
                  (default: simbroker.ini in simctl's folder, when it exists)
  --host HOST     the broker's address (default 127.0.0.1)
  --port PORT     the broker's port (default: from the configuration, else 41205)
  --timeout MS    how long to wait for the broker (default 10000)
  SIMBROKER_CONTROL_SECRET (environment) overrides the configuration's control secret.

Exit code: 0 done, 1 refused by the broker, 2 wrong command or arguments, 3 control
secret refused, 4 the broker could not be reached.

)";

void print_help() {
  std::fputs(kUsage, stdout);
  std::fputs(simbroker::ControlHelp().c_str(), stdout);
}

// Reads a whole decimal number from 0 to 1000000000. The end pointer must reach the terminator, so
// "80x" fails, and so does an empty text. A number too big for long comes back from strtol as its
// largest value, which the upper bound refuses. *out is written only on success.
bool to_int(const char* text, int* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < 0 || v > 1000000000L) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string config_path;
  std::string host = "127.0.0.1";
  // -1 marks a port that was not given. The command line cannot produce it, since to_int refuses
  // negative numbers, so the test after loading the configuration is unambiguous.
  int port = -1;
  int timeout_ms = 10000;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h" || a == "help") {
      print_help();
      return 0;
    }
    // The first word without "--" starts the command. Everything from there on goes to the broker
    // unread, so options of simctl must come before it.
    if (a.compare(0, 2, "--") != 0) break;
    if (i + 1 >= argc) {
      std::fprintf(stderr, "simctl: %s needs a value\n", a.c_str());
      return simbroker::kControlUsage;
    }
    const char* value = argv[++i];
    if (a == "--config") {
      config_path = value;
    } else if (a == "--host") {
      host = value;
    } else if (a == "--port") {
      if (!to_int(value, &port) || port == 0 || port > 65535) {
        std::fprintf(stderr, "simctl: bad port %s\n", value);
        return simbroker::kControlUsage;
      }
    } else if (a == "--timeout") {
      if (!to_int(value, &timeout_ms) || timeout_ms == 0) {
        std::fprintf(stderr, "simctl: bad timeout %s\n", value);
        return simbroker::kControlUsage;
      }
    } else {
      std::fprintf(stderr, "simctl: unknown option %s (simctl --help)\n", a.c_str());
      return simbroker::kControlUsage;
    }
  }
  if (i >= argc) {
    std::fputs(kUsage, stderr);
    return simbroker::kControlUsage;
  }
  std::vector<std::string> words(argv + i, argv + argc);

  simbroker::SimBrokerConfig config;
  bool explicit_config = !config_path.empty();
  if (!explicit_config) config_path = module_dir() + "simbroker.ini";
  std::string error;
  // Only a file named with --config must load. When the default one cannot be loaded, the run goes
  // on and the message is dropped.
  if (!simbroker::LoadConfigFile(config_path, &config, &error) && explicit_config) {
    std::fprintf(stderr, "simctl: configuration %s: %s\n", config_path.c_str(), error.c_str());
    return simbroker::kControlUsage;
  }
  if (port < 0) port = config.port;
  std::string secret = config.control_secret;
  // A variable that is set but empty still replaces the configured secret, because getenv then
  // returns a non-null pointer.
  if (const char* env = std::getenv("SIMBROKER_CONTROL_SECRET")) secret = env;

  simbroker::ControlClient client;
  if (!client.Connect(host, static_cast<uint16_t>(port), secret, timeout_ms, &error)) {
    std::fprintf(stderr, "simctl: %s\n", error.c_str());
    // Exit codes 3 and 4 are told apart by the word "secret" in the client's message, so rewording
    // that message changes what scripts see.
    return error.find("secret") != std::string::npos ? simbroker::kControlNotAuthorized
                                                     : kExitUnreachable;
  }
  simbroker::ControlStatus status = simbroker::kControlDone;
  std::string output;
  // False means no status came back from the broker, so the exit code is 4 even though the
  // connection was made. A command the broker refused returns true and carries its reason in
  // status and output.
  if (!client.Run(words, &status, &output, &error)) {
    std::fprintf(stderr, "simctl: %s\n", error.c_str());
    return kExitUnreachable;
  }
  // Output of a command that was not done goes to stderr, so a script reading stdout gets results
  // only.
  std::fputs(output.c_str(), status == simbroker::kControlDone ? stdout : stderr);
  return status;
}

// simbrokerd [config file]: the simulated broker as a server process.
//
// Reads the configuration (default: simbroker.ini in the program's folder), listens,
// and runs until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <string>

#include "common/log.h"
#include "common/platform.h"
#include "sim/broker/config.h"
#include "sim/broker/sim_broker.h"

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: simbrokerd [config file]\n");
    return 2;
  }
  std::string path = argc == 2 ? argv[1] : module_dir() + "simbroker.ini";
  open_log(make_log_path("SIMBROKER").c_str());

  // Start from no accounts and the built-in instruments; the file says the rest.
  simbroker::SimBrokerConfig config;
  std::string error;
  if (!simbroker::LoadConfigFile(path, &config, &error)) {
    print_log("simbrokerd: configuration %s: %s", path.c_str(), error.c_str());
    close_log();
    return 1;
  }

  // The signals are taken by sigwait below, so every thread must block them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  simbroker::SimBroker broker(config);
  if (!broker.Start(config.port)) {
    close_log();
    return 1;
  }
  print_log("simbrokerd: ready on %s:%u (configuration %s)", config.listen_address.c_str(),
            broker.port(), path.c_str());
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  print_log("simbrokerd: signal %d, stopping", signal_number);
  broker.Stop();
  close_log();
  return 0;
}

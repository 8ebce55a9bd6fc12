// The CTest fixture "amqp_broker": one rabbitmq-server for all the tests of a run that
// declare USES_AMQP_BROKER.
//
//   amqp_broker_fixture start FILE   starts a broker (plain and TLS listeners, its own
//                                    epmd, files in FILE's folder + ".d") that outlives
//                                    this program, waits for a login and saves its
//                                    address, login and process ids in FILE (0600)
//   amqp_broker_fixture stop FILE    stops what FILE names and removes its folder
//
// start first stops a broker that an earlier, interrupted run left behind in FILE.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/rabbitmq_broker.h"

using corvane::test::RabbitBroker;

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "start") != 0 && std::strcmp(argv[1], "stop") != 0)) {
    std::fprintf(stderr, "usage: %s start|stop FILE\n", argv[0]);
    return 2;
  }
  const std::string file = argv[2];
  RabbitBroker::StopSaved(file);
  std::system(("rm -rf '" + file + ".d'").c_str());
  if (std::strcmp(argv[1], "stop") == 0) return 0;

  RabbitBroker broker(
      RabbitBroker::Options{.tls = true, .outlive_process = true, .folder = file + ".d"});
  std::string why;
  if (!broker.Start(&why) || !broker.Save(file, &why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    broker.Save(file, &why);  // so that the clean-up stops what did start
    RabbitBroker::StopSaved(file);
    return 1;
  }
  std::printf("rabbitmq-server on 127.0.0.1:%d (TLS %d), saved in %s\n", broker.port(),
              broker.tls_port(), file.c_str());
  return 0;
}

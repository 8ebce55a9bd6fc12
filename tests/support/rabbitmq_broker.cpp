/*
 * Runs a private RabbitMQ node and epmd as child processes and shares them between test programs
 * through a small key=value file. The constructor only settles folder, node name and login; the
 * first Start picks ports, writes the configuration, launches both processes and polls with real
 * AMQP logins. Later Starts reuse all of that, so a restarted broker keeps its address and data.
 * Save and Attach carry the same state to another process, where owned_ is false and stopping does
 * nothing. StopSaved ends such a broker from the file alone.
 */
#include "tests/support/rabbitmq_broker.h"

#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <thread>
#include <utility>

#include "tests/support/child_process.h"

namespace corvane::test {

namespace {

constexpr const char* kServer = "/usr/lib/rabbitmq/bin/rabbitmq-server";
constexpr const char* kCtl = "/usr/lib/rabbitmq/bin/rabbitmqctl";
// A cold start under a loaded CI machine takes tens of seconds; this only bounds a hang.
constexpr auto kStartLimit = std::chrono::seconds(150);

// The alphabet has 32 characters, none of which needs quoting in rabbitmq.conf or in the saved
// key=value file. The -1 leaves out the terminating NUL of the array.
std::string random_text(size_t length) {
  static const char kChars[] = "abcdefghijkmnpqrstuvwxyz23456789";
  std::random_device device;
  std::string text;
  for (size_t i = 0; i < length; ++i) text += kChars[device() % (sizeof kChars - 1)];
  return text;
}

// The temporary stream is closed at the end of its statement, so the text is on file before chmod
// runs. A file that could not be created makes chmod fail and the result false.
bool write_text(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return chmod(path.c_str(), mode) == 0;
}

}  // namespace

// No process starts here. A folder that cannot be made leaves folder_ empty, which Start reports
// as an error, since a constructor has no other way to tell.
RabbitBroker::RabbitBroker(Options options) : options_(std::move(options)) {
  if (!options_.folder.empty()) {
    folder_ = options_.folder;
    if (folder_.back() != '/') folder_ += '/';
    // An existing folder is accepted; Attach relies on this when it passes the folder of a running
    // broker.
    if (mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) folder_.clear();
  } else {
    char pattern[] = "/tmp/corvane_rabbit_XXXXXX";
    if (mkdtemp(pattern) != nullptr) folder_ = std::string(pattern) + "/";
  }
  // Process 4711 gets corvane4711@localhost. Two brokers in one process share this name without
  // clashing, because each registers with its own epmd.
  node_ = "corvane" + std::to_string(getpid()) + "@localhost";
  user_ = std::string("t").append(random_text(7));
  password_ = random_text(16);
}

RabbitBroker::~RabbitBroker() {
  // Attached and outliving brokers keep both their processes and their folder. In the remaining
  // case the folder goes too, even one the caller named in Options.
  if (!owned_ || options_.outlive_process) return;
  Stop();
  if (!folder_.empty() && std::getenv("CORVANE_KEEP_TEST_FILES") == nullptr)
    std::system(("rm -rf '" + folder_ + "'").c_str());
}

// Shared by the server and rabbitmqctl: the tool reaches the node only with the same HOME (Erlang
// cookie), node name and epmd port. The values come from fields that Attach restores, so it also
// works for another process's broker.
std::vector<std::string> RabbitBroker::Environment() const {
  return {"HOME=" + folder_ + "home", "RABBITMQ_NODENAME=" + node_,
          "RABBITMQ_NODE_IP_ADDRESS=127.0.0.1", "RABBITMQ_NODE_PORT=" + std::to_string(port_),
          "RABBITMQ_DIST_PORT=" + std::to_string(dist_port_),
          "ERL_EPMD_PORT=" + std::to_string(epmd_port_),
          "RABBITMQ_MNESIA_BASE=" + folder_ + "mnesia", "RABBITMQ_LOG_BASE=" + folder_ + "log",
          "RABBITMQ_CONFIG_FILE=" + folder_ + "rabbitmq.conf",
          "RABBITMQ_ENABLED_PLUGINS_FILE=" + folder_ + "enabled_plugins",
          "RABBITMQ_CONF_ENV_FILE=" + folder_ + "rabbitmq-env.conf",
          "RABBITMQ_PID_FILE=" + folder_ + "broker.pid",
          // Erlang distribution on loopback only.
          "RABBITMQ_SERVER_ADDITIONAL_ERL_ARGS=-kernel inet_dist_use_interface {127,0,0,1}"};
}

// Needs the ports to be chosen already, as they are written into the configuration. Start calls it
// once, when it picks them.
bool RabbitBroker::WriteFiles(std::string* why) {
  for (const char* sub : {"home", "mnesia", "log", "tls"}) mkdir((folder_ + sub).c_str(), 0700);
  std::string conf = "listeners.tcp.default = 127.0.0.1:" + std::to_string(port_) +
                     "\n"
                     "loopback_users = none\n"
                     "default_vhost = /\n"
                     "default_user = " +
                     user_ +
                     "\n"
                     "default_pass = " +
                     password_ +
                     "\n"
                     "default_permissions.configure = .*\n"
                     "default_permissions.read = .*\n"
                     "default_permissions.write = .*\n"
                     "log.console = false\n"
                     "log.file.level = info\n";
  if (options_.tls) {
    const std::string tls = folder_ + "tls/";
    const std::string log = folder_ + "openssl.log";
    // Run in this order, as each step reads files of the one before: a self-signed CA, a key and
    // signing request for the server, then the server certificate signed by that CA.
    const std::vector<std::vector<std::string>> commands = {
        {"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
         "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", tls + "ca.key", "-out",
         tls + "ca.pem", "-days", "2", "-subj", "/CN=Corvane test CA"},
        {"/usr/bin/openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", tls + "server.key", "-out", tls + "server.csr", "-subj",
         "/CN=localhost"},
        {"/usr/bin/openssl", "x509", "-req", "-in", tls + "server.csr", "-CA", tls + "ca.pem",
         "-CAkey", tls + "ca.key", "-CAcreateserial", "-out", tls + "server.pem", "-days", "2",
         "-extfile", tls + "server.ext"},
    };
    // Written before the commands run, because the last one reads it. The subjectAltName is what
    // lets a client that checks host names accept "localhost".
    write_text(tls + "server.ext",
               "subjectAltName = DNS:localhost\nbasicConstraints = CA:FALSE\n"
               "extendedKeyUsage = serverAuth\n",
               0600);
    for (const auto& command : commands) {
      if (run_command(command, {}, log) != 0) {
        *why = "openssl failed:\n" + file_text(log);
        return false;
      }
    }
    // Clients can check the broker against ca.pem, while the broker asks no certificate of them.
    conf += "listeners.ssl.default = 127.0.0.1:" + std::to_string(tls_port_) +
            "\n"
            "ssl_options.cacertfile = " +
            tls + "ca.pem\nssl_options.certfile = " + tls +
            "server.pem\nssl_options.keyfile = " + tls +
            "server.key\n"
            "ssl_options.verify = verify_none\n"
            "ssl_options.fail_if_no_peer_cert = false\n";
  }
  // The configuration holds the test login: owner only.
  if (!write_text(folder_ + "rabbitmq.conf", conf, 0600) ||
      !write_text(folder_ + "enabled_plugins", "[].\n", 0600) ||
      !write_text(folder_ + "rabbitmq-env.conf", "", 0600)) {
    *why = "cannot write the broker's files in " + folder_;
    return false;
  }
  return true;
}

// Can be called again after StopBroker. Blocks until a login succeeds, the broker process ends or
// kStartLimit passes.
bool RabbitBroker::Start(std::string* why) {
  if (folder_.empty()) {
    *why = "no temporary folder";
    return false;
  }
  // Port 0 marks the first start. Later starts skip this block and keep ports, login and
  // certificates, so clients can reconnect to the address they already know.
  if (port_ == 0) {
    port_ = free_port();
    tls_port_ = free_port();
    // rabbitmqctl takes its own distribution port from dist + 10000 up.
    dist_port_ = free_port(55000);
    epmd_port_ = free_port();
    if (!WriteFiles(why)) return false;
  }
  // StopBroker leaves epmd running, so a restart finds it here and starts only the broker.
  if (epmd_pid_ < 0) {
    epmd_pid_ = spawn_process({"/usr/bin/epmd", "-port", std::to_string(epmd_port_)}, {},
                              folder_ + "epmd.log", options_.outlive_process);
  }
  broker_pid_ =
      spawn_process({kServer}, Environment(), folder_ + "server.out", options_.outlive_process);
  if (broker_pid_ < 0) {
    *why = "cannot start " + std::string(kServer);
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    // The login is the readiness test: an open port alone would not show that the virtual host and
    // the user exist yet.
    if (CanLogIn()) return true;
    if (!process_running(broker_pid_)) {
      // process_running has reaped the child, so its id may be reused by the system. Clearing it
      // keeps StopBroker from signalling a stranger.
      broker_pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  *why = "rabbitmq-server did not come up:\n" + file_text(folder_ + "server.out") +
         file_text(folder_ + "log/" + node_ + ".log");
  StopBroker();
  return false;
}

// Uses a fresh connection each time and leaves none open. Connecting and the handshake are each
// limited to two seconds, so a broker that accepts but does not answer cannot hold up the loop in
// Start for long.
bool RabbitBroker::CanLogIn() const {
  amqp_connection_state_t connection = amqp_new_connection();
  amqp_socket_t* socket = amqp_tcp_socket_new(connection);
  timeval limit{2, 0};
  bool ok = socket != nullptr &&
            amqp_socket_open_noblock(socket, "127.0.0.1", port_, &limit) == AMQP_STATUS_OK;
  if (ok) {
    amqp_set_handshake_timeout(connection, &limit);
    // The virtual host matches default_vhost in the configuration. The zeros ask for no channel
    // limit and no heartbeat; 131072 is the largest frame in bytes.
    const amqp_rpc_reply_t reply = amqp_login(connection, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN,
                                              user_.c_str(), password_.c_str());
    ok = reply.reply_type == AMQP_RESPONSE_NORMAL;
    if (ok) amqp_connection_close(connection, AMQP_REPLY_SUCCESS);
  }
  // Also frees the socket, which belongs to the connection, and is needed on the failure paths
  // too.
  amqp_destroy_connection(connection);
  return ok;
}

void RabbitBroker::StopBroker() {
  if (!owned_) return;
  // A minute of grace lets the broker shut down in order, as the next Start opens the same data
  // again.
  if (broker_pid_ > 0) stop_process(broker_pid_, 60000);
  broker_pid_ = -1;
}

void RabbitBroker::Stop() {
  if (!owned_) return;
  StopBroker();
  // epmd goes last, since the node is registered with it while it runs.
  if (epmd_pid_ > 0) stop_process(epmd_pid_, 5000);
  epmd_pid_ = -1;
}

bool RabbitBroker::DeleteQueue(const std::string& name) const {
  amqp_connection_state_t connection = amqp_new_connection();
  amqp_socket_t* socket = amqp_tcp_socket_new(connection);
  timeval limit{10, 0};
  bool ok = socket != nullptr &&
            amqp_socket_open_noblock(socket, "127.0.0.1", port_, &limit) == AMQP_STATUS_OK;
  if (ok) {
    amqp_set_handshake_timeout(connection, &limit);
    // Covers the calls after the login as well, so a silent broker makes the deletion fail after
    // ten seconds instead of hanging the test.
    amqp_set_rpc_timeout(connection, &limit);
    ok = amqp_login(connection, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN, user_.c_str(),
                    password_.c_str())
             .reply_type == AMQP_RESPONSE_NORMAL;
  }
  if (ok) {
    amqp_channel_open(connection, 1);
    // The channel's reply has to be good before the delete is sent. The two zeros mean neither
    // if-unused nor if-empty: the queue goes even with consumers or messages left.
    ok = amqp_get_rpc_reply(connection).reply_type == AMQP_RESPONSE_NORMAL &&
         amqp_queue_delete(connection, 1, amqp_cstring_bytes(name.c_str()), 0, 0) != nullptr;
    amqp_connection_close(connection, AMQP_REPLY_SUCCESS);
  }
  amqp_destroy_connection(connection);
  return ok;
}

bool RabbitBroker::Save(const std::string& path, std::string* why) const {
  std::string text;
  auto add = [&text](const char* key, const std::string& value) {
    text.append(key).append("=").append(value).append("\n");
  };
  add("folder", folder_);
  add("node", node_);
  add("user", user_);
  add("password", password_);
  add("port", std::to_string(port_));
  add("tls_port", std::to_string(tls_port_));
  add("dist_port", std::to_string(dist_port_));
  add("epmd_port", std::to_string(epmd_port_));
  add("broker_pid", std::to_string(broker_pid_));
  add("epmd_pid", std::to_string(epmd_pid_));
  add("tls", options_.tls ? "1" : "0");
  // Written beside the target and renamed over it, so a reader finds either the old file or the
  // complete new one.
  const std::string temporary = path + ".new";
  if (!write_text(temporary, text, 0600) || rename(temporary.c_str(), path.c_str()) != 0) {
    *why = "cannot write " + path;
    return false;
  }
  return true;
}

namespace {

// Splits at the first '=', so a value may contain more of them: folder=/tmp/a=b/ gives the value
// /tmp/a=b/. A file that cannot be opened gives an empty map.
std::map<std::string, std::string> read_saved(const std::string& path) {
  std::map<std::string, std::string> values;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

}  // namespace

std::unique_ptr<RabbitBroker> RabbitBroker::Attach(const std::string& path, std::string* why) {
  std::map<std::string, std::string> values = read_saved(path);
  // operator[] yields an empty string for a missing key, so this also catches a missing file.
  if (values["folder"].empty() || values["port"].empty()) {
    *why = "no broker saved in " + path;
    return nullptr;
  }
  Options options;
  options.tls = values["tls"] == "1";
  options.folder = values["folder"];
  auto broker = std::make_unique<RabbitBroker>(options);
  // The constructor has made up a node name and login of its own; these assignments replace them
  // with the saved ones, and owned_ turns the stopping methods and the destructor's clean-up off.
  broker->owned_ = false;
  broker->node_ = values["node"];
  broker->user_ = values["user"];
  broker->password_ = values["password"];
  broker->port_ = std::atoi(values["port"].c_str());
  broker->tls_port_ = std::atoi(values["tls_port"].c_str());
  broker->dist_port_ = std::atoi(values["dist_port"].c_str());
  broker->epmd_port_ = std::atoi(values["epmd_port"].c_str());
  broker->broker_pid_ = std::atoi(values["broker_pid"].c_str());
  broker->epmd_pid_ = std::atoi(values["epmd_pid"].c_str());
  return broker;
}

// Works without a RabbitBroker object. A missing id reads as 0 and is skipped, which leaves the
// result true.
bool RabbitBroker::StopSaved(const std::string& path) {
  std::map<std::string, std::string> values = read_saved(path);
  bool stopped = true;
  const pid_t broker = std::atoi(values["broker_pid"].c_str());
  const pid_t epmd = std::atoi(values["epmd_pid"].c_str());
  // The processes are not children of this one, so waitpid cannot be used on them. Both stops are
  // carried out even when the first one fails.
  if (broker > 0) stopped &= stop_foreign_process(broker, 60000);
  if (epmd > 0) stopped &= stop_foreign_process(epmd, 5000);
  const std::string folder = values["folder"];
  // Only an absolute path is passed to rm, so an empty or relative value in the file deletes
  // nothing.
  if (!folder.empty() && folder.rfind("/", 0) == 0 &&
      std::getenv("CORVANE_KEEP_TEST_FILES") == nullptr)
    std::system(("rm -rf '" + folder + "'").c_str());
  std::remove(path.c_str());
  return stopped;
}

// The static pointer keeps ownership, so callers must not delete the result. Its destruction at
// exit is what stops a broker started here.
RabbitBroker* shared_rabbit_broker(std::string* why) {
  static std::unique_ptr<RabbitBroker> broker;
  static std::string failure;
  if (broker) return broker.get();
  // A failed attempt is remembered, so the tests that follow fail at once with the same reason
  // instead of each waiting up to 150 seconds again.
  if (!failure.empty()) {
    *why = failure;
    return nullptr;
  }
  const char* saved = std::getenv("CORVANE_TEST_AMQP_BROKER");
  // An empty variable counts as not set.
  if (saved != nullptr && *saved != '\0') {
    broker = RabbitBroker::Attach(saved, &failure);
  } else {
    RabbitBroker::Options options;
    options.tls = true;
    broker = std::make_unique<RabbitBroker>(options);
    if (!broker->Start(&failure)) broker.reset();
  }
  if (!broker) *why = failure;
  return broker.get();
}

bool RabbitBroker::CloseAllConnections() {
  // The node is named with -n, and Environment() supplies the cookie and epmd port needed to reach
  // it.
  return run_command({kCtl, "-n", node_, "close_all_connections", "closed by the test"},
                     Environment(), folder_ + "rabbitmqctl.log") == 0;
}

}  // namespace corvane::test

/*
 * Runs the accountsvcd program as a child process with a generated configuration in a temporary
 * folder. The constructor only writes that configuration; Start launches the child and polls for
 * the ready file, and Push runs the same program once more with the same configuration. pid_ is
 * positive only while there is a child to stop, which lets Stop be called repeatedly.
 */
#include "tests/support/account_service_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/support/child_process.h"

namespace corvane::test {

namespace {
const std::string kProgram = std::string(CORVANE_BIN_DIR) + "/accountsvcd";
}

AccountServiceProcess::AccountServiceProcess(const RabbitBroker& broker,
                                             std::vector<std::pair<std::string, std::string>> users)
    : broker_(broker), users_(std::move(users)) {
  char pattern[] = "/tmp/corvane_accountsvc_XXXXXX";
  if (mkdtemp(pattern) != nullptr) folder_ = std::string(pattern) + "/";
  // The process id keeps test processes on a shared broker apart; two objects in one process get
  // the same queue name.
  queue_ = std::string("accountsvc-").append(std::to_string(getpid()));
  std::string config = "[broker]\nhost = 127.0.0.1\nport = " + std::to_string(broker.port()) +
                       "\nuser = " + broker.user() + "\npassword = " + broker.password() +
                       "\nqueue = " + queue_ + "\n\n[service]\nready_file = ready\n\n[users]\n";
  for (const auto& [user, password] : users_) config += user + " = " + password + "\n";
  const std::string path = folder_ + "accountsvcd.ini";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << config;
  chmod(path.c_str(), 0600);
}

AccountServiceProcess::~AccountServiceProcess() {
  Stop();
  if (!folder_.empty() && std::getenv("CORVANE_KEEP_TEST_FILES") == nullptr)
    std::system(("rm -rf '" + folder_ + "'").c_str());
}

bool AccountServiceProcess::Start(std::string* why) {
  // A marker left by an earlier Start would make the poll below succeed before the new child is
  // ready.
  std::remove((folder_ + "ready").c_str());
  pid_ = spawn_process({kProgram, "--config", folder_ + "accountsvcd.ini"}, {},
                       folder_ + "accountsvcd.out");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (access((folder_ + "ready").c_str(), F_OK) == 0) return true;
    // process_running reaps a child that has exited, so its id is dropped here; Stop must not
    // signal a number the system may reuse.
    if (!process_running(pid_)) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  *why = "accountsvcd did not bind its queue:\n" + output();
  Stop();
  return false;
}

void AccountServiceProcess::Stop() {
  if (pid_ <= 0) return;
  stop_process(pid_, 10000);
  pid_ = -1;
  // Deleted only after the child has ended, so it is no longer using the queue.
  broker_.DeleteQueue(queue_);
}

// Waits for the second run to end; true only for exit code 0.
bool AccountServiceProcess::Push(const std::string& key, const std::string& value) {
  return run_command({kProgram, "--config", folder_ + "accountsvcd.ini", "--push", key, value}, {},
                     folder_ + "push.out") == 0;
}

std::string AccountServiceProcess::output() const { return file_text(folder_ + "accountsvcd.out"); }

}  // namespace corvane::test

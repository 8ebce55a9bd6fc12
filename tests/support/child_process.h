// Starting and stopping the servers a test needs, by process id.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace corvane::test {

// Starts argv[0] (a path) with the test's environment plus extra ("NAME=value" entries
// replace variables of the same name), standard output and error appended to log_path.
// The child leads a process group of its own and gets SIGTERM when the test process dies,
// unless outlive_parent (a server that a CTest fixture leaves running for later tests).
// Returns its id; -1 when fork fails.
pid_t spawn_process(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                    const std::string& log_path, bool outlive_parent = false);

// Sends SIGTERM to pid and waits up to grace_ms for it to end; then SIGKILLs the process
// group pid leads (what the child started and left behind ends with it). Returns the
// exit status from waitpid, or -1 when the process had to be killed.
int stop_process(pid_t pid, int grace_ms);

// stop_process for a process this one did not start (a fixture's server): SIGTERM, up to
// grace_ms for it to end, then SIGKILL to the group it leads. true when it ended in time.
bool stop_foreign_process(pid_t pid, int grace_ms);

// True while pid (a child of this process) has not ended; reaps it when it has.
bool process_running(pid_t pid);

// Runs a command to its end (no shell); returns its exit status (-1 on failure).
int run_command(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                const std::string& log_path);

// A TCP port on 127.0.0.1 that is free at the time of the call, below max_port.
int free_port(int max_port = 65535);

// The text of a file; empty when it cannot be read.
std::string file_text(const std::string& path);

}  // namespace corvane::test

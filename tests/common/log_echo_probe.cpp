// A program linked with the common library that logs from several threads and exits 0:
// the log tests run it with standard output closed or a pipe nobody reads.
//
//   log_echo_probe LOG_PATH THREADS LINES
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/log.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int threads = std::atoi(argv[2]);
  const int lines = std::atoi(argv[3]);
  open_log(argv[1]);
  const std::string padding(200, 'p');
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([t, lines, &padding] {
      for (int i = 0; i < lines; ++i) print_log("probe t%d line %d %s", t, i, padding.c_str());
    });
  }
  for (std::thread& writer : writers) writer.join();
  close_log();
  return 0;
}

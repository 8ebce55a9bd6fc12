#include "sim/ctp/flow_position.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace simctp {

namespace {
// "YYYYMMDD 4294967295\n" padded with blanks to a fixed width, so that a rewrite in
// place never leaves bytes of a longer earlier line behind.
constexpr size_t kLineSize = 32;
}  // namespace

FlowPosition::~FlowPosition() {
  if (fd_ >= 0) close(fd_);
}

bool FlowPosition::Open(const std::string& path) {
  if (fd_ >= 0) close(fd_);
  trading_day_.clear();
  last_ = 0;
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return false;
  char line[kLineSize + 1] = {};
  ssize_t n = pread(fd_, line, kLineSize, 0);
  if (n <= 0) return true;
  line[n] = '\0';
  char day[16] = {};
  unsigned long last = 0;
  if (std::sscanf(line, "%15s %lu", day, &last) == 2 && std::strlen(day) == 8 &&
      last <= 0xFFFFFFFFul) {
    trading_day_ = day;
    last_ = static_cast<uint32_t>(last);
  }
  return true;
}

void FlowPosition::Set(const std::string& trading_day, uint32_t last) {
  trading_day_ = trading_day;
  last_ = last;
  if (fd_ < 0) return;
  char line[kLineSize + 1];
  int n = std::snprintf(line, sizeof(line), "%.8s %u", trading_day.c_str(), last);
  if (n < 0) return;
  std::memset(line + n, ' ', kLineSize - 1 - static_cast<size_t>(n));
  line[kLineSize - 1] = '\n';
  ssize_t written = pwrite(fd_, line, kLineSize, 0);
  (void)written;  // a full disk costs only the resume point, as with the vendor's files
}

}  // namespace simctp

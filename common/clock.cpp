#include "common/clock.h"

#include <atomic>
#include <chrono>

namespace {

uint64_t steady_now_ms() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

std::atomic<ClockSource> g_source{nullptr};

}  // namespace

uint64_t clock_now_ms() {
  ClockSource source = g_source.load(std::memory_order_acquire);
  return source ? source() : steady_now_ms();
}

void set_clock_source(ClockSource source) { g_source.store(source, std::memory_order_release); }

/*
 * Serves interval time and local wall time, each from an installed function or, while its atomic
 * pointer is null, from the system's clock.
 */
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
std::atomic<LocalTimeSource> g_local_source{nullptr};

}  // namespace

uint64_t clock_now_ms() {
  // Loaded once into a local, so a concurrent reset to null cannot slip in between the test and
  // the call.
  ClockSource source = g_source.load(std::memory_order_acquire);
  return source ? source() : steady_now_ms();
}

void set_clock_source(ClockSource source) { g_source.store(source, std::memory_order_release); }

std::tm local_now() {
  LocalTimeSource source = g_local_source.load(std::memory_order_acquire);
  if (source) return source();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

void set_local_time_source(LocalTimeSource source) {
  g_local_source.store(source, std::memory_order_release);
}

// Polls a condition until it holds or a generous deadline passes (readiness, never a
// fixed sleep).
#pragma once

#include <chrono>
#include <thread>

namespace copytrade_test {

template <class Predicate>
bool WaitUntil(Predicate done, int seconds = 30) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace copytrade_test

/*
 * Holds one replaceable callback, made on first use and never destroyed, so late calls find it.
 */
#include "terminal/data/log_window_hook.h"

#include <utility>

namespace {

std::function<void()>& hook_storage() {
  static auto* hook = new std::function<void()>();
  return *hook;
}

}  // namespace

void ShowLogWindow() {
  if (hook_storage()) hook_storage()();
}

void SetShowLogWindowHook(std::function<void()> hook) { hook_storage() = std::move(hook); }

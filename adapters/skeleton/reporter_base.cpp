/*
 * Holds a reporter's login flag, and its account and broker id behind a mutex, returning copies so
 * no caller keeps a reference to text another thread may replace.
 */
#include "adapters/skeleton/reporter_base.h"

#include "adapters/skeleton/adapter_state.h"

std::string ReporterBase::Account() const {
  std::lock_guard<std::mutex> lock(text_mutex_);
  return account_;
}

std::string ReporterBase::BrokerId() const {
  std::lock_guard<std::mutex> lock(text_mutex_);
  return broker_id_;
}

void ReporterBase::SetAccount(const char* account) {
  std::lock_guard<std::mutex> lock(text_mutex_);
  account_ = account ? account : "";
}

void ReporterBase::SetBrokerId(const char* broker_id) {
  std::lock_guard<std::mutex> lock(text_mutex_);
  broker_id_ = broker_id ? broker_id : "";
}

void ReporterBase::SetLoggedIn(bool value) {
  // Stored before the signal, so the thread it wakes already sees the login.
  logged_in_.store(value);
  if (value) skeleton::state().query_event.Signal();
}

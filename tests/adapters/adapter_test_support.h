// Helpers of the adapter tests: a recorder of delivered responses, a fake reporter and
// a polling wait.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/adapter_state.h"
#include "adapters/skeleton/reporter_base.h"
#include "common/clock.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/sync.h"
#include "common/text_helpers.h"
#include "gateway/st_cpack.h"

namespace adapter_test {

// Waits until pred holds, at most timeout_ms; returns pred's last value.
inline bool wait_until(const std::function<bool()>& pred, int timeout_ms = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct Delivered {
  st_cpack pack;
  uint32_t thread_id;
};

// Records every record delivered to its callbacks (two distinct callbacks, so a test
// can register more than one receiver).
class ResponseLog {
 public:
  static ResponseLog& instance() {
    static ResponseLog* log = new ResponseLog;
    return *log;
  }
  static void CV_STDCALL callback_a(st_cpack* pack) { instance().Add('a', pack); }
  static void CV_STDCALL callback_b(st_cpack* pack) { instance().Add('b', pack); }

  std::vector<Delivered> Of(char receiver) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = records_.find(receiver);
    return it == records_.end() ? std::vector<Delivered>{} : it->second;
  }
  // Records of one type delivered to receiver 'a'.
  std::vector<st_cpack> OfType(uint32_t rt) const {
    std::vector<st_cpack> out;
    for (const Delivered& d : Of('a'))
      if (+d.pack.rt == rt) out.push_back(d.pack);
    return out;
  }
  std::vector<uint32_t> Types() const {
    std::vector<uint32_t> out;
    for (const Delivered& d : Of('a')) out.push_back(+d.pack.rt);
    return out;
  }
  // Forgets every record and the hook: a test case starts from an empty log, whatever
  // the cases before it in the same process delivered.
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
    hook_ = nullptr;
  }
  // Called inside the delivery, after the record was stored.
  void SetHook(std::function<void(char, st_cpack*)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
  }

 private:
  void Add(char receiver, st_cpack* pack) {
    std::function<void(char, st_cpack*)> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      records_[receiver].push_back({*pack, platform::current_thread_id()});
      hook = hook_;
    }
    if (hook) hook(receiver, pack);
  }

  mutable std::mutex mutex_;
  std::map<char, std::vector<Delivered>> records_;
  std::function<void(char, st_cpack*)> hook_;
};

struct Call {
  uint32_t rt;
  uint32_t rid;
  uint64_t at_ms;
  st_cpack pack;
};

// A reporter that records every request it executes and answers with a settable result.
class FakeReporter : public ReporterBase {
 public:
  explicit FakeReporter(const char* account) {
    SetAccount(account);
    SetBrokerId("9999");
  }
  ~FakeReporter() override { ++destroyed(); }

  int DoRequest(st_cpack* pack) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({pack->rt, pack->rid, clock_now_ms(), *pack});
    if (!results_.empty()) {
      int r = results_.front();
      results_.erase(results_.begin());
      return r;
    }
    return 0;
  }
  // The next DoRequest calls return these results, in order (then 0).
  void QueueResults(std::vector<int> results) {
    std::lock_guard<std::mutex> lock(mutex_);
    results_ = std::move(results);
  }
  std::vector<Call> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<Call> CallsOfType(uint32_t rt) const {
    std::vector<Call> out;
    for (const Call& c : Calls())
      if (+c.rt == rt) out.push_back(c);
    return out;
  }
  static int& destroyed() {
    static int count = 0;
    return count;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::vector<int> results_;
};

// Every fake reporter the skeleton created, by account.
inline std::map<std::string, FakeReporter*>& fake_reporters() {
  static auto* map = new std::map<std::string, FakeReporter*>;
  return *map;
}
inline std::mutex& fake_reporters_mutex() {
  static auto* m = new std::mutex;
  return *m;
}
inline ReporterBase* create_fake_reporter(const char* account) {
  auto* reporter = new FakeReporter(account);
  std::lock_guard<std::mutex> lock(fake_reporters_mutex());
  fake_reporters()[account] = reporter;
  return reporter;
}
inline FakeReporter* fake_reporter(const std::string& account) {
  std::lock_guard<std::mutex> lock(fake_reporters_mutex());
  auto it = fake_reporters().find(account);
  return it == fake_reporters().end() ? nullptr : it->second;
}

// Puts the skeleton's library-wide state back where a freshly loaded library has it: no
// traits (the CTP settings), no workers, no market-data handler, no reporters and no
// accounts in the registry (a stopped library answers a known account with no reporter),
// no callbacks, empty queues, no open limits, the request-id counter not yet seeded, the
// real clocks and no log open (a relative log path of an earlier case's folder would
// stay open); also an empty response log and list of fake reporters. A fixture calls it
// first in SetUp, so that its cases pass in any order within one process. No worker or
// API thread of an earlier case may still run.
inline void reset_skeleton_state() {
  skeleton::stop_threads();
  if (!current_log_path().empty()) close_log();
  skeleton::stop_mdapi();
  skeleton::ClearTraderSpi();
  skeleton::AdapterState& s = skeleton::state();
  {
    CPCritSec lock(&s.registry_lock);
    s.G_List_TraderSpi.clear();
  }
  {
    CPCritSec lock(&s.adapter_lock);
    s.callbacks.clear();
  }
  {
    std::lock_guard<std::mutex> lock(s.id_mutex);
    s.request_id = 0;
  }
  skeleton::set_open_limits({});
  skeleton::install_traits(nullptr);
  set_clock_source(nullptr);
  set_local_time_source(nullptr);
  for (PackQueue* q : {&s.order_queue, &s.query_queue, &s.md_queue}) q->Clear();
  ResponseLog::instance().Clear();
  std::lock_guard<std::mutex> lock(fake_reporters_mutex());
  fake_reporters().clear();
}

// A case that starts from a freshly loaded skeleton (reset_skeleton_state).
class FreshSkeletonTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_skeleton_state(); }
};
template <class Param>
class FreshSkeletonTestWithParam : public FreshSkeletonTest,
                                   public ::testing::WithParamInterface<Param> {};

// A request record of one type for one account.
inline st_cpack make_request(uint32_t rt, const char* account, uint32_t rid = 0) {
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = rt;
  pack.rid = rid;
  copy_field(pack.account, account);
  return pack;
}

}  // namespace adapter_test

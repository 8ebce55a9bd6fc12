// An in-process gateway for tests that link followcore_core: records what the engine
// sends and which callbacks it registers. Thread-safe; state lives for the process
// (each test case runs in its own process).
#pragma once

#include <mutex>
#include <vector>

#include "copytrade/gateway_link.h"
#include "gateway/st_cpack.h"

namespace copytrade_test {

class FakeGateway {
 public:
  static GatewayLink Link() {
    GatewayLink link;
    link.request = &Request;
    link.next_request_id = &NextRequestId;
    link.reg_on_response = &Register;
    return link;
  }
  // Forgets what was sent and registered; Fut_Request answers 0 again.
  static void Reset() {
    std::lock_guard<std::mutex> guard(State().lock);
    State().sent.clear();
    State().registered.clear();
    State().request_result = 0;
  }
  // The next request id handed out (a new process of the program starts its ids again).
  static void SetNextId(int id) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().next_id = id - 1;
  }
  // What Fut_Request returns from now on (the record is recorded either way).
  static void SetRequestResult(int result) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().request_result = result;
  }
  static std::vector<st_cpack> Sent() {
    std::lock_guard<std::mutex> guard(State().lock);
    return State().sent;
  }
  static std::vector<st_cpack> SentOfType(uint32_t rt) {
    std::vector<st_cpack> out;
    for (const st_cpack& r : Sent())
      if (r.rt == rt) out.push_back(r);
    return out;
  }
  static std::vector<OnResponseCallback> Registered() {
    std::lock_guard<std::mutex> guard(State().lock);
    return State().registered;
  }

 private:
  struct Shared {
    std::mutex lock;
    std::vector<st_cpack> sent;
    std::vector<OnResponseCallback> registered;
    int next_id = 100;
    int request_result = 0;
  };
  static Shared& State() {
    static Shared* shared = new Shared();  // threads may still call at exit
    return *shared;
  }
  static int CV_STDCALL Request(st_cpack* record) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().sent.push_back(*record);
    return State().request_result;
  }
  static int NextRequestId() {
    std::lock_guard<std::mutex> guard(State().lock);
    return ++State().next_id;
  }
  static void CV_STDCALL Register(OnResponseCallback callback) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().registered.push_back(callback);
  }
};

}  // namespace copytrade_test

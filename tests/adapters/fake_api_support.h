// What the fake API objects of the adapter tests share: every object created is kept
// (never freed, so that a test can inspect one after its Release) and every call it
// takes is recorded in order.
#pragma once

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace adapter_test {

// One call a fake API object took: the method's name, the request id and the record
// passed, if any.
struct ApiCall {
  std::string method;
  int rid = 0;
  std::vector<char> body;  // the record passed, byte for byte

  template <class Field>
  Field As() const {
    Field f{};
    std::memcpy(&f, body.data(), std::min(sizeof f, body.size()));
    return f;
  }
};

// Every object of type Fake created so far, in creation order. Any thread.
template <class Fake>
class FakeRegistry {
 public:
  static std::vector<Fake*> All() {
    std::lock_guard<std::mutex> lock(mutex());
    return objects();
  }
  static Fake* Last() {
    auto all = All();
    return all.empty() ? nullptr : all.back();
  }

 protected:
  static void Add(Fake* fake) {
    std::lock_guard<std::mutex> lock(mutex());
    objects().push_back(fake);
  }

 private:
  static std::vector<Fake*>& objects() {
    static auto* all = new std::vector<Fake*>;
    return *all;
  }
  static std::mutex& mutex() {
    static auto* m = new std::mutex;
    return *m;
  }
};

// The calls one fake object took, in order. Call is a record with a `method` name.
// Any thread; the lock is held only while the list is read or extended.
template <class Call>
class RecordedCalls {
 public:
  std::vector<Call> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<Call> CallsOf(const std::string& method) const {
    std::vector<Call> out;
    for (const Call& c : Calls())
      if (c.method == method) out.push_back(c);
    return out;
  }
  std::vector<std::string> Methods() const {
    std::vector<std::string> out;
    for (const Call& c : Calls()) out.push_back(c.method);
    return out;
  }

 protected:
  void Record(Call call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

}  // namespace adapter_test

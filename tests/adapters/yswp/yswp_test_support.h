// The Esunny adapter's unit tests: a fake trade API (it records every call, counts the
// objects alive and lets the test drive the callbacks) and the reporter fixture.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/field_text.h"
#include "adapters/yswp/ys_reporter.h"
#include "adapters/yswp/yswp_adapter.h"
#include "adapters/yswp/yswp_tables.h"
#include "api/esunny/es_record_io.h"
#include "common/gbk.h"
#include "common/platform.h"
#include "common/text_helpers.h"
#include "tests/adapters/adapter_test_support.h"
#include "tests/adapters/yswp/fake_quote_apis.h"

namespace yswp_test {

using adapter_test::ResponseLog;

// What the fake APIs saw, shared by every object.
struct FakeState {
  // Guards the fields below against the API's and the reporter's threads. It is not recursive, so
  // code that holds it must not call record_call() or calls(), which lock it again.
  std::mutex mutex;
  std::vector<std::string> calls;  // "create", "release", "SetAddress 127.0.0.1:1234", ...
  // Set by fake_create even when the creation then fails. SetUp does not clear them, so read them
  // after the test's own create.
  std::string certificate, app_id;
  // Raised by the constructor and lowered by Release; 0 after the reporter is deleted shows that
  // nothing leaked.
  int alive = 0;
  // The peak of alive since SetUp. A value of 1 after many reconnects proves that the old object
  // was released before the next one was created.
  int most_alive = 0;
  int insert_result = 0;
  int action_result = 0;
  int address_result = 0;  // what SetAddress answers
  int create_error = 0;    // not 0: the creation fails with it
  ESForeign::TEsOrderInsertReqField last_order{};
  ESForeign::TEsLoginReqField last_login{};
  // Runs parallel to calls: request_ids[i] belongs to calls[i], with 0 for calls that have no
  // request id.
  std::vector<int> request_ids;
  // Run by Release with the object's spi before it ends (callbacks still allowed then).
  std::function<void(ESForeign::IEsunnyTradeSpi*)> on_release;
};
// Not deleted at exit, so a thread that is still running then finds the mutex and the vectors
// intact.
inline FakeState* g_fake = new FakeState;

inline void record_call(const std::string& call, int request_id = 0) {
  std::lock_guard<std::mutex> lock(g_fake->mutex);
  g_fake->calls.push_back(call);
  g_fake->request_ids.push_back(request_id);
}
// Returns a copy, so a test can walk it without the lock while other threads append.
inline std::vector<std::string> calls() {
  std::lock_guard<std::mutex> lock(g_fake->mutex);
  return g_fake->calls;
}
// Matches by prefix: "SetAddress" counts every address tried, and "create" also counts "create
// failed".
inline int count_calls(const std::string& name) {
  int n = 0;
  for (const std::string& c : calls())
    if (c.rfind(name, 0) == 0) ++n;
  return n;
}

// Requests are recorded and answered with the result set in g_fake, but they trigger no callback
// by themselves: the test calls the spi, or on_release does while the object ends.
class FakeTradeApi final : public ESForeign::IEsunnyTradeApi {
 public:
  FakeTradeApi() {
    std::lock_guard<std::mutex> lock(g_fake->mutex);
    ++g_fake->alive;
    if (g_fake->alive > g_fake->most_alive) g_fake->most_alive = g_fake->alive;
  }
  // The hook is copied under the lock and run without it, because the reporter may call this
  // object again from a callback and those methods take the same mutex.
  void Release() override {
    std::function<void(ESForeign::IEsunnyTradeSpi*)> on_release;
    {
      std::lock_guard<std::mutex> lock(g_fake->mutex);
      on_release = g_fake->on_release;
    }
    if (on_release && spi_) on_release(spi_);
    {
      std::lock_guard<std::mutex> lock(g_fake->mutex);
      --g_fake->alive;
    }
    record_call("release");
    // Matches the new in fake_create; the caller's pointer is dead once Release returns.
    delete this;
  }
  int RegisterSpi(ESForeign::IEsunnyTradeSpi* spi) override {
    spi_ = spi;
    return 0;
  }
  // The Reserved methods leave no entry in calls, so an unexpected use shows only through the
  // result.
  int Reserved02() override { return ESForeign::kEsNotSupported; }
  int Reserved03() override { return ESForeign::kEsNotSupported; }
  int SetAddress(const ESForeign::TEsAddressField* address) override {
    auto a = ESForeign::load_record<ESForeign::TEsAddressField>(address);
    record_call("SetAddress " + ESForeign::get_text(a.Ip) + ":" + std::to_string(a.Port));
    std::lock_guard<std::mutex> lock(g_fake->mutex);
    return g_fake->address_result;
  }
  int Reserved05() override { return ESForeign::kEsNotSupported; }
  int Reserved06() override { return ESForeign::kEsNotSupported; }
  int Login(const ESForeign::TEsLoginReqField* login, int* id) override {
    {
      std::lock_guard<std::mutex> lock(g_fake->mutex);
      // Copied in its own lock scope, which has to close before record_call takes the mutex.
      g_fake->last_login = *login;
    }
    // The id is read, not assigned: the number the caller passes in is what request_ids shows.
    record_call("Login", *id);
    return 0;
  }
  int Logout(int* id) override {
    record_call("Logout", *id);
    return 0;
  }
  int Reserved09() override { return ESForeign::kEsNotSupported; }
  int Reserved10() override { return ESForeign::kEsNotSupported; }
  int Reserved11() override { return ESForeign::kEsNotSupported; }
  int QryMoney(const ESForeign::TEsMoneyQryReqField*, int* id) override {
    record_call("QryMoney", *id);
    return 0;
  }
  int QryOrder(const ESForeign::TEsOrderQryReqField*, int* id) override {
    record_call("QryOrder", *id);
    return 0;
  }
  int QryMatch(const ESForeign::TEsMatchQryReqField*, int* id) override {
    record_call("QryMatch", *id);
    return 0;
  }
  int QryHold(const ESForeign::TEsHoldQryReqField* req, int* id) override {
    // The client number is part of the text, so queries for different accounts can be told apart,
    // while the prefix "QryHold" still counts them all.
    record_call("QryHold " + ESForeign::get_text(req->ClientNo), *id);
    return 0;
  }
  int Reserved16() override { return ESForeign::kEsNotSupported; }
  int QryCommodity(const ESForeign::TEsCommodityQryReqField*, int* id) override {
    record_call("QryCommodity", *id);
    return 0;
  }
  int QryContract(const ESForeign::TEsContractQryReqField*, int* id) override {
    record_call("QryContract", *id);
    return 0;
  }
  int OrderInsert(const ESForeign::TEsOrderInsertReqField* order, int* id) override {
    int result;
    {
      std::lock_guard<std::mutex> lock(g_fake->mutex);
      g_fake->last_order = *order;
      // Fetched in the same lock scope as the order is stored, so the order is kept even when the
      // answer is a failure.
      result = g_fake->insert_result;
    }
    record_call("OrderInsert", *id);
    return result;
  }
  int Reserved20() override { return ESForeign::kEsNotSupported; }
  int OrderAction(const ESForeign::TEsOrderActionReqField* action, int* id) override {
    record_call("OrderAction " + std::to_string(action->OrderNo), *id);
    std::lock_guard<std::mutex> lock(g_fake->mutex);
    return g_fake->action_result;
  }

  // Not owned. It is null until RegisterSpi, and Release then skips the hook.
  ESForeign::IEsunnyTradeSpi* spi_ = nullptr;
};

inline ESForeign::IEsunnyTradeApi* fake_create(const char* certificate, int* error, const char*,
                                               const char* app_id) {
  {
    std::lock_guard<std::mutex> lock(g_fake->mutex);
    g_fake->certificate = certificate;
    g_fake->app_id = app_id;
    if (g_fake->create_error != 0) {
      *error = g_fake->create_error;
      // Pushes to both vectors directly because the lock is held here; record_call would deadlock.
      g_fake->calls.push_back("create failed");
      g_fake->request_ids.push_back(0);
      return nullptr;
    }
  }
  // The lock's scope has ended, as both record_call and the constructor need the mutex.
  record_call("create");
  return new FakeTradeApi;
}

// install_traits is given its address, so it lives at namespace scope instead of in a fixture that
// ends with its test.
inline AdapterTraits g_traits;

// Tests hand packs straight to a reporter's DoRequest, read the answers from ResponseLog by taking
// mark() before a step and since() after it, and collect what was queued with drain().
class YswpReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lock(g_fake->mutex);
      g_fake->calls.clear();
      g_fake->request_ids.clear();
      // Objects of the previous test must be gone by now: a late Release would take alive to -1.
      g_fake->alive = g_fake->most_alive = 0;
      g_fake->insert_result = 0;
      g_fake->action_result = 0;
      g_fake->address_result = 0;
      g_fake->create_error = 0;
      g_fake->on_release = nullptr;
    }
    reset_quote_fakes();
    YswpFunctions f;
    f.create_trade_api = fake_create;
    f.create_quot_client = fake_create_quot;
    f.delete_quot_client = fake_delete_quot;
    f.create_tap_api = fake_create_tap;
    f.free_tap_api = fake_free_tap;
    yswp_install(f);
    g_traits = yswp_traits();
    skeleton::install_traits(&g_traits);
    skeleton::RegOnResponse(ResponseLog::callback_a);
    yswp::clear_tables();
    yswp::ExchangeSettings s;
    s.exchange_list = "HKEX";
    yswp::set_exchange_settings(s);
    // The queues are shared by the whole process; a pack left by an earlier test would be taken
    // for one of this test's.
    drain();
    // A fresh working and program folder: the settings files are read from there and the
    // quote handlers make their folders there.
    char folder[] = "/tmp/yswp_test_XXXXXX";
    // mkdtemp writes the final name over the XXXXXX, so folder has to be a writable array and not
    // a pointer to a literal.
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    ASSERT_EQ(chdir(folder), 0);
    setenv("CORVANE_PROGRAM_DIR", (folder_ + "/").c_str(), 1);
    platform::reset_module_dir();
  }
  // Writes a file of the working folder with the given mode.
  void Write(const std::string& name, const std::string& text, mode_t mode = 0600) {
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // chmod, which may take away write permission.
    std::ofstream(folder_ + "/" + name) << text;
    chmod((folder_ + "/" + name).c_str(), mode);
  }
  // Every value carries the tag, so a test with several files can tell which one was read: tag "a"
  // gives AppID=app-a and AuthCode=AUTH-a.
  static std::string secrets(const std::string& tag) {
    return "[APP]\nAppID=app-" + tag + "\nCer=cert-" + tag + "\nsecretKey=KEY-" + tag +
           "\nHQLoginName=hq-" + tag + "\nHQPassword=HQPW-" + tag + "\nAuthCode=AUTH-" + tag + "\n";
  }
  std::string folder_;

  static st_cpack request(uint32_t rt, const char* account = "8001", uint32_t rid = 11) {
    st_cpack pack;
    clear_cpack(pack);
    pack.rt = rt;
    pack.rid = rid;
    copy_field(pack.account, account);
    return pack;
  }
  // A 600009 of account 8001: a limit buy of HKEX HSI 2701.
  static st_cpack hsi_buy(uint32_t rid, double price, int volume) {
    st_cpack pack = request(TID_ReqOrderInsert, "8001", rid);
    CThostFtdcInputOrderField order{};
    copy_field(order.InvestorID, "8001");
    copy_field(order.InstrumentID, "HKEX HSI 2701");
    // CTP codes: '2' is a limit price and, below, '0' is a buy.
    order.OrderPriceType = '2';
    order.Direction = '0';
    order.LimitPrice = price;
    order.VolumeTotalOriginal = volume;
    copy_field(order.BusinessUnit, "flag");
    put_body(pack, order);
    return pack;
  }
  static void connect(CYSReporter& r, const char* file = "", const char* account = "8001",
                      const char* front = "127.0.0.1:7001") {
    st_cpack pack = request(TID_Connect, account, 10);
    // The front address and the settings file name travel in two different body fields; an empty
    // file leaves the second one blank.
    copy_field(pack.body.vsvarstr0, front);
    copy_field(pack.body.scusttypes, file);
    r.DoRequest(&pack);
  }
  static void login(CYSReporter& r, const char* user = "8001", const char* password = "pw") {
    st_cpack pack = request(TID_ReqUserLogin, user, 12);
    CThostFtdcReqUserLoginField body{};
    copy_field(body.UserID, user);
    copy_field(body.Password, password);
    put_body(pack, body);
    r.DoRequest(&pack);
  }
  // The fake API object the reporter holds now (its spi is the reporter).
  static size_t mark() { return ResponseLog::instance().Of('a').size(); }
  // Keeps arrival order. With mark() at 4 and 7 records now, indexes 4 to 6 are searched, so
  // answers from earlier steps are left out.
  static std::vector<st_cpack> since(size_t from, uint32_t rt) {
    std::vector<st_cpack> out;
    auto all = ResponseLog::instance().Of('a');
    for (size_t i = from; i < all.size(); ++i)
      if (+all[i].pack.rt == rt) out.push_back(all[i].pack);
    return out;
  }
  // Takes every queued record of the three queues.
  static std::vector<st_cpack> drain() {
    std::vector<st_cpack> out;
    st_cpack pack;
    // The result is grouped by queue, orders first, then queries, then quotes; it does not show
    // the order in which packs were pushed across queues.
    for (PackQueue* q : {&skeleton::order_queue(), &skeleton::query_queue(), &skeleton::md_queue()})
      while (q->Pop(&pack)) out.push_back(pack);
    return out;
  }
  static std::vector<st_cpack> of_type(const std::vector<st_cpack>& packs, uint32_t rt) {
    std::vector<st_cpack> out;
    for (const st_cpack& p : packs)
      if (+p.rt == rt) out.push_back(p);
    return out;
  }
  static std::string message(const st_cpack& pack) {
    // The message text is GBK; as UTF-8 it can be compared with literals in the test source.
    return gbk_to_utf8(ctp_text::field_text(pack.body.vsmess));
  }
};

// ---- records by offset ----

// A record's bytes with values written at their offsets, read as the record.
template <class Rec>
class Raw {
 public:
  // Bytes that no At or Text touches read as zero, which also terminates the strings.
  Raw() { std::memset(bytes_, 0, sizeof bytes_); }
  template <class T>
  Raw& At(size_t offset, T value) {
    // The type of value sets the width: At(8, 1) writes 4 bytes, At(8, 1.0) writes 8. The offset
    // need not be aligned, but offset plus size must stay within the record.
    std::memcpy(bytes_ + offset, &value, sizeof value);
    return *this;
  }
  Raw& Text(size_t offset, const char* text) {
    // Copies no terminator and relies on the zeroed buffer; a shorter text written over a longer
    // one keeps the longer one's tail.
    std::memcpy(bytes_ + offset, text, strlen(text));
    return *this;
  }
  Rec Get() const { return ESForeign::load_record<Rec>(bytes_); }
  // The record for a callback (valid while this object lives).
  const Rec* Ptr() {
    // Rebuilt on every call, so a value set with At after Ptr() reaches the callback's record only
    // through another Ptr().
    rec_ = Get();
    return &rec_;
  }

 private:
  char bytes_[sizeof(Rec)];
  Rec rec_{};
};

// The value of type T at offset of a record.
template <class T, class Rec>
T read_at(const Rec& rec, size_t offset) {
  T v;
  // memcpy, since the offset may not be aligned for T.
  std::memcpy(&v, reinterpret_cast<const char*>(&rec) + offset, sizeof v);
  return v;
}
template <class Rec>
std::string text_at(const Rec& rec, size_t offset) {
  const char* p = reinterpret_cast<const char*>(&rec) + offset;
  // The limit is the end of the record, not of the field: a field filled to its last byte runs on
  // into the next one.
  return std::string(p, strnlen(p, sizeof(Rec) - offset));
}

}  // namespace yswp_test

// CZDWPReporter under concurrent use: connects replace the library object on one thread
// while queries send through it on another and the library's thread hands in messages
// that fill the shared tables and post records.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/zdwp/zdwp_adapter.h"
#include "adapters/zdwp/zdwp_reporter.h"
#include "gateway/type_codes.h"
#include "tests/adapters/adapter_test_support.h"

namespace {

// Both counters live outside the library objects because each object deletes itself in Release,
// and the test reads the totals after the last one is gone. They are atomic since several threads
// may add to them.
std::atomic<int> g_sent{0};
std::atomic<int> g_released{0};

// A library object that counts what it is sent; its release waits for nothing.
class CountingLibrary : public IShZdTradeLib {
 public:
  void Release() override {
    // Counted before the delete, after which no member may be touched.
    g_released.fetch_add(1);
    delete this;
  }
  int Init() override { return 0; }
  int ConnectTrade(const char*, int) override { return 0; }
  int ConnectMarket(const char*, int) override { return 0; }
  int SendTradeMessage(const CShZdMessage* m) override {
    // Sends may come from more than one thread, and push_back on a shared vector needs the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    types_.push_back(m->GetMesgType());
    g_sent.fetch_add(1);
    return 0;
  }
  // Takes no lock itself: mutex_ is not recursive, and SendTradeMessage locks it.
  int SendMarketMessage(const CShZdMessage* m) override { return SendTradeMessage(m); }
  // The callback object is dropped; the library thread below calls the reporter directly instead.
  void RegisterOutLib(IShZdTradeOutLib*) override {}

 private:
  // Private, so an object can end only through Release and g_released misses none.
  ~CountingLibrary() override = default;
  std::mutex mutex_;
  std::vector<std::string> types_;
};

IShZdTradeLib* make_library() { return new CountingLibrary; }

CShZdMessage message(const char* type, std::initializer_list<std::pair<int, const char*>> tags) {
  CShZdMessage m;
  m.SetMsgType(type);
  for (const auto& [tag, value] : tags) m.SetTag(tag, value);
  return m;
}

TEST(ZdwpConcurrency, ConnectsQueriesAndMessagesRunTogether) {
  // Static because install_traits is handed its address, which must stay valid after this test
  // returns.
  static const AdapterTraits traits = [] {
    zdwp_install(make_library);
    return zdwp_traits();
  }();
  skeleton::install_traits(&traits);
  skeleton::RegOnResponse(&adapter_test::ResponseLog::callback_a);
  zdwp_set_exchange_list("HKEX");
  auto reporter = std::make_unique<CZDWPReporter>(make_library, "8001");
  st_cpack connect = adapter_test::make_request(TID_Connect, "8001", 1);
  copy_field(connect.body.vsvarstr0, "127.0.0.1:9000");
  // Connected once before the threads start, so the first query already finds a library object.
  // This is the extra one in the final count.
  reporter->DoRequest(&connect);

  constexpr int kRounds = 200;
  std::thread connects([&] {
    for (int i = 0; i < kRounds; ++i) {
      // DoRequest takes a non-const pointer, so each round passes its own copy and the shared
      // request stays unchanged.
      st_cpack again = connect;
      reporter->DoRequest(&again);
    }
  });
  std::thread queries([&] {
    for (int i = 0; i < kRounds; ++i) {
      for (uint32_t rt : {TID_ReqQryTradingAccount, TID_ReqQryInvestorPosition, TID_ReqQryOrder}) {
        st_cpack query = adapter_test::make_request(rt, "8001", 2);
        reporter->DoRequest(&query);
      }
    }
  });
  std::thread library([&] {
    const CShZdMessage login = message("A1", {{12, "8001"}, {11, "8001HKD"}});
    const CShZdMessage instrument =
        message("HY", {{227, "HSI1612"}, {306, "HKEX"}, {337, "1"}, {200, "HKD"}});
    const CShZdMessage funds =
        message("AC1", {{12, "8001"}, {11, "8001HKD"}, {200, "HKD"}, {201, "100"}});
    const CShZdMessage positions = message("OS1", {{12, "8001"}, {307, "HSI1612"}, {442, "1"}});
    const CShZdMessage order =
        message("O1", {{12, "8001"}, {301, "1"}, {307, "HSI1612"}, {309, "5"}, {405, "2"}});
    // The five messages above repeat unchanged every round, updating the same entries, while the
    // fill carries a new id each time, T0 to T199.
    for (int i = 0; i < kRounds; ++i) {
      for (const CShZdMessage* m : {&login, &instrument, &funds, &positions, &order})
        reporter->OnReceiveTradeInfo(m);
      char id[16];
      std::snprintf(id, sizeof id, "T%d", i);
      const CShZdMessage fill = message("O3", {{12, "8001"}, {301, "1"}, {304, id}, {315, "1"}});
      reporter->OnReceiveTradeInfo(&fill);
    }
  });
  connects.join();
  queries.join();
  library.join();
  // Reset only after the joins, as the threads use the reporter, and before the count, as the last
  // library object is released with it: 1 first connect + 200 rounds = 201.
  reporter.reset();
  EXPECT_EQ(g_released.load(), kRounds + 1);  // every object made was released once
  // How many queries get sent depends on how the threads interleave, so only a lower bound is
  // checked.
  EXPECT_GT(g_sent.load(), 0);
}

}  // namespace

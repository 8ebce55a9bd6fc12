// BA_YSWP's own code (the core, the skeleton, the exports) over a stand-in Esunny trade
// API: it never talks to a server, connects and logs in at once, and its OrderInsert takes
// the time of its entry, then answers the order as taken (OnRspOrderInsert on the
// caller's thread). The order benchmark measures up to that entry.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "adapters/skeleton/adapter_exports.h"
#include "adapters/yswp/yswp_adapter.h"
#include "adapters/yswp/yswp_tables.h"
#include "api/esunny/es_record_io.h"

namespace {

std::atomic<int64_t> g_insert_ns{0};  // steady_clock time of the last OrderInsert entry
std::atomic<uint64_t> g_inserts{0};   // how many orders came

class BenchTradeApi final : public ESForeign::IEsunnyTradeApi {
 public:
  void Release() override { delete this; }
  int RegisterSpi(ESForeign::IEsunnyTradeSpi* spi) override {
    spi_ = spi;
    return 0;
  }
  int Reserved02() override { return ESForeign::kEsNotSupported; }
  int Reserved03() override { return ESForeign::kEsNotSupported; }
  int SetAddress(const ESForeign::TEsAddressField*) override {
    spi_->OnConnect();
    return 0;
  }
  int Reserved05() override { return ESForeign::kEsNotSupported; }
  int Reserved06() override { return ESForeign::kEsNotSupported; }
  int Login(const ESForeign::TEsLoginReqField*, int* id) override {
    spi_->OnRspLogin(0, *id);
    return 0;
  }
  int Logout(int*) override { return 0; }
  int Reserved09() override { return ESForeign::kEsNotSupported; }
  int Reserved10() override { return ESForeign::kEsNotSupported; }
  int Reserved11() override { return ESForeign::kEsNotSupported; }
  int QryMoney(const ESForeign::TEsMoneyQryReqField*, int*) override { return 0; }
  int QryOrder(const ESForeign::TEsOrderQryReqField*, int*) override { return 0; }
  int QryMatch(const ESForeign::TEsMatchQryReqField*, int*) override { return 0; }
  int QryHold(const ESForeign::TEsHoldQryReqField*, int*) override { return 0; }
  int Reserved16() override { return ESForeign::kEsNotSupported; }
  int QryCommodity(const ESForeign::TEsCommodityQryReqField*, int*) override { return 0; }
  int QryContract(const ESForeign::TEsContractQryReqField*, int*) override { return 0; }
  int OrderInsert(const ESForeign::TEsOrderInsertReqField* order, int* id) override {
    g_insert_ns.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count(),
                      std::memory_order_relaxed);
    g_inserts.fetch_add(1, std::memory_order_release);
    ESForeign::TEsOrderInsertRspField answer{};
    answer.OrderNo = static_cast<int32_t>(++order_no_);
    answer.OrderState = ESForeign::kStateQueued;
    answer.OrderField = ESForeign::load_record<ESForeign::TEsOrderInsertReqField>(order);
    spi_->OnRspOrderInsert(&answer, 0, *id);
    return 0;
  }
  int Reserved20() override { return ESForeign::kEsNotSupported; }
  int OrderAction(const ESForeign::TEsOrderActionReqField*, int*) override { return 0; }

 private:
  ESForeign::IEsunnyTradeSpi* spi_ = nullptr;
  uint32_t order_no_ = 0;
};

ESForeign::IEsunnyTradeApi* bench_create(const char*, int*, const char*, const char*) {
  return new BenchTradeApi;
}

const AdapterTraits& loaded_traits() {
  static const AdapterTraits traits = [] {
    YswpFunctions f;
    f.create_trade_api = bench_create;
    yswp_install(f);
    // The benchmark's instrument counts as subscribed already (no quote handler runs).
    yswp::add_subscription(" cu 2501");
    AdapterTraits t = yswp_traits();
    t.create_md_handler = nullptr;
    return t;
  }();
  return traits;
}

}  // namespace

CORVANE_ADAPTER_EXPORTS(&loaded_traits())

extern "C" {
// How many orders reached the trade API's OrderInsert, and the steady_clock time (ns) at
// which the last one did (written before the count, release/acquire).
CV_EXPORT uint64_t bench_yswp_order_inserts(int64_t* last_insert_ns) {
  uint64_t n = g_inserts.load(std::memory_order_acquire);
  if (last_insert_ns) *last_insert_ns = g_insert_ns.load(std::memory_order_relaxed);
  return n;
}
}

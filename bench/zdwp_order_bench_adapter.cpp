// BA_ZDWP's own code (the core, the skeleton, the exports) over a stand-in ZhiDa trade
// library: it never talks to a server; its login answers at once with the account, one
// instrument (cu2501, HKEX, HKD) and the HKD account, and it takes the time at which it
// is handed an order message ("O"). The order benchmark measures up to that moment.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "adapters/skeleton/adapter_exports.h"
#include "adapters/zdwp/zdwp_adapter.h"
#include "api/zhida/shzd_trade_lib.h"

namespace {

std::atomic<int64_t> g_order_ns{0};  // steady_clock time of the last "O" message
std::atomic<uint64_t> g_orders{0};   // how many "O" messages came

CShZdMessage message(const char* type, std::initializer_list<std::pair<int, const char*>> tags) {
  CShZdMessage m;
  m.SetMsgType(type);
  for (const auto& [tag, value] : tags) m.SetTag(tag, value);
  return m;
}

class BenchLibrary : public IShZdTradeLib {
 public:
  void Release() override { delete this; }
  int Init() override { return 0; }
  int ConnectTrade(const char*, int) override { return 0; }
  int ConnectMarket(const char*, int) override { return 0; }
  int SendTradeMessage(const CShZdMessage* m) override {
    const std::string type = m->GetMesgType();
    if (type == "O") {
      g_order_ns.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count(),
                       std::memory_order_relaxed);
      g_orders.fetch_add(1, std::memory_order_release);
    } else if (type == "A" && out_) {
      const std::string account = m->GetString(12);
      const std::string currency_account = account + "HKD";
      const CShZdMessage login =
          message("A1", {{12, account.c_str()}, {11, currency_account.c_str()}, {404, "00000"}});
      const CShZdMessage instrument = message(
          "HY", {{227, "cu2501"}, {306, "HKEX"}, {332, "cu2501"}, {337, "10"}, {200, "HKD"}});
      const CShZdMessage funds = message("AC1", {{12, account.c_str()},
                                                 {11, currency_account.c_str()},
                                                 {200, "HKD"},
                                                 {201, "1000000"},
                                                 {404, "00000"}});
      out_->OnReceiveTradeInfo(&login);
      out_->OnReceiveTradeInfo(&instrument);
      out_->OnReceiveTradeInfo(&funds);
    }
    return 0;
  }
  int SendMarketMessage(const CShZdMessage*) override { return 0; }
  void RegisterOutLib(IShZdTradeOutLib* out) override { out_ = out; }

 private:
  ~BenchLibrary() override = default;
  IShZdTradeOutLib* out_ = nullptr;
};

IShZdTradeLib* make_library() { return new BenchLibrary; }

const AdapterTraits& loaded_traits() {
  static const AdapterTraits traits = [] {
    zdwp_install(make_library);
    return zdwp_traits();
  }();
  return traits;
}

}  // namespace

CORVANE_ADAPTER_EXPORTS(&loaded_traits())

extern "C" {
// How many order messages reached the library, and the steady_clock time (ns) at which
// the last one did (written before the count, release/acquire).
CV_EXPORT uint64_t bench_zd_order_messages(int64_t* last_message_ns) {
  uint64_t n = g_orders.load(std::memory_order_acquire);
  if (last_message_ns) *last_message_ns = g_order_ns.load(std::memory_order_relaxed);
  return n;
}
}

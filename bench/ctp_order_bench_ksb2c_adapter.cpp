// BA_KSB2C's own code (the CTP core under the KingstarAPI profile, the bridge, the
// skeleton, the exports) with a vendor trader API that stands in for KSTradeAPI: it never
// talks to a front, and its ReqOrderInsert takes the time of its entry. The order
// benchmark measures up to that moment, so the figure includes the bridge's conversion of
// the order into the vendor's record.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "adapters/ctp/ctp_build.h"
#include "adapters/ksb2c/ks_bridge.h"
#include "adapters/skeleton/adapter_exports.h"

namespace {

std::atomic<int64_t> g_insert_ns{0};  // steady_clock time of the last ReqOrderInsert entry
std::atomic<uint64_t> g_inserts{0};   // how many ReqOrderInsert calls came

class BenchVendorTraderApi : public KingstarAPI::CThostFtdcTraderApi {
 public:
  void Release() override { delete this; }
  void Init() override {}
  int Join() override { return 0; }
  const char* GetTradingDay() override { return ""; }
  void RegisterFront(char*) override {}
  void RegisterSpi(KingstarAPI::CThostFtdcTraderSpi*) override {}
  void SubscribePrivateTopic(THOST_TE_RESUME_TYPE) override {}
  void SubscribePublicTopic(THOST_TE_RESUME_TYPE) override {}

  int ReqOrderInsert(KingstarAPI::CThostFtdcInputOrderField*, int) override {
    g_insert_ns.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count(),
                      std::memory_order_relaxed);
    g_inserts.fetch_add(1, std::memory_order_release);
    return 0;
  }

#define BENCH_REQUEST(method, field) \
  int method(KingstarAPI::field*, int) override { return 0; }
  BENCH_REQUEST(ReqAuthenticate, CThostFtdcReqAuthenticateField)
  BENCH_REQUEST(ReqUserLogin, CThostFtdcReqUserLoginField)
  BENCH_REQUEST(ReqUserLogout, CThostFtdcUserLogoutField)
  BENCH_REQUEST(ReqUserPasswordUpdate, CThostFtdcUserPasswordUpdateField)
  BENCH_REQUEST(ReqTradingAccountPasswordUpdate, CThostFtdcTradingAccountPasswordUpdateField)
  BENCH_REQUEST(ReqParkedOrderInsert, CThostFtdcParkedOrderField)
  BENCH_REQUEST(ReqParkedOrderAction, CThostFtdcParkedOrderActionField)
  BENCH_REQUEST(ReqOrderAction, CThostFtdcInputOrderActionField)
  BENCH_REQUEST(ReqQueryMaxOrderVolume, CThostFtdcQueryMaxOrderVolumeField)
  BENCH_REQUEST(ReqSettlementInfoConfirm, CThostFtdcSettlementInfoConfirmField)
  BENCH_REQUEST(ReqRemoveParkedOrder, CThostFtdcRemoveParkedOrderField)
  BENCH_REQUEST(ReqRemoveParkedOrderAction, CThostFtdcRemoveParkedOrderActionField)
  BENCH_REQUEST(ReqQryOrder, CThostFtdcQryOrderField)
  BENCH_REQUEST(ReqQryTrade, CThostFtdcQryTradeField)
  BENCH_REQUEST(ReqQryInvestorPosition, CThostFtdcQryInvestorPositionField)
  BENCH_REQUEST(ReqQryTradingAccount, CThostFtdcQryTradingAccountField)
  BENCH_REQUEST(ReqQryInvestor, CThostFtdcQryInvestorField)
  BENCH_REQUEST(ReqQryTradingCode, CThostFtdcQryTradingCodeField)
  BENCH_REQUEST(ReqQryInstrumentMarginRate, CThostFtdcQryInstrumentMarginRateField)
  BENCH_REQUEST(ReqQryInstrumentCommissionRate, CThostFtdcQryInstrumentCommissionRateField)
  BENCH_REQUEST(ReqQryExchange, CThostFtdcQryExchangeField)
  BENCH_REQUEST(ReqQryInstrument, CThostFtdcQryInstrumentField)
  BENCH_REQUEST(ReqQryDepthMarketData, CThostFtdcQryDepthMarketDataField)
  BENCH_REQUEST(ReqQrySettlementInfo, CThostFtdcQrySettlementInfoField)
  BENCH_REQUEST(ReqQryTransferBank, CThostFtdcQryTransferBankField)
  BENCH_REQUEST(ReqQryInvestorPositionDetail, CThostFtdcQryInvestorPositionDetailField)
  BENCH_REQUEST(ReqQryNotice, CThostFtdcQryNoticeField)
  BENCH_REQUEST(ReqQrySettlementInfoConfirm, CThostFtdcQrySettlementInfoConfirmField)
  BENCH_REQUEST(ReqQryInvestorPositionCombineDetail,
                CThostFtdcQryInvestorPositionCombineDetailField)
  BENCH_REQUEST(ReqQryCFMMCTradingAccountKey, CThostFtdcQryCFMMCTradingAccountKeyField)
  BENCH_REQUEST(ReqQryTransferSerial, CThostFtdcQryTransferSerialField)
  BENCH_REQUEST(ReqQryContractBank, CThostFtdcQryContractBankField)
  BENCH_REQUEST(ReqQryParkedOrder, CThostFtdcQryParkedOrderField)
  BENCH_REQUEST(ReqQryParkedOrderAction, CThostFtdcQryParkedOrderActionField)
  BENCH_REQUEST(ReqQryTradingNotice, CThostFtdcQryTradingNoticeField)
  BENCH_REQUEST(ReqQryBrokerTradingParams, CThostFtdcQryBrokerTradingParamsField)
  BENCH_REQUEST(ReqQryBrokerTradingAlgos, CThostFtdcQryBrokerTradingAlgosField)
  BENCH_REQUEST(ReqFromBankToFutureByFuture, CThostFtdcReqTransferField)
  BENCH_REQUEST(ReqFromFutureToBankByFuture, CThostFtdcReqTransferField)
  BENCH_REQUEST(ReqQueryBankAccountMoneyByFuture, CThostFtdcReqQueryAccountField)
  BENCH_REQUEST(ReqQryAccountregister, CThostFtdcQryAccountregisterField)
#undef BENCH_REQUEST
};

CThostFtdcTraderApi* create_bench_trader_api(const char*) {
  return ksb2c::make_trader_bridge(new BenchVendorTraderApi);
}

CtpBuild make_build() {
  CtpBuild build = ctp_profile(CtpBackend::kKsb2c);
  build.create_trader_api = create_bench_trader_api;
  return build;
}

const CtpBuild kBuild = make_build();

}  // namespace

CORVANE_ADAPTER_EXPORTS(ctp_adapter_traits(&kBuild))

extern "C" {
// As ctp_order_bench_adapter.cpp's: orders that reached the vendor API, and the time of
// the last one's entry.
CV_EXPORT uint64_t bench_order_inserts(int64_t* last_insert_ns) {
  uint64_t n = g_inserts.load(std::memory_order_acquire);
  if (last_insert_ns) *last_insert_ns = g_insert_ns.load(std::memory_order_relaxed);
  return n;
}
}

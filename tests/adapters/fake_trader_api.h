// A trader API object that records every call instead of talking to a front. A test
// plays the broker by calling the registered spi's callbacks itself, or installs a hook
// that answers requests on the calling thread.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "api/ctp/ctp_trader_api.h"
#include "tests/adapters/fake_api_support.h"

namespace adapter_test {

// Requests pass through Request, which records them, runs the hook and returns the set result;
// set-up and lifecycle calls go straight to Note and never reach the hook. The spi, the released
// flag and the result are atomic, so a test thread can read or set them while an adapter thread is
// calling.
class FakeTraderApi : public CThostFtdcTraderApi,
                      public FakeRegistry<FakeTraderApi>,
                      public RecordedCalls<ApiCall> {
 public:
  using Hook = std::function<void(FakeTraderApi& api, const ApiCall& call)>;

  // The factory handed to the adapter's build.
  static CThostFtdcTraderApi* Create(const char* flow_path) {
    auto* api = new FakeTraderApi(flow_path ? flow_path : "");
    Add(api);
    return api;
  }
  // Called after every recorded request, on the requesting thread, without any lock of
  // this object held.
  static void SetHook(Hook hook) {
    // One hook serves all objects of the process, so it stays in force for later tests until
    // replaced; passing nullptr leaves requests recorded but unanswered. A request that has
    // already copied the old hook may still run it after this returns.
    std::lock_guard<std::mutex> lock(hook_mutex());
    hook_storage() = std::move(hook);
  }

  // Requests that reached an object after its Release, or were still inside it when it
  // was released (a released object is gone).
  static std::atomic<int>& calls_after_release() {
    // Shared by all objects and returned by reference, so a test can reset it or compare it with
    // an earlier reading.
    static std::atomic<int> count{0};
    return count;
  }

  const std::string& flow_path() const { return flow_path_; }
  CThostFtdcTraderSpi* spi() const { return spi_.load(); }
  bool released() const { return released_.load(); }
  void set_result(int result) { result_ = result; }

  void Release() override {
    // Recorded before the flag is raised, so whoever sees released() return true also finds
    // Release among the calls.
    Note("Release", 0, nullptr, 0);
    released_ = true;
  }
  void Init() override { Note("Init", 0, nullptr, 0); }
  int Join() override { return 0; }
  const char* GetTradingDay() override {
    Note("GetTradingDay", 0, nullptr, 0);
    return "20250102";
  }
  void RegisterFront(char* front_address) override {
    // The extra byte keeps the terminating zero, so the body can be read as a C string: "abc" is
    // stored as 4 bytes. The address must not be null.
    Note("RegisterFront", 0, front_address, std::strlen(front_address) + 1);
  }
  void RegisterSpi(CThostFtdcTraderSpi* spi) override {
    // Stored before the call is recorded, so a test that waits for RegisterSpi to appear can use
    // spi() at once.
    spi_ = spi;
    Note(spi ? "RegisterSpi" : "RegisterSpi(null)", 0, nullptr, 0);
  }
  void SubscribePrivateTopic(THOST_TE_RESUME_TYPE resume_type) override {
    // Widened to an int of known size before its bytes are recorded; read it back with As<int>().
    int t = resume_type;
    Note("SubscribePrivateTopic", 0, &t, sizeof t);
  }
  void SubscribePublicTopic(THOST_TE_RESUME_TYPE resume_type) override {
    int t = resume_type;
    Note("SubscribePublicTopic", 0, &t, sizeof t);
  }

// Defines one override per request. The recorded name is the method's own name, spelled by the
// preprocessor, and the size comes from the record type, so a new request needs just one more line
// in the list.
#define FAKE_REQUEST(method, field)                    \
  int method(field* f, int request_id) override {      \
    return Request(#method, request_id, f, sizeof *f); \
  }
  FAKE_REQUEST(ReqAuthenticate, CThostFtdcReqAuthenticateField)
  FAKE_REQUEST(ReqUserLogin, CThostFtdcReqUserLoginField)
  FAKE_REQUEST(ReqUserLogout, CThostFtdcUserLogoutField)
  FAKE_REQUEST(ReqUserPasswordUpdate, CThostFtdcUserPasswordUpdateField)
  FAKE_REQUEST(ReqTradingAccountPasswordUpdate, CThostFtdcTradingAccountPasswordUpdateField)
  FAKE_REQUEST(ReqOrderInsert, CThostFtdcInputOrderField)
  FAKE_REQUEST(ReqParkedOrderInsert, CThostFtdcParkedOrderField)
  FAKE_REQUEST(ReqParkedOrderAction, CThostFtdcParkedOrderActionField)
  FAKE_REQUEST(ReqOrderAction, CThostFtdcInputOrderActionField)
  FAKE_REQUEST(ReqQueryMaxOrderVolume, CThostFtdcQueryMaxOrderVolumeField)
  FAKE_REQUEST(ReqSettlementInfoConfirm, CThostFtdcSettlementInfoConfirmField)
  FAKE_REQUEST(ReqRemoveParkedOrder, CThostFtdcRemoveParkedOrderField)
  FAKE_REQUEST(ReqRemoveParkedOrderAction, CThostFtdcRemoveParkedOrderActionField)
  FAKE_REQUEST(ReqQryOrder, CThostFtdcQryOrderField)
  FAKE_REQUEST(ReqQryTrade, CThostFtdcQryTradeField)
  FAKE_REQUEST(ReqQryInvestorPosition, CThostFtdcQryInvestorPositionField)
  FAKE_REQUEST(ReqQryTradingAccount, CThostFtdcQryTradingAccountField)
  FAKE_REQUEST(ReqQryInvestor, CThostFtdcQryInvestorField)
  FAKE_REQUEST(ReqQryTradingCode, CThostFtdcQryTradingCodeField)
  FAKE_REQUEST(ReqQryInstrumentMarginRate, CThostFtdcQryInstrumentMarginRateField)
  FAKE_REQUEST(ReqQryInstrumentCommissionRate, CThostFtdcQryInstrumentCommissionRateField)
  FAKE_REQUEST(ReqQryExchange, CThostFtdcQryExchangeField)
  FAKE_REQUEST(ReqQryInstrument, CThostFtdcQryInstrumentField)
  FAKE_REQUEST(ReqQryDepthMarketData, CThostFtdcQryDepthMarketDataField)
  FAKE_REQUEST(ReqQrySettlementInfo, CThostFtdcQrySettlementInfoField)
  FAKE_REQUEST(ReqQryTransferBank, CThostFtdcQryTransferBankField)
  FAKE_REQUEST(ReqQryInvestorPositionDetail, CThostFtdcQryInvestorPositionDetailField)
  FAKE_REQUEST(ReqQryNotice, CThostFtdcQryNoticeField)
  FAKE_REQUEST(ReqQrySettlementInfoConfirm, CThostFtdcQrySettlementInfoConfirmField)
  FAKE_REQUEST(ReqQryInvestorPositionCombineDetail, CThostFtdcQryInvestorPositionCombineDetailField)
  FAKE_REQUEST(ReqQryCFMMCTradingAccountKey, CThostFtdcQryCFMMCTradingAccountKeyField)
  FAKE_REQUEST(ReqQryTransferSerial, CThostFtdcQryTransferSerialField)
  FAKE_REQUEST(ReqQryContractBank, CThostFtdcQryContractBankField)
  FAKE_REQUEST(ReqQryParkedOrder, CThostFtdcQryParkedOrderField)
  FAKE_REQUEST(ReqQryParkedOrderAction, CThostFtdcQryParkedOrderActionField)
  FAKE_REQUEST(ReqQryTradingNotice, CThostFtdcQryTradingNoticeField)
  FAKE_REQUEST(ReqQryBrokerTradingParams, CThostFtdcQryBrokerTradingParamsField)
  FAKE_REQUEST(ReqQryBrokerTradingAlgos, CThostFtdcQryBrokerTradingAlgosField)
  FAKE_REQUEST(ReqFromBankToFutureByFuture, CThostFtdcReqTransferField)
  FAKE_REQUEST(ReqFromFutureToBankByFuture, CThostFtdcReqTransferField)
  FAKE_REQUEST(ReqQueryBankAccountMoneyByFuture, CThostFtdcReqQueryAccountField)
  FAKE_REQUEST(ReqQryAccountregister, CThostFtdcQryAccountregisterField)
#undef FAKE_REQUEST

 private:
  explicit FakeTraderApi(std::string flow_path) : flow_path_(std::move(flow_path)) {}

  static std::mutex& hook_mutex() {
    // Allocated once and never destroyed, so a thread still making requests while the process
    // exits does not meet a destroyed mutex. The hook below is kept the same way.
    static auto* m = new std::mutex;
    return *m;
  }
  static Hook& hook_storage() {
    static auto* hook = new Hook;
    return *hook;
  }

  ApiCall Note(const char* method, int rid, const void* body, size_t size) {
    ApiCall call{method, rid, {}};
    // Calls without a record keep an empty body, from which As() gives a zeroed record.
    if (body)
      call.body.assign(static_cast<const char*>(body), static_cast<const char*>(body) + size);
    // Passed as a copy, not moved, because the same call is returned and handed on to the hook.
    Record(call);
    return call;
  }

  int Request(const char* method, int rid, const void* body, size_t size) {
    if (released_) ++calls_after_release();
    ApiCall call = Note(method, rid, body, size);
    Hook hook;
    {
      std::lock_guard<std::mutex> lock(hook_mutex());
      // Copied under the lock and run outside it, so a hook may call SetHook, or trigger another
      // request on this thread, without locking the same mutex twice.
      hook = hook_storage();
    }
    // The call is already in the list when the hook runs, and an answer given by the hook reaches
    // the spi before the request returns to its caller.
    if (hook) hook(*this, call);
    if (released_) ++calls_after_release();  // released while the call was inside
    // Read after the hook, so a hook can call set_result to choose what this very request returns.
    return result_.load();
  }

  std::string flow_path_;
  std::atomic<CThostFtdcTraderSpi*> spi_{nullptr};
  std::atomic<bool> released_{false};
  std::atomic<int> result_{0};
};

}  // namespace adapter_test

// A fake KingstarAPI trader API: records each request (its name, id and vendor record)
// and lets a test call the registered vendor spi directly.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "api/kingstar/ks_trader_api.h"

namespace ksb2c_test {

// Stands in for the vendor's trader API so that a test can see what was asked of it and play the
// vendor's side by hand. Each request method passes its own name, the caller's record and the
// request id to one private template, which stores a byte copy and returns a preset result. No
// method here ever calls back: the test takes the registered spi and invokes its callbacks itself,
// so the spi must be registered first. There is no locking, so a test that drives requests from
// another thread has to make sure they are finished before it reads the stored data.
class FakeKsTraderApi final : public KingstarAPI::CThostFtdcTraderApi {
 public:
  // One call as it arrived. The length of record is the size of the vendor struct that was passed,
  // which last uses as a check on the type it is asked for.
  struct Request {
    std::string name;
    int request_id = 0;
    std::vector<char> record;  // the vendor record as sent
  };

  // Set by Release, which does not delete: the test owns the fake.
  bool released = false;
  // Front addresses in the order they were registered. Each is copied into a string, so the
  // caller's char buffer may be reused or freed after the call.
  std::vector<std::string> fronts;
  // Requests of all kinds in one list, in call order. Nothing in the class clears it, so a test
  // that counts calls after some step should note the size beforehand or clear the list itself.
  std::vector<Request> requests;
  // Not owned, and null until RegisterSpi is called. A later registration replaces the earlier
  // one, and passing null takes it away again.
  KingstarAPI::CThostFtdcTraderSpi* spi = nullptr;
  // Set it before the call that should see it. It does not stop the recording: with answer = -1 a
  // request returns -1 and still appears in requests.
  int answer = 0;  // what every request returns

  // Reads back the newest record sent under a method name. Rec should be the vendor struct which
  // that method takes and must be trivially copyable, since its bytes are copied straight in. The
  // request id is not part of the result; it is found in the matching entry of requests.
  template <class Rec>
  Rec last(const char* name) const {
    // Zeroed so that a name never called, or called with a record of another size, gives an
    // all-zero struct. A test that expects zeros should therefore also check that the request was
    // made.
    Rec rec{};
    // The loop runs to the end without a break, so a later match overwrites an earlier one: after
    // two ReqOrderInsert calls with volumes 1 and 3, the result holds 3.
    for (const Request& r : requests)
      if (r.name == name && r.record.size() == sizeof(Rec))
        std::memcpy(&rec, r.record.data(), sizeof(Rec));
    return rec;
  }

  void Release() override { released = true; }
  // Starts no connection and reports none. A test that needs the connected event raises it through
  // spi.
  void Init() override {}
  // Returns at once, so a caller that waits here for the API to end is not blocked.
  int Join() override { return 0; }
  // A fixed day, which keeps results independent of the date of the run. The literal has static
  // storage, so the pointer stays valid after Release.
  const char* GetTradingDay() override { return "20260105"; }
  void RegisterFront(char* front_address) override { fronts.emplace_back(front_address); }
  void RegisterSpi(KingstarAPI::CThostFtdcTraderSpi* s) override { spi = s; }
  // The resume type is dropped without a trace, here and for the public topic, so a test cannot
  // check which one was chosen.
  void SubscribePrivateTopic(THOST_TE_RESUME_TYPE) override {}
  void SubscribePublicTopic(THOST_TE_RESUME_TYPE) override {}

  int ReqAuthenticate(KingstarAPI::CThostFtdcReqAuthenticateField* field, int request_id) override {
    return Record("ReqAuthenticate", field, request_id);
  }
  int ReqUserLogin(KingstarAPI::CThostFtdcReqUserLoginField* field, int request_id) override {
    return Record("ReqUserLogin", field, request_id);
  }
  int ReqUserLogout(KingstarAPI::CThostFtdcUserLogoutField* field, int request_id) override {
    return Record("ReqUserLogout", field, request_id);
  }
  int ReqUserPasswordUpdate(KingstarAPI::CThostFtdcUserPasswordUpdateField* field,
                            int request_id) override {
    return Record("ReqUserPasswordUpdate", field, request_id);
  }
  int ReqTradingAccountPasswordUpdate(
      KingstarAPI::CThostFtdcTradingAccountPasswordUpdateField* field, int request_id) override {
    return Record("ReqTradingAccountPasswordUpdate", field, request_id);
  }
  // The template deduces the struct from the pointer, so this call is read back with
  // last<KingstarAPI::CThostFtdcInputOrderField>("ReqOrderInsert").
  int ReqOrderInsert(KingstarAPI::CThostFtdcInputOrderField* field, int request_id) override {
    return Record("ReqOrderInsert", field, request_id);
  }
  int ReqParkedOrderInsert(KingstarAPI::CThostFtdcParkedOrderField* field,
                           int request_id) override {
    return Record("ReqParkedOrderInsert", field, request_id);
  }
  int ReqParkedOrderAction(KingstarAPI::CThostFtdcParkedOrderActionField* field,
                           int request_id) override {
    return Record("ReqParkedOrderAction", field, request_id);
  }
  int ReqOrderAction(KingstarAPI::CThostFtdcInputOrderActionField* field, int request_id) override {
    return Record("ReqOrderAction", field, request_id);
  }
  int ReqQueryMaxOrderVolume(KingstarAPI::CThostFtdcQueryMaxOrderVolumeField* field,
                             int request_id) override {
    return Record("ReqQueryMaxOrderVolume", field, request_id);
  }
  int ReqSettlementInfoConfirm(KingstarAPI::CThostFtdcSettlementInfoConfirmField* field,
                               int request_id) override {
    return Record("ReqSettlementInfoConfirm", field, request_id);
  }
  int ReqRemoveParkedOrder(KingstarAPI::CThostFtdcRemoveParkedOrderField* field,
                           int request_id) override {
    return Record("ReqRemoveParkedOrder", field, request_id);
  }
  int ReqRemoveParkedOrderAction(KingstarAPI::CThostFtdcRemoveParkedOrderActionField* field,
                                 int request_id) override {
    return Record("ReqRemoveParkedOrderAction", field, request_id);
  }
  // A query produces no rows. To answer it, the test calls the spi's response callback with the
  // request id stored here.
  int ReqQryOrder(KingstarAPI::CThostFtdcQryOrderField* field, int request_id) override {
    return Record("ReqQryOrder", field, request_id);
  }
  int ReqQryTrade(KingstarAPI::CThostFtdcQryTradeField* field, int request_id) override {
    return Record("ReqQryTrade", field, request_id);
  }
  int ReqQryInvestorPosition(KingstarAPI::CThostFtdcQryInvestorPositionField* field,
                             int request_id) override {
    return Record("ReqQryInvestorPosition", field, request_id);
  }
  int ReqQryTradingAccount(KingstarAPI::CThostFtdcQryTradingAccountField* field,
                           int request_id) override {
    return Record("ReqQryTradingAccount", field, request_id);
  }
  int ReqQryInvestor(KingstarAPI::CThostFtdcQryInvestorField* field, int request_id) override {
    return Record("ReqQryInvestor", field, request_id);
  }
  int ReqQryTradingCode(KingstarAPI::CThostFtdcQryTradingCodeField* field,
                        int request_id) override {
    return Record("ReqQryTradingCode", field, request_id);
  }
  int ReqQryInstrumentMarginRate(KingstarAPI::CThostFtdcQryInstrumentMarginRateField* field,
                                 int request_id) override {
    return Record("ReqQryInstrumentMarginRate", field, request_id);
  }
  int ReqQryInstrumentCommissionRate(KingstarAPI::CThostFtdcQryInstrumentCommissionRateField* field,
                                     int request_id) override {
    return Record("ReqQryInstrumentCommissionRate", field, request_id);
  }
  int ReqQryExchange(KingstarAPI::CThostFtdcQryExchangeField* field, int request_id) override {
    return Record("ReqQryExchange", field, request_id);
  }
  int ReqQryInstrument(KingstarAPI::CThostFtdcQryInstrumentField* field, int request_id) override {
    return Record("ReqQryInstrument", field, request_id);
  }
  int ReqQryDepthMarketData(KingstarAPI::CThostFtdcQryDepthMarketDataField* field,
                            int request_id) override {
    return Record("ReqQryDepthMarketData", field, request_id);
  }
  int ReqQrySettlementInfo(KingstarAPI::CThostFtdcQrySettlementInfoField* field,
                           int request_id) override {
    return Record("ReqQrySettlementInfo", field, request_id);
  }
  int ReqQryTransferBank(KingstarAPI::CThostFtdcQryTransferBankField* field,
                         int request_id) override {
    return Record("ReqQryTransferBank", field, request_id);
  }
  // Names are compared whole, so this entry is never taken for a ReqQryInvestorPosition, although
  // that name is its beginning.
  int ReqQryInvestorPositionDetail(KingstarAPI::CThostFtdcQryInvestorPositionDetailField* field,
                                   int request_id) override {
    return Record("ReqQryInvestorPositionDetail", field, request_id);
  }
  int ReqQryNotice(KingstarAPI::CThostFtdcQryNoticeField* field, int request_id) override {
    return Record("ReqQryNotice", field, request_id);
  }
  int ReqQrySettlementInfoConfirm(KingstarAPI::CThostFtdcQrySettlementInfoConfirmField* field,
                                  int request_id) override {
    return Record("ReqQrySettlementInfoConfirm", field, request_id);
  }
  int ReqQryInvestorPositionCombineDetail(
      KingstarAPI::CThostFtdcQryInvestorPositionCombineDetailField* field,
      int request_id) override {
    return Record("ReqQryInvestorPositionCombineDetail", field, request_id);
  }
  int ReqQryCFMMCTradingAccountKey(KingstarAPI::CThostFtdcQryCFMMCTradingAccountKeyField* field,
                                   int request_id) override {
    return Record("ReqQryCFMMCTradingAccountKey", field, request_id);
  }
  int ReqQryTransferSerial(KingstarAPI::CThostFtdcQryTransferSerialField* field,
                           int request_id) override {
    return Record("ReqQryTransferSerial", field, request_id);
  }
  int ReqQryContractBank(KingstarAPI::CThostFtdcQryContractBankField* field,
                         int request_id) override {
    return Record("ReqQryContractBank", field, request_id);
  }
  int ReqQryParkedOrder(KingstarAPI::CThostFtdcQryParkedOrderField* field,
                        int request_id) override {
    return Record("ReqQryParkedOrder", field, request_id);
  }
  int ReqQryParkedOrderAction(KingstarAPI::CThostFtdcQryParkedOrderActionField* field,
                              int request_id) override {
    return Record("ReqQryParkedOrderAction", field, request_id);
  }
  int ReqQryTradingNotice(KingstarAPI::CThostFtdcQryTradingNoticeField* field,
                          int request_id) override {
    return Record("ReqQryTradingNotice", field, request_id);
  }
  int ReqQryBrokerTradingParams(KingstarAPI::CThostFtdcQryBrokerTradingParamsField* field,
                                int request_id) override {
    return Record("ReqQryBrokerTradingParams", field, request_id);
  }
  int ReqQryBrokerTradingAlgos(KingstarAPI::CThostFtdcQryBrokerTradingAlgosField* field,
                               int request_id) override {
    return Record("ReqQryBrokerTradingAlgos", field, request_id);
  }
  // Both transfer directions send the same struct, so only the recorded name tells a deposit from
  // a withdrawal.
  int ReqFromBankToFutureByFuture(KingstarAPI::CThostFtdcReqTransferField* field,
                                  int request_id) override {
    return Record("ReqFromBankToFutureByFuture", field, request_id);
  }
  int ReqFromFutureToBankByFuture(KingstarAPI::CThostFtdcReqTransferField* field,
                                  int request_id) override {
    return Record("ReqFromFutureToBankByFuture", field, request_id);
  }
  int ReqQueryBankAccountMoneyByFuture(KingstarAPI::CThostFtdcReqQueryAccountField* field,
                                       int request_id) override {
    return Record("ReqQueryBankAccountMoneyByFuture", field, request_id);
  }
  int ReqQryAccountregister(KingstarAPI::CThostFtdcQryAccountregisterField* field,
                            int request_id) override {
    return Record("ReqQryAccountregister", field, request_id);
  }

 private:
  // The name has to be spelled exactly as tests pass it to last, because a mismatch gives a zeroed
  // record and not an error. The field must not be null: sizeof(Rec) bytes are read from it.
  template <class Rec>
  int Record(const char* name, Rec* field, int request_id) {
    Request r{name, request_id, {}};
    // Copies the bytes now, because the caller's struct may be a local that is gone or changed by
    // the time the test looks.
    r.record.assign(reinterpret_cast<const char*>(field),
                    reinterpret_cast<const char*>(field) + sizeof(Rec));
    // Growing the vector can move its elements, so a test should not keep a reference to an entry
    // across further requests.
    requests.push_back(std::move(r));
    return answer;
  }
};

}  // namespace ksb2c_test

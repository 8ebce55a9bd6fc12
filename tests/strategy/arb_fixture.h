// Built-in strategies on the fake gateway: a StrategyHost (not started: records are
// handed to the strategies directly, on the test's thread) with ArbStrategies, the
// account 000201 logged in, and builders of parameter blocks, quotes and returns.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/text_helpers.h"
#include "gateway/type_codes.h"
#include "strategy/arb_param.h"
#include "strategy/arb_strategies.h"
#include "strategy/strategy_host.h"
#include "tests/copytrade/fake_gateway.h"
#include "tests/strategy/arb_blocks.h"
#include "tests/strategy/strategy_fixture.h"

namespace arb_test {

using copytrade_test::FakeGateway;

// Drives the built-in strategies without the host's threads and records what they answer and
// order. Logins, instruments and control requests go in through the host, while quotes and order
// returns go straight to the strategies. Answers come back through a static callback into a shared
// list under a lock, and orders are read from the fake gateway. A typical test defines
// instruments, starts a block, sends quotes, then takes an order from Orders and passes it to
// Return or Fill.
constexpr const char* kAccount = "000201";

inline std::mutex& AnswersLock() {
  // Allocated once and not deleted, so a callback that runs during process exit still finds a live
  // mutex.
  static std::mutex* m = new std::mutex;
  return *m;
}
inline std::vector<st_cpack>& AnswerList() {
  static std::vector<st_cpack>* v = new std::vector<st_cpack>;
  return *v;
}
inline void CV_STDCALL Collect(st_cpack* r) {
  std::lock_guard<std::mutex> lock(AnswersLock());
  // Copies the record, since the pointer need not stay valid after the callback returns.
  AnswerList().push_back(*r);
}
inline void CV_STDCALL Ignore(st_cpack*) {}

class ArbTest : public strategy_test::StrategyFolderTest {
 protected:
  void SetUp() override {
    StrategyFolderTest::SetUp();
    FakeGateway::Reset();
    {
      // The list is static and outlives each fixture, so answers of an earlier test are removed
      // here.
      std::lock_guard<std::mutex> lock(AnswersLock());
      AnswerList().clear();
    }
    HostLink link;
    link.gateway = FakeGateway::Link();
    host_ = std::make_unique<StrategyHost>(link, &Ignore, &Ignore);
    auto arb = std::make_unique<ArbStrategies>(host_.get());
    // Take the raw pointer before the move below; afterwards arb is empty and the host owns the
    // object.
    arb_ = arb.get();
    host_->SetBuiltins(std::move(arb));
    host_->RegisterController(&Collect);
    // Comes last, because the login travels through the host to strategies that must already be
    // installed.
    LogIn(kAccount);
  }

  template <class T>
  st_cpack Record(uint32_t rt, const T& body, const char* account = kAccount, int error = 0) {
    st_cpack r;
    clear_cpack(r);
    r.rt = rt;
    r.rec_count = 1;
    r.error_id = error;
    copy_field(r.account, account);
    put_body(r, body);
    return r;
  }
  void LogIn(const char* account) {
    CThostFtdcRspUserLoginField login{};
    copy_field(login.BrokerID, "9999");
    copy_field(login.UserID, account);
    login.SessionID = 8;
    st_cpack r = Record(TID_ReqUserLogin, login, account);
    host_->OnResponse(&r);
  }
  void Instrument(const char* id, double tick) {
    CThostFtdcInstrumentField i{};
    copy_field(i.InstrumentID, id);
    copy_field(i.ExchangeID, "SHFE");
    i.PriceTick = tick;
    i.VolumeMultiple = 10;
    st_cpack r = Record(TID_ReqQryInstrument, i);
    host_->OnResponse(&r);
  }
  // Sends a control record with the block; returns the answers it brought.
  std::vector<st_cpack> Control(uint32_t rt, const ArbParam& block) {
    // The list only grows during a test, so the answers to this request are those past the old
    // size: with 3 before and 5 after, the last 2 are returned. An answer that came after Request
    // returned would be missed.
    std::vector<st_cpack> before = Answers();
    st_cpack r;
    clear_cpack(r);
    r.rt = rt;
    r.rid = 77;
    put_body(r, block);
    host_->Request(&r);
    std::vector<st_cpack> after = Answers();
    return std::vector<st_cpack>(after.begin() + static_cast<long>(before.size()), after.end());
  }
  // Success means a TID_StgStart record among the answers; other answers alone count as a failed
  // start.
  bool Start(const ArbParam& block) {
    for (const st_cpack& a : Control(TID_StgStart, block))
      if (a.rt == TID_StgStart) return true;
    return false;
  }
  void Quote(const char* id, double last, double bid, double ask, double upper = 0,
             double lower = 0, int volume = 1) {
    CThostFtdcDepthMarketDataField q{};
    copy_field(q.InstrumentID, id);
    q.LastPrice = last;
    q.BidPrice1 = bid;
    q.AskPrice1 = ask;
    q.UpperLimitPrice = upper;
    q.LowerLimitPrice = lower;
    q.Volume = volume;
    // The account is empty because a quote belongs to no trading account.
    st_cpack r = Record(TID_OnRtnDepthMarketData, q, "");
    arb_->OnRecord(r);
  }
  // A quote whose book is one tick around last.
  void Last(const char* id, double last) { Quote(id, last, last - 1, last + 1); }

  // Returns a copy made under the lock, so callers can loop over it while new answers arrive.
  static std::vector<st_cpack> Answers() {
    std::lock_guard<std::mutex> lock(AnswersLock());
    return AnswerList();
  }
  std::vector<st_cpack> Statuses() const {
    std::vector<st_cpack> out;
    for (const st_cpack& a : Answers())
      if (a.rt == TID_StgStatus) out.push_back(a);
    return out;
  }
  static std::vector<CThostFtdcInputOrderField> Orders() {
    std::vector<CThostFtdcInputOrderField> out;
    for (const st_cpack& r : FakeGateway::SentOfType(TID_ReqOrderInsert)) {
      CThostFtdcInputOrderField o;
      get_body(r, &o);
      out.push_back(o);
    }
    return out;
  }
  // The broker's return for a sent order: status, traded volume, a broker sequence.
  void Return(const CThostFtdcInputOrderField& sent, char status, int traded,
              const char* account = kAccount) {
    CThostFtdcOrderField o{};
    // Copies the whole array, so both InstrumentID fields must have the same size.
    std::memcpy(o.InstrumentID, sent.InstrumentID, sizeof o.InstrumentID);
    copy_field(o.ExchangeID, "SHFE");
    copy_field(o.OrderSysID, "  99");
    char ref[16];
    // The reference and the sequence below both come from the last five digits of the request id:
    // 1200045 gives reference "45" and sequence 1045. Repeated returns for one order therefore
    // keep the same identity.
    std::snprintf(ref, sizeof ref, "%d", sent.RequestID % 100000);
    copy_field(o.OrderRef, ref);
    o.RequestID = sent.RequestID;
    o.Direction = sent.Direction;
    o.CombOffsetFlag[0] = sent.CombOffsetFlag[0];
    o.LimitPrice = sent.LimitPrice;
    o.VolumeTotalOriginal = sent.VolumeTotalOriginal;
    o.VolumeTraded = traded;
    o.OrderStatus = status;
    o.BrokerOrderSeq = 1000 + sent.RequestID % 100000;
    o.FrontID = 1;
    // The same session number that LogIn gives the account.
    o.SessionID = 8;
    st_cpack r = Record(TID_OnRtnOrder, o, account);
    arb_->OnRecord(r);
  }
  // Status '0' means fully traded, so the traded volume is the whole original volume. Only an
  // order return is sent, no separate trade record.
  void Fill(const CThostFtdcInputOrderField& sent) { Return(sent, '0', sent.VolumeTotalOriginal); }

  std::unique_ptr<StrategyHost> host_;
  // Owned by host_ and valid only while host_ lives.
  ArbStrategies* arb_ = nullptr;
};

}  // namespace arb_test

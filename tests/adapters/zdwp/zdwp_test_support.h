// The ZhiDa adapter's unit tests: a fake trade library that records the messages it is
// handed, messages built from tables of tags, and a fixture with logged-in reporters
// whose instruments and currency accounts are known.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/zdwp/zd_tables.h"
#include "adapters/zdwp/zdwp_adapter.h"
#include "adapters/zdwp/zdwp_reporter.h"
#include "api/zhida/shzd_trade_lib.h"
#include "gateway/type_codes.h"
#include "tests/adapters/adapter_test_support.h"

namespace zdwp_test {

using adapter_test::ResponseLog;
using Tags = std::map<int, std::string>;

inline CShZdMessage message(const char* type, const Tags& tags) {
  CShZdMessage m;
  m.SetMsgType(type);
  for (const auto& [tag, value] : tags) m.SetTag(tag, value.c_str());
  return m;
}

struct Sent {
  bool market;
  CShZdMessage message;
  std::string type() const { return message.GetMesgType(); }
  std::string operator[](int tag) const { return message.GetString(tag); }
};

class FakeLibrary : public IShZdTradeLib {
 public:
  void Release() override { released = true; }
  int Init() override { return 0; }
  int ConnectTrade(const char* h, int p) override {
    host = h;
    port = p;
    return trade_result;
  }
  int ConnectMarket(const char* h, int p) override {
    market_host = h;
    market_port = p;
    return market_result;
  }
  int SendTradeMessage(const CShZdMessage* m) override {
    sent.push_back({false, *m});
    return 0;
  }
  int SendMarketMessage(const CShZdMessage* m) override {
    sent.push_back({true, *m});
    return 0;
  }
  void RegisterOutLib(IShZdTradeOutLib* o) override { out = o; }

  std::vector<Sent> OfType(const std::string& type) const {
    std::vector<Sent> found;
    for (const Sent& s : sent)
      if (s.type() == type) found.push_back(s);
    return found;
  }

  int trade_result = 0;
  int market_result = 0;
  std::string host;
  int port = 0;
  std::string market_host;
  int market_port = 0;
  bool released = false;
  IShZdTradeOutLib* out = nullptr;
  std::vector<Sent> sent;
};

// Every library object made since the case began (kept for inspection after the reporter
// released it; the next case's SetUp deletes them).
inline std::vector<FakeLibrary*>& libraries() {
  static auto* made = new std::vector<FakeLibrary*>;
  return *made;
}
inline int& next_trade_result() {
  static int result = 0;
  return result;
}
inline IShZdTradeLib* make_library() {
  auto* lib = new FakeLibrary;
  lib->trade_result = next_trade_result();
  libraries().push_back(lib);
  return lib;
}

template <class T>
T body_of(const st_cpack& pack) {
  T out{};
  get_body(pack, &out);
  return out;
}

class ZdwpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each case counts what it posted from an empty log and empty queues, and meets none
    // of the instruments, currency accounts, orders and positions of earlier cases in the
    // library-wide tables.
    adapter_test::reset_skeleton_state();
    zd::clear_tables();
    next_trade_result() = 0;
    static const AdapterTraits traits = [] {
      zdwp_install(make_library);
      return zdwp_traits();
    }();
    skeleton::install_traits(&traits);
    skeleton::RegOnResponse(&ResponseLog::callback_a);
    zdwp_set_exchange_list("HKEX");
    // No reporter of an earlier case is left to use its library objects: the fixture's
    // own went with it, the registry's were destroyed above.
    for (FakeLibrary* library : libraries()) delete library;
    libraries().clear();
  }

  // Hands one trade message (slot 0) or quote (slot 1) to the reporter.
  static void Feed(CZDWPReporter* r, const char* type, const Tags& tags, bool quote = false) {
    const CShZdMessage m = message(type, tags);
    if (quote)
      r->OnReceiveMarketInfo(&m);
    else
      r->OnReceiveTradeInfo(&m);
  }

  // A reporter of account, connected (its library object made).
  CZDWPReporter* Connected(const char* account = "8001") {
    reporters_.push_back(std::make_unique<CZDWPReporter>(make_library, account));
    CZDWPReporter* r = reporters_.back().get();
    st_cpack connect = adapter_test::make_request(TID_Connect, account, 10);
    copy_field(connect.body.vsvarstr0, "127.0.0.1:9000");
    r->DoRequest(&connect);
    return r;
  }
  // Opens the quote session of r's library object.
  static void ConnectQuotes(CZDWPReporter* r, uint32_t rid = 12) {
    st_cpack md = adapter_test::make_request(TID_MdConnect, "8001", rid);
    copy_field(md.body.vsvarstr0, "127.0.0.1:9001");
    r->DoRequest(&md);
  }
  FakeLibrary* LibraryOf(size_t index) { return libraries().at(index); }
  FakeLibrary* LastLibrary() { return libraries().back(); }

  // Connected and logged in with currency account <account>HKD as the default.
  CZDWPReporter* LoggedIn(const char* account = "8001") {
    CZDWPReporter* r = Connected(account);
    Login(r, account);
    Feed(r, "A1", {{12, account}, {11, std::string(account) + "HKD"}, {404, "00000"}});
    return r;
  }
  void Login(CZDWPReporter* r, const char* account, uint32_t rid = 20) {
    st_cpack login = adapter_test::make_request(TID_ReqUserLogin, account, rid);
    CThostFtdcReqUserLoginField body{};
    copy_field(body.UserID, account);
    copy_field(body.Password, "secret");
    put_body(login, body);
    r->DoRequest(&login);
  }
  static void Instrument(CZDWPReporter* r, const std::string& id, const std::string& exchange,
                         const std::string& tick, const std::string& currency) {
    Feed(r, "HY", {{227, id}, {306, exchange}, {332, id}, {337, tick}, {200, currency}});
  }
  static void Account(CZDWPReporter* r, const std::string& account, const std::string& currency,
                      const std::string& available) {
    Feed(r, "AC1",
         {{12, account},
          {11, account + currency},
          {200, currency},
          {201, available},
          {204, "100"},
          {207, "1"},
          {214, "5"},
          {404, "00000"}});
  }
  // A logged-in reporter that knows HSI1612 and MHI1612 (HKEX, HKD) and holds HKD.
  CZDWPReporter* Trading(const char* account = "8001") {
    CZDWPReporter* r = LoggedIn(account);
    Instrument(r, "HSI1612", "HKEX", "1", "HKD");
    Instrument(r, "MHI1612", "HKEX", "1", "HKD");
    Account(r, account, "HKD", "500000");
    return r;
  }

  static st_cpack Order(const char* account, const char* instrument, double price, int volume,
                        uint32_t rid, char direction = '0') {
    st_cpack pack = adapter_test::make_request(TID_ReqOrderInsert, account, rid);
    CThostFtdcInputOrderField o{};
    copy_field(o.InvestorID, account);
    copy_field(o.InstrumentID, instrument);
    o.Direction = direction;
    o.CombOffsetFlag[0] = '0';
    o.LimitPrice = price;
    o.VolumeTotalOriginal = volume;
    put_body(pack, o);
    return pack;
  }

  static std::vector<st_cpack> Posted(uint32_t rt) { return ResponseLog::instance().OfType(rt); }
  static std::vector<uint32_t> Types() { return ResponseLog::instance().Types(); }
  // The types posted after the first `from`.
  static std::vector<uint32_t> TypesSince(size_t from) {
    const std::vector<uint32_t> all = Types();
    return std::vector<uint32_t>(all.begin() + static_cast<long>(std::min(from, all.size())),
                                 all.end());
  }

  std::vector<std::unique_ptr<CZDWPReporter>> reporters_;
};

}  // namespace zdwp_test

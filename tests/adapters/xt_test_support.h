// The fixture of the XT reporter tests: a program folder, the XT traits over the fake
// API, a recorder of delivered responses, request and record builders.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/field_text.h"
#include "adapters/xt/xt_adapter.h"
#include "adapters/xt/xt_exchanges.h"
#include "adapters/xt/xt_reporter.h"
#include "common/gbk.h"
#include "common/text_helpers.h"
#include "tests/adapters/adapter_test_support.h"
#include "tests/adapters/fake_xt_api.h"
#include "tests/support/program_folder.h"

namespace adapter_test {

// Puts the adapter skeleton into a known state before each test, with the fake API in place of XT,
// and stops it afterwards. A test passes built requests to a reporter's DoRequest and calls the
// reporter's callbacks itself with built records. Delivered records are read with Mark and Since,
// waiting queries with Queued. The traits live at namespace scope because the skeleton is given
// their address.
inline AdapterTraits g_xt_traits;

class XtReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CORVANE_TIME_DIVISOR", "20", 1);
    folder_.enter();
    xt_install(&FakeXtApi::Create, nullptr);
    g_xt_traits = xt_traits();
    skeleton::install_traits(&g_xt_traits);
    skeleton::RegOnResponse(ResponseLog::callback_a);
    skeleton::set_open_limits({});
    // The table outlives a test, so exchanges an earlier case taught with Learn would otherwise
    // still be in it.
    xt_exchanges().Clear();
    skeleton::md_queue().Clear();  // a quote subscription an earlier case's order left
  }
  // Runs after the test body, so a reporter held in a local of the test is already destroyed when
  // the skeleton stops.
  void TearDown() override { skeleton::stop_tradeapi(); }

  // A reporter that sent its connect and login (the fake answered nothing).
  std::unique_ptr<CXTReporter> Connected(const char* account = "8001") {
    auto reporter = std::make_unique<CXTReporter>(&FakeXtApi::Create, account);
    st_cpack connect = make_request(TID_Connect, account, 1);
    copy_field(connect.body.vsvarstr0, "127.0.0.1:41205");
    reporter->DoRequest(&connect);
    st_cpack login = Login(account);
    reporter->DoRequest(&login);
    return reporter;
  }
  // A reporter whose login XT accepted.
  std::unique_ptr<CXTReporter> LoggedIn(const char* account = "8001") {
    auto reporter = Connected(account);
    // The fake does not answer the login, so the callback is called here; 2 is the rid Login puts
    // in its request.
    reporter->onUserLogin(account, "", 2, xti::XtError{});
    // Drops whatever the login queued, so Queued later shows only queries the test itself caused.
    skeleton::query_queue().Clear();
    return reporter;
  }
  static st_cpack Login(const char* account, const char* password = "secret-pw") {
    st_cpack pack = make_request(TID_ReqUserLogin, account, 2);
    CThostFtdcReqUserLoginField login{};
    copy_field(login.BrokerID, "9999");
    copy_field(login.UserID, account);
    copy_field(login.Password, password);
    put_body(pack, login);
    return pack;
  }
  // A 600009 record: a buy-open limit order of one lot unless changed.
  static st_cpack Order(const char* instrument, char direction = '0', char offset = '0',
                        double price = 70000, int volume = 1, uint32_t rid = 50) {
    st_cpack pack = make_request(TID_ReqOrderInsert, "8001", rid);
    CThostFtdcInputOrderField order{};
    copy_field(order.InvestorID, "8001");
    copy_field(order.InstrumentID, instrument);
    order.Direction = direction;
    // Only the first character of each flag array is set; the zero after it ends the text. Offset
    // '0' opens and '1' closes.
    order.CombOffsetFlag[0] = offset;
    order.CombHedgeFlag[0] = '1';
    order.OrderPriceType = '2';
    order.LimitPrice = price;
    order.VolumeTotalOriginal = volume;
    put_body(pack, order);
    return pack;
  }
  static xti::COrderDetail OrderDetail(int order_id, const char* sys_id, char status,
                                       const char* instrument = "cu1105",
                                       const char* exchange = "SHFE") {
    xti::COrderDetail d;
    copy_field(d.account_id, "8001");
    copy_field(d.instrument, instrument);
    copy_field(d.exchange, exchange);
    copy_field(d.order_sys_id, sys_id);
    d.order_id = order_id;
    d.volume_total_original = 2;
    d.status = status;
    return d;
  }
  static xti::CPositionStatics Position(const char* instrument, char direction, bool today,
                                        int volume) {
    xti::CPositionStatics p;
    copy_field(p.account_id, "8001");
    copy_field(p.instrument, instrument);
    copy_field(p.exchange, "SHFE");
    p.direction = direction;
    p.is_today = today;
    p.volume = volume;
    // Cost follows volume: 3 lots give 210000, and 0 lots give 0.
    p.position_cost = 70000.0 * volume;
    return p;
  }
  static xti::XtError Error(int id, const char* utf8) {
    xti::XtError e;
    e.id = id;
    put_gbk(e.msg, utf8);
    return e;
  }

  // Records delivered since mark, optionally of one type.
  static size_t Mark() { return ResponseLog::instance().Of('a').size(); }
  // Copies the log first, so records arriving during the loop are left out. A mark at the end of
  // the log gives an empty result.
  static std::vector<st_cpack> Since(size_t mark, uint32_t rt = 0) {
    std::vector<st_cpack> out;
    auto all = ResponseLog::instance().Of('a');
    for (size_t i = mark; i < all.size(); ++i)
      if (rt == 0 || +all[i].pack.rt == rt) out.push_back(all[i].pack);
    return out;
  }
  // Pops as it reads, so a second call returns only what was queued in between.
  static std::vector<st_cpack> Queued() {
    std::vector<st_cpack> out;
    st_cpack pack;
    while (skeleton::query_queue().Pop(&pack)) out.push_back(pack);
    return out;
  }
  static std::string Message(const st_cpack& pack) {
    return gbk_to_utf8(ctp_text::field_text(pack.body.vsmess));
  }
  // The caller must name the record type the pack carries; nothing here checks T against rt.
  template <class T>
  static T Body(const st_cpack& pack) {
    T body{};
    get_body(pack, &body);
    return body;
  }
  static FakeXtApi* Api() { return FakeXtApi::Last(); }

  // Destroyed after TearDown, so the folder object still exists while the skeleton stops.
  corvane::test::ProgramFolder folder_;
};

}  // namespace adapter_test

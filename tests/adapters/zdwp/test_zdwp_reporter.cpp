// CZDWPReporter over a fake ZhiDa library: requests become tag/value messages, the
// library's messages become records, and the library-wide tables keep orders, fills,
// positions, instruments and currency accounts.
#include <gtest/gtest.h>

#include "adapters/zdwp/zd_tables.h"
#include "adapters/zdwp/zd_text.h"
#include "common/gbk.h"
#include "tests/adapters/zdwp/zdwp_test_support.h"

namespace zdwp_test {
namespace {

// ---- session ----

TEST_F(ZdwpTest, ConnectLoginAndAuthenticate) {
  CZDWPReporter* r = Connected();
  FakeLibrary* lib = LastLibrary();
  EXPECT_EQ(lib->host, "127.0.0.1");
  EXPECT_EQ(lib->port, 9000);
  // The cast gives both sides the interface type, so the check says that the library calls back
  // into this very reporter.
  EXPECT_EQ(lib->out, static_cast<IShZdTradeOutLib*>(r));
  ASSERT_EQ(Posted(TID_OnFrontConnected).size(), 1u);

  // The authentication is answered at once, with nothing sent.
  st_cpack auth = adapter_test::make_request(TID_ReqAuthenticate, "8001", 11);
  r->DoRequest(&auth);
  ASSERT_EQ(Posted(TID_ReqAuthenticate).size(), 1u);
  // The unary plus makes a temporary of the value, so that the macro, which takes its arguments by
  // reference, does not bind to the record's own field.
  EXPECT_EQ(+Posted(TID_ReqAuthenticate)[0].rid, 11u);
  EXPECT_EQ(+Posted(TID_ReqAuthenticate)[0].error_id, 0);

  Login(r, "8001");
  // Two requests were made but only the login reached the library.
  ASSERT_EQ(lib->OfType("A").size(), 1u);
  EXPECT_EQ(lib->OfType("A")[0][12], "8001");
  EXPECT_EQ(lib->OfType("A")[0][16], "secret");
}

TEST_F(ZdwpTest, LoginAnswers) {
  // The code arrives as text. "00000" and an empty code both mean success; any other is posted as
  // its number without blanks and leading zeros, so "  003 " becomes 3.
  const struct {
    const char* code;
    int error_id;
    bool logged_in;
  } cases[] = {{"00000", 0, true}, {"", 0, true}, {"10001", 10001, false}, {"  003 ", 3, false}};
  for (const auto& c : cases) {
    CZDWPReporter* r = Connected();
    Login(r, "8001", 30);
    // Posted records pile up over the cases, so each case counts from here and must add exactly
    // one login answer.
    const size_t before = Posted(TID_ReqUserLogin).size();
    Feed(r, "A1", {{12, "8001"}, {11, " 8001 HKD"}, {404, c.code}, {409, utf8_to_gbk("密码错")}});
    ASSERT_EQ(Posted(TID_ReqUserLogin).size(), before + 1) << c.code;
    const st_cpack answer = Posted(TID_ReqUserLogin).back();
    EXPECT_EQ(+answer.error_id, c.error_id) << c.code;
    EXPECT_EQ(+answer.rid, 30u);
    EXPECT_EQ(r->IsLoggedIn(), c.logged_in) << c.code;
    // The currency account is taken from tag 11 with its blanks removed, " 8001 HKD" becoming
    // "8001HKD", but only on a successful login. After a refusal it stays empty even though the
    // message carried one.
    EXPECT_EQ(r->DefaultCurrencyAccount(), c.logged_in ? "8001HKD" : "") << c.code;
    if (!c.logged_in) {
      EXPECT_EQ(gbk_to_utf8(answer.body.vsmess), "密码错");
    }
  }
}

TEST_F(ZdwpTest, FailedConnectsAreAnswered) {
  // The result has to be set before Connected(), which makes the connect, and is put back
  // afterwards so that a later connect is not refused too.
  next_trade_result() = 90001;
  CZDWPReporter* r = Connected();
  next_trade_result() = 0;
  EXPECT_TRUE(Posted(TID_OnFrontConnected).empty());
  // A refused trade connect posts two records: the lost front, and a login answer with the
  // library's code under request id 10, although this test never asked for a login.
  ASSERT_EQ(Posted(TID_OnFrontDisconnected).size(), 1u);
  ASSERT_EQ(Posted(TID_ReqUserLogin).size(), 1u);
  EXPECT_EQ(+Posted(TID_ReqUserLogin)[0].error_id, 90001);
  EXPECT_EQ(+Posted(TID_ReqUserLogin)[0].rid, 10u);

  LastLibrary()->market_result = 90001;
  st_cpack md = adapter_test::make_request(TID_MdConnect, "8001", 12);
  copy_field(md.body.vsvarstr0, "127.0.0.1:9001");
  r->DoRequest(&md);
  // A refused quote connect is told only by the disconnect record, which carries the code; no
  // TID_MdConnect answer is posted for it.
  EXPECT_TRUE(Posted(TID_MdConnect).empty());
  ASSERT_EQ(Posted(TID_MdOnFrontDisconnected).size(), 1u);
  EXPECT_EQ(+Posted(TID_MdOnFrontDisconnected)[0].error_id, 90001);

  LastLibrary()->market_result = 0;
  // The same request is made again on the same library object: an earlier refusal does not block a
  // later connect.
  r->DoRequest(&md);
  EXPECT_EQ(Posted(TID_MdConnect).size(), 1u);
}

// A port that is no port ("70000" wrapped or "abc" read as 0 by atoi) never reaches the
// library: the connect fails as a refused one does, and says so.
TEST_F(ZdwpTest, ABadFrontIsRefusedNeverConnectedElsewhere) {
  // Each front fails in its own way: 70000 is above 65535 and would wrap to 4464 in 16 bits, "abc"
  // is no number, "9000x" has text after the digits, and the last has no port at all.
  for (const char* front : {"127.0.0.1:70000", "127.0.0.1:abc", "127.0.0.1:9000x", "127.0.0.1"}) {
    SCOPED_TRACE(front);
    const size_t trade_lost = Posted(TID_OnFrontDisconnected).size();
    const size_t logins = Posted(TID_ReqUserLogin).size();
    const size_t quote_lost = Posted(TID_MdOnFrontDisconnected).size();
    // Each front gets its own reporter and so its own library object, whose host and port must
    // still be unset after the connect. The posted records are shared, which is why they are
    // counted from the sizes taken above.
    CZDWPReporter r(make_library, "8001");
    st_cpack connect = adapter_test::make_request(TID_Connect, "8001", 10);
    copy_field(connect.body.vsvarstr0, front);
    r.DoRequest(&connect);
    EXPECT_TRUE(LastLibrary()->host.empty());
    EXPECT_EQ(LastLibrary()->port, 0);
    EXPECT_EQ(Posted(TID_OnFrontDisconnected).size(), trade_lost + 1);
    ASSERT_EQ(Posted(TID_ReqUserLogin).size(), logins + 1);
    // Any code but zero will do, as the library was never asked and gave none.
    EXPECT_NE(+Posted(TID_ReqUserLogin).back().error_id, 0);

    // The failed trade connect has still left a library object behind, so this request is judged
    // and answered. Without any connect before it, it would be dropped in silence.
    st_cpack md = adapter_test::make_request(TID_MdConnect, "8001", 12);
    copy_field(md.body.vsvarstr0, front);
    r.DoRequest(&md);
    EXPECT_TRUE(LastLibrary()->market_host.empty());
    EXPECT_EQ(LastLibrary()->market_port, 0);
    ASSERT_EQ(Posted(TID_MdOnFrontDisconnected).size(), quote_lost + 1);
    EXPECT_NE(+Posted(TID_MdOnFrontDisconnected).back().error_id, 0);
  }
}

TEST_F(ZdwpTest, ASecondConnectReleasesTheFirstObject) {
  CZDWPReporter* r = Connected();
  FakeLibrary* first = LastLibrary();
  st_cpack connect = adapter_test::make_request(TID_Connect, "8001", 40);
  copy_field(connect.body.vsvarstr0, "127.0.0.1:9000");
  r->DoRequest(&connect);
  // Releasing the fake only marks it, so `first` can still be read here.
  EXPECT_TRUE(first->released);
  EXPECT_NE(LastLibrary(), first);
  EXPECT_FALSE(LastLibrary()->released);
  EXPECT_FALSE(r->IsLoggedIn());
}

TEST_F(ZdwpTest, RequestsBeforeAnyConnectAreDropped) {
  // The library object is made by the connect, not by the constructor. Until then these requests
  // have nowhere to go, and they are dropped without any answer, not even an error.
  CZDWPReporter r(make_library, "8001");
  for (uint32_t rt : {TID_MdConnect, TID_ReqUserLogin, TID_ReqQryTradingAccount}) {
    st_cpack pack = adapter_test::make_request(rt, "8001", 50);
    r.DoRequest(&pack);
  }
  EXPECT_TRUE(libraries().empty());
  EXPECT_TRUE(Types().empty());
}

// ---- orders ----

TEST_F(ZdwpTest, OrderMessageCarriesTheTagsAndAPriceForItsTick) {
  CZDWPReporter* r = Trading();
  // The tick decides the decimals of tag 310. With 0.01 the price still gets three, so 12.3456 is
  // sent as 12.346; 0.0001 needs four, so the same price is sent as 12.3456.
  Instrument(r, "CL1612", "HKEX", "0.01", "HKD");
  Instrument(r, "FX1612", "HKEX", "0.0001", "HKD");
  // A price of zero sends 2 in tag 401 and any other price here sends 1. Negative zero must count
  // as zero and lose its sign, as plain formatting would give "-0.000". The last price checks that
  // a long number is neither shortened nor written with an exponent; a double near 1e12 has steps
  // of about 0.0001, so its three decimals survive.
  const struct {
    const char* instrument;
    double price;
    const char* tag310;
    const char* tag401;
  } cases[] = {
      {"HSI1612", 0, "0.000", "2"},
      {"HSI1612", -0.0, "0.000", "2"},
      {"CL1612", 12.3456, "12.346", "1"},
      {"CL1612", 1.125, "1.125", "1"},
      {"FX1612", 12.3456, "12.3456", "1"},
      {"HKEX_HSI_1612", 21000, "21000.000", "1"},
      {"HSI1612", 999999999999.999, "999999999999.999", "1"},
  };
  uint32_t rid = 100;
  for (const auto& c : cases) {
    st_cpack order = Order("8001", c.instrument, c.price, 3, ++rid, '1');
    r->DoRequest(&order);
    const Sent sent = LastLibrary()->sent.back();
    ASSERT_EQ(sent.type(), "O") << c.instrument;
    EXPECT_EQ(sent[12], "8001");
    EXPECT_EQ(sent[11], "8001HKD");
    EXPECT_EQ(sent[306], "HKEX");
    // The expected text comes from the same conversion function, so this checks that the code is
    // converted before it is sent, not what the conversion yields.
    EXPECT_EQ(sent[307], zd::transform_contract_code(c.instrument));
    // The record counts directions from '0' and the message from 1: '1' goes out as 2, just as a
    // fill with 1 in tag 308 is posted with direction '0'.
    EXPECT_EQ(sent[308], "2");
    EXPECT_EQ(sent[309], "3");
    EXPECT_EQ(sent[310], c.tag310) << c.instrument;
    EXPECT_EQ(sent[401], c.tag401) << c.instrument;
    // The request id travels in tag 305. The library's order messages bring it back there, and
    // that is how their records get the id of the insert.
    EXPECT_EQ(sent[305], std::to_string(rid));
  }
  EXPECT_TRUE(Posted(TID_OnErrRtnOrderInsert).empty());
}

TEST_F(ZdwpTest, OrdersRefusedLocallyCarryTheOrderAndItsRequestId) {
  CZDWPReporter* r = LoggedIn();
  Instrument(r, "HSI1612", "HKEX", "1", "HKD");
  // Before the instrument answer, and before the account answer named HKD's account.
  for (const char* instrument : {"MHI1612", "HSI1612"}) {
    st_cpack order = Order("8001", instrument, 21000, 1, 200);
    r->DoRequest(&order);
  }
  EXPECT_TRUE(LastLibrary()->OfType("O").empty());
  // The refusal is posted as the order's own error record rather than a general error, so a
  // receiver can match it by the request id and gets the whole order back.
  EXPECT_TRUE(Posted(TID_OnRspError).empty());
  const auto refused = Posted(TID_OnErrRtnOrderInsert);
  ASSERT_EQ(refused.size(), 2u);
  for (const st_cpack& p : refused) {
    EXPECT_EQ(+p.rid, 200u);
    EXPECT_EQ(+p.error_id, 999);
    const auto order = body_of<CThostFtdcInputOrderField>(p);
    EXPECT_EQ(order.RequestID, 200);
    EXPECT_EQ(order.VolumeTotalOriginal, 1);
  }
  EXPECT_STREQ(body_of<CThostFtdcInputOrderField>(refused[1]).InstrumentID, "HSI1612");

  // Once the account answer named it, the order goes out.
  Account(r, "8001", "HKD", "0");
  // The account answer showed a balance of 0, and that is enough: the order needs it for the name
  // of the currency account, not for the money.
  st_cpack order = Order("8001", "HSI1612", 21000, 1, 201);
  r->DoRequest(&order);
  EXPECT_EQ(LastLibrary()->OfType("O").size(), 1u);
}

TEST_F(ZdwpTest, OrderAnswersCarryTheInsertsRequestId) {
  CZDWPReporter* r = Trading();
  const Tags order = {{12, "8001"},      {11, "8001HKD"},  {301, "12"},  {300, "OS12"},
                      {306, "HKEX"},     {307, "HSI1612"}, {308, "1"},   {309, "5"},
                      {310, "21000"},    {405, "2"},       {305, "300"}, {345, "2016-12-01"},
                      {346, "10:00:00"}, {404, "00000"}};
  const size_t from = Types().size();
  Feed(r, "O1", order);
  // One O1 is posted twice, first as a return and then as a query answer, both with the same
  // content.
  EXPECT_EQ(TypesSince(from), (std::vector<uint32_t>{TID_OnRtnOrder, TID_ReqQryOrder}));
  for (uint32_t rt : {TID_OnRtnOrder, TID_ReqQryOrder}) {
    const st_cpack p = Posted(rt).at(0);
    EXPECT_EQ(+p.rid, 300u);
    const auto o = body_of<CThostFtdcOrderField>(p);
    // Status 2 in tag 405 with no fill counted becomes '3', and all 5 lots are left.
    EXPECT_EQ(o.OrderStatus, '3');
    EXPECT_EQ(o.BrokerOrderSeq, 12);
    // ExchangeInstID holds the exchange from tag 306, not an instrument.
    EXPECT_STREQ(o.ExchangeInstID, "HKEX");
    EXPECT_STREQ(o.InsertDate, "20161201");
    EXPECT_EQ(o.VolumeTotal, 5);
  }
  // ORS1 answers an order query, so it adds a query answer but no return: one return and two
  // answers in all.
  Feed(r, "ORS1", order);
  EXPECT_EQ(Posted(TID_OnRtnOrder).size(), 1u);
  EXPECT_EQ(Posted(TID_ReqQryOrder).size(), 2u);

  // A refusal of the library names the order's request id.
  Feed(r, "O1",
       {{12, "8001"},
        {305, "301"},
        {307, "HSI1612"},
        {308, "1"},
        {404, "00031"},
        {409, "no money"}});
  // The refusal came without an order number, so tag 305 is what ties it to the insert. The code
  // "00031" is posted as the number 31.
  const st_cpack refused = Posted(TID_OnErrRtnOrderInsert).at(0);
  EXPECT_EQ(+refused.rid, 301u);
  EXPECT_EQ(+refused.error_id, 31);
  EXPECT_EQ(body_of<CThostFtdcInputOrderField>(refused).RequestID, 301);

  Feed(r, "X9", order);                          // unknown types are ignored
  Feed(r, "O1", {{301, "13"}, {404, "00000"}});  // no account: ignored
  EXPECT_EQ(Posted(TID_ReqQryOrder).size(), 2u);
}

TEST_F(ZdwpTest, FillsAreCountedOnceAndSurviveLaterOrderMessages) {
  CZDWPReporter* r = Trading();
  // Not const: the status in tag 405 is changed below to play later messages of the same order.
  Tags order = {{12, "8001"},   {11, "8001HKD"},  {301, "12"},  {300, "OS12"},
                {306, "HKEX"},  {307, "HSI1612"}, {308, "1"},   {309, "5"},
                {310, "21000"}, {405, "2"},       {305, "300"}, {404, "00000"}};
  Feed(r, "O1", order);
  // Trade id and volume are the parts that vary; the trade id is what tells a new fill from one
  // delivered again.
  auto fill = [&](const char* trade_id, const char* volume) {
    Feed(r, "O3",
         {{12, "8001"},
          {11, "8001HKD"},
          {301, "12"},
          {300, "OS12"},
          {304, trade_id},
          {306, "HKEX"},
          {307, "HSI1612"},
          {308, "1"},
          {315, volume},
          {313, "21000"},
          {328, "2016-12-01"},
          {326, "10:00:01"},
          {404, "00000"}});
  };
  auto last_order = [] { return body_of<CThostFtdcOrderField>(Posted(TID_OnRtnOrder).back()); };

  size_t from = Types().size();
  fill("T1", "2");
  // The trade goes out before the order record that already counts it, and the trade query answer
  // comes last.
  EXPECT_EQ(TypesSince(from),
            (std::vector<uint32_t>{TID_OnRtnTrade, TID_OnRtnOrder, TID_ReqQryTrade}));
  EXPECT_EQ(last_order().VolumeTraded, 2);
  EXPECT_EQ(last_order().VolumeTotal, 3);
  // 2 of 5 lots are filled, so the order is partly traded, although the last status message still
  // said 2.
  EXPECT_EQ(last_order().OrderStatus, '1');
  const auto trade = body_of<CThostFtdcTradeField>(Posted(TID_OnRtnTrade).back());
  EXPECT_STREQ(trade.TradeID, "T1");
  EXPECT_STREQ(trade.TradeDate, "20161201");
  EXPECT_EQ(trade.Direction, '0');
  st_cpack query;
  // A fill also puts a position query on the shared queue. Popping it here empties the queue, so
  // that the check after the repeated fill can show that nothing was added.
  ASSERT_TRUE(skeleton::query_queue().Pop(&query));  // the position query of the fill
  EXPECT_EQ(+query.rt, TID_ReqQryInvestorPosition);
  EXPECT_STREQ(query.account, "8001");

  from = Types().size();
  fill("T1", "2");  // delivered again
  // Nothing at all is posted for a known trade id; counting it again would make 4 lots out of 2.
  EXPECT_EQ(Types().size(), from);
  EXPECT_FALSE(skeleton::query_queue().Pop(&query));

  // A status message between the fills keeps what they counted.
  order[405] = "3";
  Feed(r, "O1", order);
  EXPECT_EQ(last_order().VolumeTraded, 2);
  // 2 and 3 make the full 5 lots, so the order is finished by its fills, without a status message
  // saying so.
  fill("T2", "3");
  EXPECT_EQ(last_order().VolumeTraded, 5);
  EXPECT_EQ(last_order().OrderStatus, '0');

  // Late order messages neither zero the traded volume nor revive the order.
  const size_t returns = Posted(TID_OnRtnOrder).size();
  order[405] = "2";
  Feed(r, "ORS1", order);
  Feed(r, "O1", order);
  EXPECT_EQ(Posted(TID_OnRtnOrder).size(), returns);
  const auto answered = body_of<CThostFtdcOrderField>(Posted(TID_ReqQryOrder).back());
  EXPECT_EQ(answered.VolumeTraded, 5);
  EXPECT_EQ(answered.OrderStatus, '0');

  // A fill query answer is posted as such only.
  from = Types().size();
  // T2 is already known, yet this answer is posted, unlike a repeated O3. It adds nothing to the
  // order's volume and brings no order return.
  Feed(r, "FS1", {{12, "8001"}, {301, "12"}, {304, "T2"}, {315, "3"}, {404, "00000"}});
  EXPECT_EQ(TypesSince(from), (std::vector<uint32_t>{TID_ReqQryTrade}));
}

TEST_F(ZdwpTest, CancelsFoundAndNotFound) {
  CZDWPReporter* r = Trading();
  Feed(r, "O1",
       {{12, "8001"},
        {301, "12"},
        {300, "OS12"},
        {306, "HKEX"},
        {307, "HSI1612"},
        {308, "2"},
        {309, "5"},
        {310, "21000"},
        {405, "2"},
        {305, "300"}});
  st_cpack cancel = adapter_test::make_request(TID_ReqOrderAction, "8001", 400);
  CThostFtdcInputOrderActionField action{};
  // OrderActionRef carries the order number of tag 301. It is all the request says about the
  // order; the rest of the cancel message is filled in from the order kept in the tables.
  action.OrderActionRef = 12;
  put_body(cancel, action);
  r->DoRequest(&cancel);
  const Sent sent = LastLibrary()->sent.back();
  ASSERT_EQ(sent.type(), "C");
  // The order message above had no tag 11, so the currency account comes from what the reporter
  // already knew.
  EXPECT_EQ(sent[11], "8001HKD");
  EXPECT_EQ(sent[301], "12");
  EXPECT_EQ(sent[300], "OS12");
  EXPECT_EQ(sent[306], "HKEX");
  EXPECT_EQ(sent[307], "HSI1612");
  EXPECT_EQ(sent[308], "2");
  EXPECT_EQ(sent[309], "5");
  EXPECT_EQ(sent[310], "0");
  EXPECT_EQ(sent[315], "0");
  // Sending the cancel is no answer yet; that waits for the library's C1.
  EXPECT_TRUE(Posted(TID_ReqOrderAction).empty());

  Feed(r, "C1", {{12, "8001"}, {301, "12"}, {404, "00000"}});
  ASSERT_EQ(Posted(TID_ReqOrderAction).size(), 1u);
  // The answer carries the id of the cancel request, 400, not the insert's 300.
  EXPECT_EQ(+Posted(TID_ReqOrderAction)[0].rid, 400u);
  EXPECT_EQ(+Posted(TID_ReqOrderAction)[0].error_id, 0);
  // Cancelled with nothing traded gives '5'; an order cancelled after a partial fill ends as '2'
  // instead.
  EXPECT_EQ(body_of<CThostFtdcOrderField>(Posted(TID_OnRtnOrder).back()).OrderStatus, '5');

  // An unknown order: refused at once, nothing sent; a C1 for it changes nothing.
  const size_t sent_before = LastLibrary()->sent.size();
  action.OrderActionRef = 99;
  // The body was copied into the request, so a changed action has to be put in again.
  put_body(cancel, action);
  cancel.rid = 401;
  r->DoRequest(&cancel);
  EXPECT_EQ(LastLibrary()->sent.size(), sent_before);
  ASSERT_EQ(Posted(TID_ReqOrderAction).size(), 2u);
  EXPECT_EQ(+Posted(TID_ReqOrderAction)[1].rid, 401u);
  EXPECT_EQ(+Posted(TID_ReqOrderAction)[1].error_id, 999);
  const size_t count = Types().size();
  Feed(r, "C1", {{12, "8001"}, {301, "99"}, {404, "00000"}});
  EXPECT_EQ(Types().size(), count);

  // The library's refusal of a cancel.
  Feed(r, "C1", {{12, "8001"}, {301, "12"}, {404, "00026"}, {409, "finished"}});
  const st_cpack refused = Posted(TID_OnErrRtnOrderAction).at(0);
  // The library's own code 26 is not passed on: a refused cancel is posted as 999, whereas a
  // refused insert keeps the library's number.
  EXPECT_EQ(+refused.error_id, 999);
  EXPECT_STREQ(body_of<CThostFtdcOrderActionField>(refused).InvestorID, "8001");
}

// ---- positions, instruments, accounts, quotes ----

TEST_F(ZdwpTest, PositionsPostWhatTheyCarryAndAClosedOneIsZeroedOnce) {
  CZDWPReporter* r = Trading();
  // Returns the position records from index `from` on. The indexes used below, 0 to 6, are the
  // numbers of records posted so far, so each check sees only what is new.
  auto positions = [](size_t from) {
    std::vector<CThostFtdcInvestorPositionField> out;
    const auto all = Posted(TID_ReqQryInvestorPosition);
    for (size_t i = from; i < all.size(); ++i)
      out.push_back(body_of<CThostFtdcInvestorPositionField>(all[i]));
    return out;
  };
  // Each query starts a new pass. Only then is the one before it known to be complete, so a
  // position missing from that one is zeroed at this point.
  auto pass = [&] {
    st_cpack query = adapter_test::make_request(TID_ReqQryInvestorPosition, "8001", 500);
    r->DoRequest(&query);
  };
  pass();
  EXPECT_EQ(LastLibrary()->OfType("OS").size(), 1u);
  // Tags 442 and 443 are volume and price of the side posted as '2', 445 and 447 those of side
  // '3'. The 0 in tag 445 posts nothing, as that side was never held.
  Feed(r, "OS1", {{12, "8001"}, {307, " HSI1612\t"}, {442, "2"}, {443, "21000"}, {445, "0"}});
  auto p = positions(0);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_STREQ(p[0].InstrumentID, "HSI1612");
  EXPECT_EQ(p[0].PosiDirection, '2');
  EXPECT_EQ(p[0].Position, 2);
  // Both fields hold the price as it came, not price times volume, which would be 42000 for these
  // 2 lots.
  EXPECT_EQ(p[0].PositionCost, 21000);
  EXPECT_EQ(p[0].CashIn, 21000);
  Feed(r, "OS1", {{12, "8001"}, {307, "MHI1612"}, {445, "1"}, {447, "20000"}});
  p = positions(1);
  ASSERT_EQ(p.size(), 1u);  // no zero for HSI1612
  EXPECT_STREQ(p[0].InstrumentID, "MHI1612");
  EXPECT_EQ(p[0].PosiDirection, '3');

  // The next pass carries only HSI1612: MHI1612 is zeroed once at the pass after it.
  pass();
  Feed(r, "OS1", {{12, "8001"}, {307, "HSI1612"}, {442, "2"}, {443, "21000"}});
  // Starting the second pass zeroed nothing, since both instruments were in the first. The one new
  // record is HSI1612.
  EXPECT_EQ(positions(2).size(), 1u);
  pass();
  p = positions(3);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_STREQ(p[0].InstrumentID, "MHI1612");
  EXPECT_EQ(p[0].Position, 0);
  Feed(r, "OS1", {{12, "8001"}, {307, "HSI1612"}, {442, "2"}, {443, "21000"}});
  pass();
  EXPECT_EQ(positions(4).size(), 1u);  // HSI1612 again, no second zero

  // An answer that says a side is flat zeroes it at once; an empty instrument is nothing.
  Feed(r, "OS1", {{12, "8001"}, {307, "HSI1612"}, {442, "0"}});
  p = positions(5);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].Position, 0);
  Feed(r, "OS1", {{12, "8001"}, {307, " "}, {442, "3"}});
  EXPECT_EQ(positions(6).size(), 0u);
}

TEST_F(ZdwpTest, InstrumentsSkipOptionsAndOtherExchanges) {
  // The list limits which instruments are posted and has to be set before their answers arrive.
  zdwp_set_exchange_list("HKEX,NYMEX");
  CZDWPReporter* r = LoggedIn();
  Instrument(r, "HSI1612", "HKEX", "1", "HKD");
  Instrument(r, "HSI_C_22000", "HKEX", "1", "HKD");
  Instrument(r, "HHI1612", "HKEX", "1", "HKD-HKFE");
  Instrument(r, "CL1612", "NYMEX", "0.01", "");
  Instrument(r, "CN1612", "SGX", "1", "USD");
  const auto posted = Posted(TID_ReqQryInstrument);
  // Five answers give three records: HSI_C_22000 is an option, and SGX is not in the list.
  ASSERT_EQ(posted.size(), 3u);
  // UnderlyingInstrID carries the currency here: "HKD-HKFE" is posted as HKF and an empty currency
  // as BAS.
  const struct {
    const char* id;
    const char* exchange;
    const char* currency;
  } expected[] = {
      {"HSI1612", "HKEX", "HKD"}, {"HHI1612", "HKEX", "HKF"}, {"CL1612", "NYMEX", "BAS"}};
  for (size_t i = 0; i < 3; ++i) {
    const auto instrument = body_of<CThostFtdcInstrumentField>(posted[i]);
    EXPECT_STREQ(instrument.InstrumentID, expected[i].id);
    EXPECT_STREQ(instrument.ExchangeID, expected[i].exchange);
    EXPECT_STREQ(instrument.UnderlyingInstrID, expected[i].currency);
  }
  // An instrument of another exchange is still known to orders.
  Account(r, "8001", "USD", "100");
  st_cpack order = Order("8001", "CN1612", 13000, 1, 600);
  r->DoRequest(&order);
  ASSERT_EQ(LastLibrary()->OfType("O").size(), 1u);
  EXPECT_EQ(LastLibrary()->OfType("O")[0][306], "SGX");
  EXPECT_EQ(LastLibrary()->OfType("O")[0][11], "8001USD");
}

TEST_F(ZdwpTest, AccountAnswersPerCurrency) {
  CZDWPReporter* r = LoggedIn();
  Account(r, "8001", "USD", "0");
  Account(r, "8001", "HKD", "0");
  Account(r, "8001", "CNY", "250.5");
  const auto posted = Posted(TID_ReqQryTradingAccount);
  // A balance of zero keeps the HKD answer from being posted, but not the USD one.
  ASSERT_EQ(posted.size(), 2u);
  const auto usd = body_of<CThostFtdcTradingAccountField>(posted[0]);
  EXPECT_STREQ(usd.CurrencyID, "USD");
  EXPECT_EQ(usd.Available, 0);
  EXPECT_STREQ(usd.AccountID, "8001");
  const auto cny = body_of<CThostFtdcTradingAccountField>(posted[1]);
  EXPECT_EQ(cny.Available, 250.5);
  EXPECT_EQ(cny.PreBalance, 101);
  EXPECT_EQ(cny.Deposit, 5);
  // HKD was not shown, but its currency account is known.
  EXPECT_EQ(zd::currency_accounts_of("8001"),
            (std::vector<std::string>{"8001CNY", "8001HKD", "8001USD"}));
}

TEST_F(ZdwpTest, QuotesAreRecordsOfTheAccount) {
  CZDWPReporter* r = LoggedIn();
  Feed(r, "MA1",
       {{307, "HSI1612"},
        {306, "HKEX"},
        {504, "21010"},
        {506, "21100"},
        {507, "20900"},
        {508, "21000"},
        {509, "20990"},
        {500, "21005"},
        {501, "3"},
        {502, "21015"},
        {503, "4"}},
       true);
  Feed(r, "XX", {{307, "HSI1612"}}, true);
  const auto quotes = Posted(TID_OnRtnDepthMarketData);
  ASSERT_EQ(quotes.size(), 1u);
  // The quote message names no account, so the record gets the reporter's own. Its request id is 0
  // because it answers no request.
  EXPECT_STREQ(quotes[0].account, "8001");
  EXPECT_EQ(+quotes[0].rid, 0u);
  const auto depth = body_of<CThostFtdcDepthMarketDataField>(quotes[0]);
  EXPECT_EQ(depth.LastPrice, 21010);
  EXPECT_EQ(depth.BidVolume1, 3);
  EXPECT_EQ(depth.AskVolume1, 4);
  EXPECT_EQ(depth.LowestPrice, 20900);
  // The message had no limit prices, and a tag that is missing leaves its field at zero.
  EXPECT_EQ(depth.LowerLimitPrice, 0);
  EXPECT_EQ(depth.PreSettlementPrice, 20990);
}

TEST_F(ZdwpTest, SubscriptionsWaitForTheInstrumentAndUnsubscribingForgetsIt) {
  CZDWPReporter* r = LoggedIn();
  ConnectQuotes(r);
  auto request = [&](uint32_t rt, const char* instrument) {
    st_cpack pack = adapter_test::make_request(rt, "8001", 700);
    copy_field(pack.body.vsvarstr0, instrument);
    r->DoRequest(&pack);
  };
  request(TID_SubscribeMarketData, "HSI1612");  // before the instrument answer
  EXPECT_TRUE(LastLibrary()->OfType("MA").empty());
  // The wish is remembered although nothing could be sent yet: the message needs the exchange,
  // which comes with the instrument answer. That answer then sends the subscription by itself.
  EXPECT_TRUE(r->Wants("HSI1612"));
  Instrument(r, "HSI1612", "HKEX", "1", "HKD");
  auto ma = LastLibrary()->OfType("MA");
  ASSERT_EQ(ma.size(), 1u);
  EXPECT_TRUE(ma[0].market);
  EXPECT_EQ(ma[0][201], "+");
  // The one subscription names its exchange and instrument pair twice, parted by a semicolon.
  EXPECT_EQ(ma[0][307], "HKEX,HSI1612;HKEX,HSI1612");
  EXPECT_EQ(ma[0][11], "8001HKD");

  request(TID_UnSubscribeMarketData, "HSI1612");
  ma = LastLibrary()->OfType("MA");
  ASSERT_EQ(ma.size(), 2u);
  EXPECT_EQ(ma[1][201], "-");
  EXPECT_FALSE(r->Wants("HSI1612"));
  Instrument(r, "HSI1612", "HKEX", "1", "HKD");  // a later instrument answer
  // The wish was dropped with the unsubscribe. Had it been kept, this answer would have subscribed
  // again and made a third message.
  EXPECT_EQ(LastLibrary()->OfType("MA").size(), 2u);

  request(TID_SubscribeMarketData, "MHI1612");  // never answered: nothing sent
  EXPECT_EQ(LastLibrary()->OfType("MA").size(), 2u);
}

// ---- queries ----

TEST_F(ZdwpTest, QueriesGoOnlyToTheAccountsOwnCurrencyAccounts) {
  CZDWPReporter* a = LoggedIn("8001");
  Account(a, "8001", "HKD", "1");
  Account(a, "8001", "USD", "1");
  // Taken before the second reporter connects, because LastLibrary() then returns the other one's
  // object.
  FakeLibrary* lib_a = LastLibrary();
  CZDWPReporter* b = LoggedIn("8002");
  Account(b, "8002", "HKD", "1");
  FakeLibrary* lib_b = LastLibrary();

  const struct {
    uint32_t rt;
    const char* type;
  } cases[] = {
      {TID_ReqQryOrder, "ORS"}, {TID_ReqQryTrade, "FS"}, {TID_ReqQryInvestorPosition, "OS"}};
  for (const auto& c : cases) {
    st_cpack query = adapter_test::make_request(c.rt, "8001", 800);
    // The order query's body serves all three request types; only the investor is filled in.
    CThostFtdcQryOrderField body{};
    copy_field(body.InvestorID, "8001");
    put_body(query, body);
    a->DoRequest(&query);
    const auto sent = lib_a->OfType(c.type);
    // One message goes out for each currency account of 8001. The tables are shared by both
    // reporters, so 8002HKD is in them too and must not be asked for here.
    ASSERT_EQ(sent.size(), 2u) << c.type;
    EXPECT_EQ(sent[0][11], "8001HKD");
    EXPECT_EQ(sent[1][11], "8001USD");
    for (const Sent& s : sent) EXPECT_EQ(s[12], "8001");
    EXPECT_TRUE(lib_b->OfType(c.type).empty());
  }

  st_cpack funds = adapter_test::make_request(TID_ReqQryTradingAccount, "8002", 801);
  b->DoRequest(&funds);
  ASSERT_EQ(lib_b->OfType("AC").size(), 1u);
  EXPECT_EQ(lib_b->OfType("AC")[0][12], "8002");
  EXPECT_EQ(lib_b->OfType("AC")[0][11], "8002HKD");
  st_cpack instruments = adapter_test::make_request(TID_ReqQryInstrument, "8002", 802);
  b->DoRequest(&instruments);
  // Instruments belong to no account, but the query still names the reporter's own account and
  // currency account.
  ASSERT_EQ(lib_b->OfType("HY").size(), 1u);
  EXPECT_EQ(lib_b->OfType("HY")[0][11], "8002HKD");
}

TEST(ZdwpTraits, IdentityAndScans) {
  zdwp_install(make_library);
  const AdapterTraits t = zdwp_traits();
  EXPECT_EQ(gbk_to_utf8(t.identity), "ZDWP|直达");
  EXPECT_STREQ(t.log_word, "ZDWP");
  EXPECT_EQ(t.settings.request_id_factor, 1000);
  EXPECT_EQ(t.settings.workers, WorkerSet::kNoMarketData);
  // There is no market data worker, so subscriptions have to take another route, the one orders
  // use.
  EXPECT_EQ(t.settings.route(TID_SubscribeMarketData), Route::kOrder);
  // The scans' timing is the preset's (tests/adapters/test_adapter_settings.cpp).
  std::vector<uint32_t> scans;
  for (const ScanSpec& s : t.settings.scans) scans.push_back(s.rt);
  // The order matters: positions, orders and trades are asked for per currency account, and the
  // account answers are what make those known.
  EXPECT_EQ(scans,
            (std::vector<uint32_t>{TID_ReqQryInstrument, TID_ReqQryTradingAccount,
                                   TID_ReqQryInvestorPosition, TID_ReqQryOrder, TID_ReqQryTrade}));
}

}  // namespace
}  // namespace zdwp_test

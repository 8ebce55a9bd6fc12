// The Kingstar B2C adapter's pushed records: RecvThread's fetch over a scripted library and
// the dispatch to every reporter of the registry (order changes, trades, quotes, forced
// logout, other accounts' texts).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "adapters/ksb2c0/b2c_book.h"
#include "adapters/ksb2c0/ksb2c0_workers.h"
#include "common/log.h"
#include "common/string_list.h"
#include "tests/adapters/ksb2c0_test_support.h"
#include "tests/adapters/sound_test_support.h"

namespace {

using namespace ksb2c0_test;

// ---- the scripted fetch ----

struct Fetch {
  std::string bytes;       // what the library writes
  int length = 0;          // the length it reports
  int capacity_seen = -1;  // the length the adapter passed in
};
Fetch g_fetch;
bool g_pending = false;

int fake_pending() { return g_pending ? 1 : 0; }
int fake_fetch(char* buffer, int* length) {
  g_fetch.capacity_seen = *length;
  memcpy(buffer, g_fetch.bytes.data(), std::min<size_t>(g_fetch.bytes.size(), kB2cFetchCapacity));
  *length = g_fetch.length;
  g_pending = false;
  return 1;
}

std::string order_push(const char* account, int number, char status, int volume, int traded) {
  return b2c_text(48, {{0, "P"},
                       {1, "ST"},
                       {3, "16002"},
                       {6, "op"},
                       {7, account},
                       {8, std::to_string(number)},
                       {9, "A"},
                       {11, "cu2501"},
                       {13, std::string(1, status)},
                       {15, "0"},
                       {17, "0"},
                       {19, "0"},
                       {21, std::to_string(volume)},
                       {22, "71230"},
                       {23, std::to_string(traded)},
                       {26, "9900123"},
                       {27, "C01"},
                       {30, "09:01:02"},
                       {41, "9900123"},
                       {43, "0"},
                       {44, "0"},
                       {45, "0"},
                       {47, "88"}});
}

std::string trade_push(const char* account, int number, int trade, int volume, int rest) {
  return b2c_text(45, {{0, "P"},
                       {1, "ST"},
                       {3, "16005"},
                       {6, "op"},
                       {7, account},
                       {10, std::to_string(number)},
                       {11, "p"},
                       {13, "cu2501"},
                       {15, "0"},
                       {17, "0"},
                       {19, "0"},
                       {21, std::to_string(volume)},
                       {22, std::to_string(rest)},
                       {23, "71240"},
                       {25, "20261217"},
                       {26, "C01"},
                       {27, "9900123"},
                       {28, std::to_string(trade)},
                       {30, "09:31:00"},
                       {36, "REF1"},
                       {43, std::to_string(volume)},
                       {44, std::to_string(rest)}});
}

std::string quote_push(const char* high, const char* low, const char* bid2) {
  return b2c_text(63, {{0, "P"},
                       {1, "ST"},
                       {3, "16001"},
                       {8, "A"},
                       {10, "cu2501"},
                       {12, "70000"},
                       {14, high},
                       {15, low},
                       {16, "71000"},
                       {17, "12"},
                       {20, "70990"},
                       {21, "71010"},
                       {22, "3"},
                       {23, "4"},
                       {40, "7"},
                       {41, bid2},
                       {58, "20261217"},
                       {59, "10:00:01"},
                       {60, "500"}});
}

// The text with item i replaced by value (items past the end are added as blanks).
std::string with_item(const std::string& text, int i, const std::string& value) {
  std::vector<std::string> items;
  size_t start = 0;
  for (size_t end; (end = text.find('|', start)) != std::string::npos; start = end + 1)
    items.push_back(text.substr(start, end - start));
  if (static_cast<int>(items.size()) <= i) items.resize(static_cast<size_t>(i) + 1, " ");
  items[static_cast<size_t>(i)] = value;
  std::string out;
  for (const auto& item : items) out += item + "|";
  return out;
}

KsB2cFunctions g_functions;
ReporterBase* create_reporter(const char* account) {
  return new KSB2C0Reporter(g_functions, account);
}

class Ksb2c0PushTest : public Ksb2c0ReporterTest {
 protected:
  void SetUp() override {
    Ksb2c0ReporterTest::SetUp();
    char folder[] = "/tmp/ksb2c0_push_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    log_path_ = folder_ + "/push.log";
    open_log(log_path_.c_str());
    g_functions = functions_;
    g_functions.pending_pushes = fake_pending;
    g_functions.fetch_pushes = fake_fetch;
    g_traits.create_reporter = create_reporter;
    b2c_book().SetInstrumentExchange("cu2501", 'A');
    a_ = LogIn("8001", 77);
    b_ = LogIn("8002", 78);
  }
  void TearDown() override {
    close_log();
    Ksb2c0ReporterTest::TearDown();
  }
  static KSB2C0Reporter* LogIn(const char* account, int session) {
    auto* r = dynamic_cast<KSB2C0Reporter*>(skeleton::GetTraderSpi(account));
    g_script.replies = {{0, login_reply(session)}};
    connect(*r, account, "tcp://127.0.0.1:9000");
    login(*r, account, "pw");
    queued_types();
    g_script.sent.clear();
    return r;
  }
  // Pushes the texts in one fetch, each with its NUL; returns what was posted.
  std::vector<st_cpack> Push(const std::vector<std::string>& texts) {
    g_fetch = Fetch{};
    for (const auto& t : texts) g_fetch.bytes += t + std::string(1, '\0');
    g_fetch.length = static_cast<int>(g_fetch.bytes.size());
    return Fetched();
  }
  std::vector<st_cpack> Fetched() {
    g_pending = true;
    size_t before = mark();
    RecvThread recv(g_functions);
    recv.FetchOnce();
    return since(before);
  }
  static std::vector<st_cpack> Of(const std::vector<st_cpack>& packs, uint32_t rt) {
    std::vector<st_cpack> out;
    for (const st_cpack& p : packs)
      if (+p.rt == rt) out.push_back(p);
    return out;
  }
  static CThostFtdcOrderField Order(const st_cpack& pack) {
    CThostFtdcOrderField f;
    get_body(pack, &f);
    return f;
  }
  int LogLines(const char* needle) const { return log_lines_with(log_path_, needle); }

  std::string folder_;
  std::string log_path_;
  KSB2C0Reporter* a_ = nullptr;
  KSB2C0Reporter* b_ = nullptr;
};

TEST_F(Ksb2c0PushTest, FetchBufferIsWalkedWithinItsLengthAndCapacity) {
  // One buffer, an order text then a trade text.
  auto posted = Push({order_push("8001", 12, 'a', 3, 0), trade_push("8001", 12, 5, 1, 2)});
  EXPECT_EQ(g_fetch.capacity_seen, kB2cFetchCapacity);  // the library is told the capacity
  EXPECT_EQ(types(posted), (std::vector<uint32_t>{TID_OnRtnOrder, TID_OnRtnOrder, TID_OnRtnOrder,
                                                  TID_OnRtnTrade}));

  // A last text without its NUL, filling the buffer to its end: still read, and no further.
  std::string quote = quote_push("71100", "70900", "70980");
  g_fetch = Fetch{};
  g_fetch.bytes = quote;
  g_fetch.bytes.resize(kB2cFetchCapacity, ' ');
  g_fetch.length = kB2cFetchCapacity;
  EXPECT_EQ(Of(Fetched(), TID_OnRtnDepthMarketData).size(), 2u);  // one per reporter

  // A length above the capacity: only the capacity is walked.
  g_fetch.length = kB2cFetchCapacity * 4;
  EXPECT_EQ(Of(Fetched(), TID_OnRtnDepthMarketData).size(), 2u);

  // An unknown type: logged, nothing posted (one line per reporter).
  EXPECT_TRUE(Push({b2c_text(6, {{0, "P"}, {3, "17777"}})}).empty());
  EXPECT_EQ(LogLines("未处理的推送:[17777-"), 2);
}

TEST_F(Ksb2c0PushTest, OrderPushesOfOneAccountReachOnlyItsReporter) {
  // The first push of order 12 goes out as unknown first, then as it is.
  auto posted = Push({order_push("8001", 12, 'p', 3, 1)});
  auto orders = Of(posted, TID_OnRtnOrder);
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(Order(orders[0]).OrderStatus, 'a');
  EXPECT_EQ(Order(orders[1]).OrderStatus, '1');
  EXPECT_STREQ(orders[1].account, "8001");
  EXPECT_EQ(Order(orders[1]).SessionID, 77);
  EXPECT_STREQ(Order(orders[1]).OrderRef, "88");
  EXPECT_STREQ(Order(orders[1]).ExchangeID, "SHFE");
  EXPECT_EQ(uint32_t{orders[1].rid}, 0xFFFFFFFFu);
  EXPECT_EQ(LogLines("非本客户交易的回报8001:[8002]"), 1);  // B logs and skips it
  // The follow-ups: the order's status, then the funds.
  st_cpack pack;
  ASSERT_TRUE(skeleton::query_queue().Pop(&pack));
  EXPECT_EQ(+pack.rt, TID_ReqQryOrderStatus);
  EXPECT_EQ(+pack.body.lserial0, 12);
  EXPECT_STREQ(pack.account, "8001");
  EXPECT_EQ(queued_types(), (std::vector<uint32_t>{TID_ReqQryTradingAccount}));

  // The second push of order 12: only the mapped status.
  orders = Of(Push({order_push("8001", 12, 'c', 3, 3)}), TID_OnRtnOrder);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(Order(orders[0]).OrderStatus, '0');
  // A finished entry is not replaced by a later push.
  Push({order_push("8001", 12, 'a', 3, 0)});
  B2COrder stored;
  ASSERT_TRUE(b2c_book().FindOrder(12, &stored));
  EXPECT_EQ(stored.status, 'c');
  // A text with too few items is ignored.
  EXPECT_TRUE(Push({b2c_text(20, {{3, "16002"}, {7, "8001"}})}).empty());
}

TEST_F(Ksb2c0PushTest, TradeOfAnUnseenOrderAndATradePushedTwice) {
  auto posted = Push({trade_push("8001", 40, 9, 2, 1)});
  EXPECT_EQ(types(posted), (std::vector<uint32_t>{TID_OnRtnOrder, TID_OnRtnOrder, TID_OnRtnTrade}));
  CThostFtdcOrderField order = Order(posted[1]);
  EXPECT_EQ(order.VolumeTotalOriginal, 3);  // 43 + 44
  EXPECT_EQ(order.VolumeTraded, 2);
  EXPECT_EQ(order.OrderStatus, '1');
  CThostFtdcTradeField trade;
  get_body(posted[2], &trade);
  EXPECT_EQ(trade.Volume, 2);
  EXPECT_STREQ(trade.ExchangeID, "SHFE");
  EXPECT_STREQ(trade.TradeID, "          9");
  EXPECT_EQ(uint32_t{posted[2].rid}, 0xFFFFFFFFu);
  EXPECT_EQ(queued_types(),
            (std::vector<uint32_t>{TID_ReqQryOrderStatus, TID_ReqQryInvestorPosition,
                                   TID_ReqQryTradingAccount}));
  // The same trade again (a session that replayed its flow): nothing is posted.
  EXPECT_TRUE(Push({trade_push("8001", 40, 9, 2, 1)}).empty());
  // The next trade of the order: its order once more (seen already), then the trade.
  EXPECT_EQ(types(Push({trade_push("8001", 40, 10, 1, 0)})),
            (std::vector<uint32_t>{TID_OnRtnOrder, TID_OnRtnTrade}));
}

TEST_F(Ksb2c0PushTest, PushedTradePlaysTheTradeSoundOfTheWorkingFolder) {
  adapter_test::sounds_opened() = 0;
  set_sound_output_factory(&adapter_test::make_counting_output);
  ASSERT_EQ(chdir(folder_.c_str()), 0);
  Push({trade_push("8001", 40, 9, 2, 1)});  // no trade.wav: silently nothing
  play_sound(nullptr);
  EXPECT_EQ(adapter_test::sounds_opened().load(), 0);

  std::ofstream(folder_ + "/trade.wav", std::ios::binary) << adapter_test::tiny_wav();
  Push({trade_push("8001", 40, 10, 1, 0)});
  EXPECT_TRUE(adapter_test::wait_until([] { return adapter_test::sounds_opened().load() == 1; }));
  play_sound(nullptr);
  set_sound_output_factory(nullptr);
}

TEST_F(Ksb2c0PushTest, QuotesKeepTheirHighLowAndDeeperPrices) {
  struct Step {
    const char* high;
    const char* low;
    const char* bid2;
    double want_high, want_low, want_bid2;
  } steps[] = {
      {"71100", "0", "70980", 71100, 0, 70980},          // no low yet
      {"0", "70900", "0", 71100, 70900, 70980},          // high 0 and bid 2 at 0 keep theirs
      {"71050", "70950", "70970", 71100, 70900, 70970},  // lower high, higher low: kept
      {"71200", "70800", "70960", 71200, 70800, 70960},
  };
  for (const auto& s : steps) {
    auto quotes = Of(Push({quote_push(s.high, s.low, s.bid2)}), TID_OnRtnDepthMarketData);
    ASSERT_EQ(quotes.size(), 2u);  // one per reporter
    EXPECT_STREQ(quotes[0].account, "8001");
    EXPECT_STREQ(quotes[1].account, "8002");
    CThostFtdcDepthMarketDataField d;
    get_body(quotes[1], &d);
    EXPECT_DOUBLE_EQ(d.HighestPrice, s.want_high) << s.high;
    EXPECT_DOUBLE_EQ(d.LowestPrice, s.want_low) << s.low;
    EXPECT_DOUBLE_EQ(d.BidPrice2, s.want_bid2) << s.bid2;
    EXPECT_EQ(d.BidVolume2, 7);
    EXPECT_STREQ(d.ExchangeID, "SHFE");
    EXPECT_STREQ(d.UpdateTime, "10:00:01");
    EXPECT_EQ(d.UpdateMillisec, 500);
  }
}

TEST_F(Ksb2c0PushTest, ForcedLogoutFailsRequestsUntilTheNextLogin) {
  auto posted = Push({b2c_text(9, {{0, "P"}, {3, "15007"}, {7, "8001"}, {8, "kicked"}})});
  ASSERT_EQ(types(posted), (std::vector<uint32_t>{TID_ReqUserLogin}));
  EXPECT_EQ(+posted[0].error_id, -1);
  EXPECT_EQ(message(posted[0]), "kicked");
  EXPECT_STREQ(posted[0].account, "8001");
  EXPECT_FALSE(a_->IsLoggedIn());
  EXPECT_TRUE(b_->IsLoggedIn());

  size_t before = mark();
  st_cpack query = request(TID_ReqQryTradingAccount, "8001");
  a_->DoRequest(&query);
  auto answers = since(before);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(+answers[0].error_id, -1);
  EXPECT_EQ(message(answers[0]), "未登录");
  EXPECT_TRUE(g_script.sent.empty());

  g_script.replies = {{0, login_reply(79)}};
  ASSERT_EQ(login(*a_, "8001", "pw"), 0);
  EXPECT_TRUE(a_->IsLoggedIn());
}

TEST_F(Ksb2c0PushTest, APushAfterAFinalStatePostsTheFinalStateKept) {
  struct Case {
    char final_status;  // B2C letter of the final state
    char final_mapped;  // the system's status posted for it
    std::string late;   // the push that comes after it
  } cases[] = {
      {'d', '5', order_push("8001", 30, 'a', 3, 0)},  // cancelled, then "queued" again
      {'d', '5', order_push("8001", 31, 'p', 3, 1)},
      {'c', '0', order_push("8001", 32, 'a', 3, 0)},  // all traded, then "queued"
      {'c', '0', trade_push("8001", 33, 77, 1, 2)},   // all traded, then a late trade
  };
  for (const auto& c : cases) {
    CSList items;
    items.Split(c.late.c_str(), '|');
    const int number = atoi(items.GetItem(std::string(items.GetItem(3)) == "16005" ? 10 : 8));
    Push({order_push("8001", number, c.final_status, 3, c.final_status == 'c' ? 3 : 0)});
    auto orders = Of(Push({c.late}), TID_OnRtnOrder);
    ASSERT_FALSE(orders.empty()) << number;
    for (const st_cpack& o : orders) EXPECT_EQ(Order(o).OrderStatus, c.final_mapped) << number;
    B2COrder stored;
    ASSERT_TRUE(b2c_book().FindOrder(number, &stored));
    EXPECT_EQ(stored.status, c.final_status) << number;
  }
}

TEST_F(Ksb2c0PushTest, MalformedPushesAreLoggedAndNeverPosted) {
  const std::string order = order_push("8001", 50, 'a', 3, 0);
  const std::string trade = trade_push("8001", 51, 60, 1, 2);
  const std::string quote = quote_push("71100", "70900", "70980");
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"order: number no number", with_item(order, 8, "abc")},
      {"order: number beyond int", with_item(order, 8, "4294967297")},
      {"order: volume beyond int", with_item(order, 21, "99999999999")},
      {"order: price NaN", with_item(order, 22, "nan")},
      {"order: price infinite", with_item(order, 22, "inf")},
      {"order: traded negative", with_item(order, 23, "-1")},
      {"order: empty instrument", with_item(order, 11, " ")},
      {"order: missing items", b2c_text(24, {{3, "16002"}, {7, "8001"}, {8, "50"}})},
      {"trade: volume no number", with_item(trade, 21, "abc")},
      {"trade: totals that overflow", with_item(with_item(trade, 43, "2147483647"), 44, "1")},
      {"trade: price NaN", with_item(trade, 23, "NaN")},
      {"trade: empty instrument", with_item(trade, 13, " ")},
      {"trade: missing items", b2c_text(22, {{3, "16005"}, {7, "8001"}, {10, "51"}})},
      {"quote: last price no number", with_item(quote, 16, "71a00")},
      {"quote: bid volume beyond int", with_item(quote, 22, "99999999999")},
      {"quote: empty instrument", with_item(quote, 10, " ")},
  };
  for (const auto& c : cases) {
    const int before = LogLines("损坏的记录");
    EXPECT_TRUE(Push({c.text}).empty()) << c.what;
    EXPECT_GT(LogLines("损坏的记录"), before) << c.what;
  }
  B2COrder stored;
  EXPECT_FALSE(b2c_book().FindOrder(50, &stored));
  EXPECT_FALSE(b2c_book().FindOrder(51, &stored));
  EXPECT_TRUE(queued_types().empty());  // no follow-up for a damaged record
}

TEST_F(Ksb2c0PushTest, ASeparatorInTheSecretsIsRefusedAndThePasswordNeverLogged) {
  struct Case {
    const char* user;
    const char* password;
  } cases[] = {{"8003", "se|cretXYZ"}, {"80|03", "secretXYZ"}, {"8003", "|"}};
  for (const auto& c : cases) {
    auto* r = dynamic_cast<KSB2C0Reporter*>(skeleton::GetTraderSpi("8003"));
    connect(*r, "8003", "tcp://127.0.0.1:9000");
    g_script.sent.clear();
    size_t before = mark();
    EXPECT_EQ(login(*r, c.user, c.password), b2c::kSeparatorInSecret) << c.password;
    EXPECT_TRUE(g_script.sent.empty()) << c.password;  // nothing went out
    auto answers = Of(since(before), TID_ReqUserLogin);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(+answers[0].error_id, b2c::kSeparatorInSecret);
    EXPECT_FALSE(r->IsLoggedIn());
  }
  // A good password is masked wherever it stands in a request's log line.
  auto* r = dynamic_cast<KSB2C0Reporter*>(skeleton::GetTraderSpi("8004"));
  connect(*r, "8004", "tcp://127.0.0.1:9000");
  g_script.replies = {{0, login_reply(80)}};
  ASSERT_EQ(login(*r, "8004", "Qz9secretXYZ"), 0);
  g_script.replies = {{0, "A|ST|6012|N|-1|x|"}};
  st_cpack query = request(TID_ReqQryTradingAccount, "8004");
  r->DoRequest(&query);
  close_log();
  EXPECT_EQ(LogLines("Qz9secretXYZ"), 0);
  EXPECT_EQ(LogLines("se|cretXYZ"), 0);
  EXPECT_EQ(LogLines("cretXYZ"), 0);
  EXPECT_GE(LogLines("|6012||other#C#|8004|******|"), 1);
  open_log(log_path_.c_str());
}

// ---- an insert whose answer did not come in time ----

class Ksb2c0TimedOutInsertTest : public Ksb2c0PushTest {
 protected:
  // Sends a buy-open order of cu2501 (3 at 71230, OrderRef 88, RequestID 9) whose
  // answer times out; returns what was posted.
  std::vector<st_cpack> SendTimedOut(const char* order_ref = "88",
                                     const std::pair<int, std::string>& reply = {kB2cTimeoutCode,
                                                                                 ""}) {
    st_cpack pack = request(TID_ReqOrderInsert, "8001", kRid);
    CThostFtdcInputOrderField field{};
    copy_field(field.InstrumentID, "cu2501");
    copy_field(field.OrderRef, order_ref);
    field.Direction = '0';
    field.CombOffsetFlag[0] = '0';
    field.CombHedgeFlag[0] = '1';
    field.VolumeTotalOriginal = 3;
    field.LimitPrice = 71230;
    field.RequestID = 9;
    put_body(pack, field);
    g_script.replies = {reply};
    size_t before = mark();
    a_->DoRequest(&pack);
    return since(before);
  }
  // Runs the order query of the due orders with the scripted answer.
  std::vector<st_cpack> Reconcile(const std::vector<std::pair<int, std::string>>& replies) {
    g_script.replies = {replies.begin(), replies.end()};
    g_script.sent.clear();
    g_now_ms += 60000;  // past one answer bound, whatever the time divisor
    size_t before = mark();
    a_->ReconcileTimedOut();
    return since(before);
  }
  static constexpr uint32_t kRid = 71;
};

TEST_F(Ksb2c0TimedOutInsertTest, ATimeOutPostsNoErrorAndThePushAnswersTheRequest) {
  EXPECT_TRUE(SendTimedOut().empty());  // no 400005: the order may live
  EXPECT_FALSE(b2c_book().AnyPendingDue(g_now_ms));
  auto posted = Push({order_push("8001", 12, 'a', 3, 0)});  // OrderRef 88
  ASSERT_EQ(types(posted),
            (std::vector<uint32_t>{TID_ReqOrderInsert, TID_OnRtnOrder, TID_OnRtnOrder}));
  EXPECT_EQ(+posted[0].rid, kRid);
  EXPECT_EQ(+posted[0].error_id, 0);
  CThostFtdcOrderField ret = Order(posted[2]);
  EXPECT_EQ(+posted[2].rid, kRid);
  EXPECT_STREQ(ret.OrderRef, "88");
  EXPECT_EQ(ret.RequestID, 9);
  EXPECT_EQ(ret.BrokerOrderSeq, 12);
  // Answered once: nothing is left for the order query.
  g_now_ms += 60000;
  EXPECT_FALSE(b2c_book().AnyPendingDue(g_now_ms));
  // A push of another order with the same OrderRef but other values answers nothing.
  SendTimedOut("89");
  auto other = Push({with_item(order_push("8001", 13, 'a', 5, 0), 47, "89")});
  EXPECT_TRUE(Of(other, TID_ReqOrderInsert).empty());
}

// The reporter thread sleeps until NextPendingDue: at that time, not a millisecond later,
// its pass finds the order due; once answered, nothing is left to wake for.
TEST_F(Ksb2c0TimedOutInsertTest, TheThreadSleepsUntilTheTimedOutOrderMayBeDecided) {
  EXPECT_EQ(b2c_book().NextPendingDue(), 0u);
  SendTimedOut();
  const uint64_t due = b2c_book().NextPendingDue();
  ASSERT_GT(due, g_now_ms);
  EXPECT_FALSE(b2c_book().AnyPendingDue(due - 1));
  EXPECT_TRUE(b2c_book().AnyPendingDue(due));
  Push({order_push("8001", 12, 'a', 3, 0)});  // its push answers it
  EXPECT_EQ(b2c_book().NextPendingDue(), 0u);
}

TEST_F(Ksb2c0TimedOutInsertTest, AnUnreadableReplyIsDecidedAsATimeOut) {
  // Neither "Y" nor "N", or "Y" without a readable order: the order may live.
  for (const char* reply : {"||||", "A|ST|6021|Y|abc|", "A|ST|6021|Y|0|"}) {
    b2c_book().Clear();
    b2c_book().SetInstrumentExchange("cu2501", 'A');
    EXPECT_TRUE(SendTimedOut("88", {0, reply}).empty()) << reply;
    auto posted = Reconcile({{0, head_reply(1)}, {0, order_record(21)}});
    EXPECT_EQ(types(posted), (std::vector<uint32_t>{TID_ReqOrderInsert, TID_OnRtnOrder})) << reply;
  }
}

TEST_F(Ksb2c0TimedOutInsertTest, ASessionLostOnTheWayIsDecidedAsATimeOut) {
  // The session ended while the answer was awaited: the order may be at the broker, so
  // no refusal goes out until the order query says where it stands.
  EXPECT_TRUE(SendTimedOut("88", {kB2cSessionLostCode, ""}).empty());
  auto found = Reconcile({{0, head_reply(1)}, {0, order_record(21)}});
  EXPECT_EQ(types(found), (std::vector<uint32_t>{TID_ReqOrderInsert, TID_OnRtnOrder}));
  EXPECT_EQ(+found[0].error_id, 0);
  b2c_book().Clear();
  b2c_book().SetInstrumentExchange("cu2501", 'A');
  EXPECT_TRUE(SendTimedOut("88", {kB2cSessionLostCode, ""}).empty());
  auto absent = Reconcile({{0, head_reply(0)}});
  ASSERT_EQ(types(absent), (std::vector<uint32_t>{TID_OnErrRtnOrderInsert}));
  EXPECT_NE(+absent[0].error_id, 0);
}

TEST_F(Ksb2c0TimedOutInsertTest, TheOrderQueryDecidesWhenNoPushCame) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::string>> replies;
    std::vector<uint32_t> posted;
    int error_id;  // of the first record posted
    int seq;       // BrokerOrderSeq of the order return, 0: none
    bool still_pending;
  } cases[] = {
      {"one candidate",
       {{0, head_reply(2)}, {0, order_record(21)}, {0, order_record(22, 'a', " ", 1)}},
       {TID_ReqOrderInsert, TID_OnRtnOrder},
       0,
       21,
       false},
      {"absent: another volume and another price",
       {{0, head_reply(2)},
        {0, order_record(22, 'a', " ", 1)},
        {0, order_record(23, 'a', " ", 3, "71240")}},
       {TID_OnErrRtnOrderInsert},
       b2c::kOrderAbsent,
       0,
       false},
      {"absent: the only match is tied to another request",
       {{0, head_reply(1)}, {0, order_record(7)}},
       {TID_OnErrRtnOrderInsert},
       b2c::kOrderAbsent,
       0,
       false},
      {"two candidates: none taken",
       {{0, head_reply(2)}, {0, order_record(24)}, {0, order_record(25)}},
       {},
       0,
       0,
       true},
      {"the query fails: asked again later", {{kB2cTimeoutCode, ""}}, {}, 0, 0, true},
      {"a damaged record proves nothing",
       {{0, head_reply(1)}, {0, with_item(order_record(26), 16, "abc")}},
       {},
       0,
       0,
       true},
  };
  for (const auto& c : cases) {
    b2c_book().Clear();
    b2c_book().SetInstrumentExchange("cu2501", 'A');
    b2c_book().StoreOrigin({7, 1, "5"});
    ASSERT_TRUE(SendTimedOut().empty()) << c.what;
    auto posted = Reconcile(c.replies);
    ASSERT_EQ(types(posted), c.posted) << c.what;
    ASSERT_FALSE(g_script.sent.empty());
    EXPECT_NE(g_script.sent[0].text.find("|6019|"), std::string::npos) << c.what;
    if (!posted.empty()) {
      EXPECT_EQ(+posted[0].rid, kRid) << c.what;
      EXPECT_EQ(+posted[0].error_id, c.error_id) << c.what;
    }
    if (c.seq) {
      CThostFtdcOrderField ret = Order(posted[1]);
      EXPECT_EQ(ret.BrokerOrderSeq, c.seq) << c.what;
      EXPECT_STREQ(ret.OrderRef, "88") << c.what;
      EXPECT_EQ(ret.RequestID, 9) << c.what;
    }
    PendingOrder left;
    EXPECT_EQ(b2c_book().TakePending("8001", "88", &left), c.still_pending) << c.what;
  }
}

}  // namespace

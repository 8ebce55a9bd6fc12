// ShZdTradeLib.so against the simulated broker running in-process, with the foreign set
// and an account holding HKD and USD: the library linked as the ZhiDa adapter links it,
// driven with the adapter's messages, every message it hands back recorded in order.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/zhida/shzd_trade_lib.h"
#include "sim/broker/sim_broker.h"
#include "sim/zhida/zd_trader.h"
#include "tests/sim/broker_test_fixture.h"

namespace {

using simbroker::test::kDay;
using simbroker::test::kTrader;
using simbroker::test::kTraderPassword;
using simbroker::test::Touch;
// Plays the adapter's part against a broker on a local port: messages made of a type and numbered
// text tags are sent, and the messages that come back are matched by type and tag. The fixture
// connects the trade side only, so a test logs in first unless it is about having no login, and
// connects the quote side itself. Replies are recorded in one list under a mutex and searched from
// an index taken before sending. Orders are tied to their replies by the request id in tag 305,
// then to the broker by the number in tag 301. The last test needs no broker and checks the
// message class alone.
constexpr int kWaitMs = 10000;

// A received message: its slot (0 trade, 1 quote) and a copy.
struct Received {
  int slot = 0;
  CShZdMessage message;
  std::string type() const { return message.GetMesgType(); }
  // A tag that was never set reads "", so a missing tag and an empty one look alike here.
  std::string operator[](int tag) const { return message.GetString(tag); }
};

// Trade and quote messages go through Add into the same list, so an index gives the order of
// arrival across both slots. Messages are copied in, so they can be read after the library's
// callback has returned.
class Receiver : public IShZdTradeOutLib {
 public:
  int OnReceiveTradeInfo(const CShZdMessage* message) override { return Add(0, *message); }
  int OnReceiveMarketInfo(const CShZdMessage* message) override { return Add(1, *message); }
  int OnReceiveErrorInfo(int code, const char*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Error codes have a list of their own, so they do not shift the indexes of the messages.
    errors_.push_back(code);
    cv_.notify_all();
    return 0;
  }
  void SetOption(int) override {}

  // Index of the first message from `from` on that passes the test; -1 after the wait.
  int Wait(const std::function<bool(const Received&)>& test, size_t from = 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    int found = -1;
    // The predicate runs under mutex_, at once and again after each wakeup, so it may look only at
    // the message it is given and must not call the receiver.
    cv_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] {
      for (size_t i = from; i < received_.size(); ++i) {
        if (test(received_[i])) return (found = static_cast<int>(i)) >= 0;
      }
      return false;
    });
    return found;
  }
  int WaitType(const std::string& type, size_t from = 0) {
    return Wait([type](const Received& r) { return r.type() == type; }, from);
  }
  Received At(int i) {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_.at(static_cast<size_t>(i));
  }
  std::vector<Received> OfType(const std::string& type, size_t from = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Received> out;
    for (size_t i = from; i < received_.size(); ++i) {
      if (received_[i].type() == type) out.push_back(received_[i]);
    }
    return out;
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_.size();
  }
  // Called with every later trade message from inside the callback.
  void OnTrade(std::function<void(const Received&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    on_trade_ = std::move(hook);
  }

 private:
  int Add(int slot, const CShZdMessage& m) {
    std::function<void(const Received&)> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back(Received{slot, m});
      // Only trade messages reach the hook; for a quote it stays empty and the call below is
      // skipped.
      if (slot == 0) hook = on_trade_;
    }
    cv_.notify_all();
    // Run without the lock, because a hook may connect again from here and the messages that
    // follow need mutex_. It gets a fresh copy, as an element of the list may move once the lock
    // is gone.
    if (hook) hook(Received{slot, m});
    return 0;
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Received> received_;
  std::vector<int> errors_;
  std::function<void(const Received&)> on_trade_;
};

CShZdMessage Message(const char* type, const std::map<int, std::string>& tags) {
  CShZdMessage m;
  m.SetMsgType(type);
  // The map hands the tags over in ascending number, whatever order the caller wrote them in.
  for (const auto& [tag, value] : tags) m.SetTag(tag, value.c_str());
  return m;
}

// The foreign set's first id of a product (HSI2501, ... for the test's trading day).
std::string ForeignId(const std::string& product) {
  // Ids depend on the trading day, so this must use the same kDay as SetUp for the id to be one
  // the broker knows. The first match in the list wins.
  for (const auto& s : simbroker::ForeignInstruments(kDay)) {
    if (s.product == product) return s.id;
  }
  return "";
}

class ZhiDa : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the library and the broker start, so that neither can read the old value. With
    // the divisor at 10, giving up after 300 ms stands for 3 seconds.
    setenv("CORVANE_TIME_DIVISOR", "10", 1);  // a refused connect gives up after 300 ms
    simbroker::SimBrokerConfig c = simbroker::test::TestConfig();
    // The foreign set is added to the usual instruments and does not replace them: one test asks
    // for cu2502 next to the foreign ids.
    for (const auto& s : simbroker::ForeignInstruments(kDay)) c.instruments.push_back(s);
    // HKD has to stay first: the login test expects the default currency account to be the first
    // one listed here.
    for (auto& a : c.accounts) a.currencies = {{"HKD", 500000}, {"USD", 100000}};
    broker_ = std::make_unique<simbroker::SimBroker>(c);
    ASSERT_TRUE(broker_->Start(0));
    hsi_ = ForeignId("HSI");
    mhi_ = ForeignId("MHI");
    lib_ = GetShZdTradeLib();
    ASSERT_NE(lib_, nullptr);
    ASSERT_EQ(lib_->Init(), 0);
    // Registered before connecting, so that no message can arrive without a receiver.
    lib_->RegisterOutLib(&out_);
    // The result of a connect is its return value, so there is no message to wait for. Nobody is
    // logged in yet at this point.
    ASSERT_EQ(lib_->ConnectTrade("127.0.0.1", broker_->port()), 0);
  }
  void TearDown() override {
    // The library is released while the broker and out_, which it may still be using, are alive.
    lib_->Release();
    broker_->Stop();
  }
  Received Send(const CShZdMessage& m, const std::string& answer) {
    // Taken before sending, so an earlier reply of the same type is not mistaken for this one. The
    // first reply of that type wins, so do not use Send while another request of the kind is open.
    size_t from = out_.size();
    EXPECT_EQ(lib_->SendTradeMessage(&m), 0);
    int i = out_.WaitType(answer, from);
    EXPECT_GE(i, 0) << answer;
    // After a timeout the caller gets an empty message whose tags all read "", so its checks fail
    // plainly and At is never given -1.
    return i < 0 ? Received{} : out_.At(i);
  }
  // A 0 says only that the message was taken. An order sent before the login also gets 0 and
  // learns of its refusal from the O1.
  int Post(const CShZdMessage& m) { return lib_->SendTradeMessage(&m); }
  // Returns the A1 whatever its code, so a test that depends on the outcome has to look at tag 404
  // itself.
  Received LogIn() { return Send(Message("A", {{12, kTrader}, {16, kTraderPassword}}), "A1"); }
  // An order message as the adapter builds it; its O1 with status `status` (405).
  CShZdMessage Order(const std::string& id, const char* side, int volume, const char* price,
                     const char* kind, int request) {
    // Tag 11 names the currency account, the trader's id with the currency appended. It is fixed
    // to HKD, and tag 306 to HKEX, so this helper suits only products traded there in that
    // currency.
    return Message("O", {{12, kTrader},
                         {11, std::string(kTrader) + "HKD"},
                         {306, "HKEX"},
                         {307, id},
                         {308, side},
                         {309, std::to_string(volume)},
                         {310, price},
                         {401, kind},
                         {305, std::to_string(request)}});
  }
  int WaitOrder(int request, const char* status, size_t from = 0) {
    std::string r = std::to_string(request);
    return out_.Wait(
        [r, status](const Received& m) {
          // An order gets an O1 for each state reported, so request and status must match
          // together. The tests wait for "2" at the exchange, "3" part traded and "4" all traded.
          return m.type() == "O1" && m[305] == r && m[405] == status;
        },
        from);
  }

  std::unique_ptr<simbroker::SimBroker> broker_;
  Receiver out_;
  IShZdTradeLib* lib_ = nullptr;
  std::string hsi_, mhi_;
};

TEST_F(ZhiDa, LoginGoodAndRefused) {
  Received bad = Send(Message("A", {{12, kTrader}, {16, "wrong"}}), "A1");
  // Codes are compared as text with their leading zeros; "00000" means success.
  EXPECT_EQ(bad[404], "00003");
  EXPECT_FALSE(bad[409].empty());
  // Sent on the connection that was just refused, so this also shows that a failed login leaves it
  // usable.
  Received good = LogIn();
  EXPECT_EQ(good[404], "00000");
  EXPECT_EQ(good[409], "");
  EXPECT_EQ(good[12], kTrader);
  // The default currency account: the account's first foreign currency.
  EXPECT_EQ(good[11], std::string(kTrader) + "HKD");
}

TEST_F(ZhiDa, InstrumentsCarryExchangeTickAndCurrency) {
  LogIn();
  size_t from = out_.size();
  CShZdMessage hy = Message("HY", {{11, std::string(kTrader) + "HKD"}, {305, ""}});
  ASSERT_EQ(lib_->SendTradeMessage(&hy), 0);
  struct Want {
    std::string id, exchange, tick, currency;
  } wants[] = {{hsi_, "HKEX", "1", "HKD"},
               {ForeignId("CN"), "SGX", "1", "USD"},
               {ForeignId("CL"), "NYMEX", "0.01", "USD"},
               {"cu2502", "SHFE", "10", "CNY"}};
  for (const Want& w : wants) {
    // The replies have the same type as the request, HY, one for each instrument, so every wanted
    // id is searched for on its own from the same index.
    int i = out_.Wait([&](const Received& m) { return m.type() == "HY" && m[227] == w.id; }, from);
    ASSERT_GE(i, 0) << w.id;
    Received m = out_.At(i);
    EXPECT_EQ(m[306], w.exchange) << w.id;
    // Ticks are compared as text, so the format counts too: "0.01" for CL, but a plain "1" without
    // decimals for HSI.
    EXPECT_EQ(m[337], w.tick) << w.id;
    EXPECT_EQ(m[200], w.currency) << w.id;
    EXPECT_FALSE(m[332].empty()) << w.id;
  }
}

TEST_F(ZhiDa, AccountAnswersOncePerCurrency) {
  LogIn();
  size_t from = out_.size();
  // The request names the HKD account, yet the replies are expected to cover every currency the
  // trader holds.
  CShZdMessage ac = Message("AC", {{12, kTrader}, {11, std::string(kTrader) + "HKD"}});
  ASSERT_EQ(lib_->SendTradeMessage(&ac), 0);
  struct Want {
    const char* currency;
    const char* available;  // nullptr: some (CNY margin holds the account's positions)
  } wants[] = {{"CNY", nullptr}, {"HKD", "500000"}, {"USD", "100000"}};
  for (const Want& w : wants) {
    int i = out_.Wait([&](const Received& m) { return m.type() == "AC1" && m[200] == w.currency; },
                      from);
    ASSERT_GE(i, 0) << w.currency;
    Received m = out_.At(i);
    EXPECT_EQ(m[11], std::string(kTrader) + w.currency);
    if (w.available) {
      EXPECT_EQ(m[201], w.available) << w.currency;
    }
    EXPECT_FALSE(m[201].empty());
    EXPECT_EQ(m[404], "00000");
  }
  // Counted once all three have been seen, so a currency answered twice by then would show.
  EXPECT_EQ(out_.OfType("AC1", from).size(), std::size(wants));
}

TEST_F(ZhiDa, OrderFillAndCancelMessages) {
  LogIn();
  size_t from = out_.size();
  ASSERT_EQ(Post(Order(hsi_, "1", 3, "19000", "1", 61)), 0);
  // Reported once it is at the exchange: status "2", the O's request id in 305.
  int placed = WaitOrder(61, "2", from);
  ASSERT_GE(placed, 0);
  Received o1 = out_.At(placed);
  EXPECT_EQ(o1[12], kTrader);
  EXPECT_EQ(o1[11], std::string(kTrader) + "HKD");
  EXPECT_EQ(o1[307], hsi_);
  EXPECT_EQ(o1[306], "HKEX");
  EXPECT_EQ(o1[308], "1");
  EXPECT_EQ(o1[309], "3");
  EXPECT_EQ(o1[310], "19000");
  EXPECT_EQ(o1[404], "00000");
  EXPECT_FALSE(o1[300].empty());
  // Tag 301 is the broker's order number as text. atoi gives 0 when there is no number, which the
  // ASSERT_GT catches before FillOrder uses it.
  int number = std::atoi(o1[301].c_str());
  ASSERT_GT(number, 0);
  EXPECT_TRUE(out_.OfType("O1", from).size() == 1u) << "the unknown first state is not reported";

  size_t at = out_.size();
  // Fills 1 of 3, so 2 stay in the queue: the O3 reports a volume of "1", and the order moves to
  // status "3" and can still be cancelled.
  ASSERT_EQ(broker_->FillOrder(number, 19000, 1), 0);
  int fill = out_.WaitType("O3", at);
  ASSERT_GE(fill, 0);
  Received o3 = out_.At(fill);
  EXPECT_EQ(o3[301], o1[301]);
  EXPECT_FALSE(o3[304].empty());
  EXPECT_EQ(o3[315], "1");
  EXPECT_EQ(o3[313], "19000");
  EXPECT_EQ(o3[328].size(), 10u);        // YYYY-MM-DD
  EXPECT_GE(WaitOrder(61, "3", at), 0);  // part traded, queueing

  at = out_.size();
  ASSERT_EQ(
      Post(Message(
          "C",
          {{12, kTrader}, {11, std::string(kTrader) + "HKD"}, {301, o1[301]}, {300, o1[300]}})),
      0);
  int c1 = out_.WaitType("C1", at);
  ASSERT_GE(c1, 0);
  EXPECT_EQ(out_.At(c1)[404], "00000");
  EXPECT_EQ(out_.At(c1)[301], o1[301]);

  // A second cancel of the finished order, and one of an unknown number, are refused.
  struct Case {
    // The first number is the order just cancelled, the second was never given out, and each has
    // its own code. These cancels carry only tags 12 and 301, which is enough to be answered.
    std::string number;
    std::string code;
  } cases[] = {{o1[301], "00026"}, {"999999", "90005"}};
  for (const Case& c : cases) {
    at = out_.size();
    Received refused = Send(Message("C", {{12, kTrader}, {301, c.number}}), "C1");
    EXPECT_EQ(refused[404], c.code) << c.number;
    EXPECT_FALSE(refused[409].empty()) << c.number;
  }
}

TEST_F(ZhiDa, RefusedOrderAnswersO1WithCodeAndText) {
  LogIn();
  // Arms the broker to refuse the next insert. The refusal comes back as an O1, the type that also
  // reports accepted orders, so only tag 404 tells them apart.
  broker_->RefuseNext(simbroker::kind::kReqOrderInsert, simbroker::err::kInsufficientMoney);
  Received o1 = Send(Order(hsi_, "1", 1, "19000", "1", 62), "O1");
  EXPECT_EQ(o1[404], "00031");
  EXPECT_FALSE(o1[409].empty());
  EXPECT_EQ(o1[305], "62");
}

TEST_F(ZhiDa, OrderBeforeTheLoginIsRefusedNamingItsRequestAndInstrument) {
  // SetUp has connected but not logged in, so this order goes out without a session.
  Received o1 = Send(Order(hsi_, "2", 1, "19000", "1", 64), "O1");
  EXPECT_EQ(o1[404], "90002");
  EXPECT_EQ(o1[305], "64");
  // Instrument and side are returned from the request itself, so the adapter can place the refusal
  // without looking the order up.
  EXPECT_EQ(o1[307], hsi_);
  EXPECT_EQ(o1[308], "2");
}

TEST_F(ZhiDa, MarketOrderFillsAtTheTouch) {
  // Side "2" sells, so the order trades at the bid of 19990 and not at the ask of 20010. The 5
  // wanted there cover its 2, so one fill completes it.
  ASSERT_TRUE(broker_->SetQuote(hsi_, Touch(19990, 5, 20010, 5)));
  LogIn();
  size_t from = out_.size();
  ASSERT_EQ(Post(Order(hsi_, "2", 2, "0", "2", 63)), 0);
  int fill = out_.WaitType("O3", from);
  ASSERT_GE(fill, 0);
  EXPECT_EQ(out_.At(fill)[313], "19990");
  EXPECT_EQ(out_.At(fill)[308], "2");
  EXPECT_GE(WaitOrder(63, "4", from), 0);  // all traded
  auto orders = broker_->GetOrders(kTrader);
  ASSERT_FALSE(orders.empty());
  EXPECT_EQ(orders.back().req.price_type, '1');
}

TEST_F(ZhiDa, PositionsOnePerInstrumentWithLongAndShortSides) {
  LogIn();
  size_t from = out_.size();
  ASSERT_EQ(Post(Order(hsi_, "1", 2, "19000", "1", 64)), 0);
  ASSERT_EQ(Post(Order(mhi_, "2", 1, "21000", "1", 65)), 0);
  int hsi = WaitOrder(64, "2", from);
  int mhi = WaitOrder(65, "2", from);
  ASSERT_GE(hsi, 0);
  ASSERT_GE(mhi, 0);
  ASSERT_EQ(broker_->FillOrder(std::atoi(out_.At(hsi)[301].c_str()), 19000, 2), 0);
  ASSERT_EQ(broker_->FillOrder(std::atoi(out_.At(mhi)[301].c_str()), 21000, 1), 0);
  // The second order is filled last, so once it is reported as all traded the client has heard of
  // both fills and the positions can be asked for.
  ASSERT_GE(WaitOrder(65, "4", from), 0);

  size_t at = out_.size();
  ASSERT_EQ(Post(Message("OS", {{12, kTrader}, {11, std::string(kTrader) + "HKD"}})), 0);
  // One row carries both sides of an instrument, and the side not held reads "0" for volume and
  // price. Each position comes from a single fill, so its price is that fill's.
  struct Want {
    std::string id, long_volume, long_price, short_volume, short_price;
  } wants[] = {{hsi_, "2", "19000", "0", "0"}, {mhi_, "0", "0", "1", "21000"}};
  for (const Want& w : wants) {
    int i = out_.Wait([&](const Received& m) { return m.type() == "OS1" && m[307] == w.id; }, at);
    ASSERT_GE(i, 0) << w.id;
    Received m = out_.At(i);
    EXPECT_EQ(m[442], w.long_volume) << w.id;
    EXPECT_EQ(m[443], w.long_price) << w.id;
    EXPECT_EQ(m[445], w.short_volume) << w.id;
    EXPECT_EQ(m[447], w.short_price) << w.id;
    EXPECT_EQ(m[11], std::string(kTrader) + "HKD");
  }
  // The USD currency account holds none of them; another account's is not answered.
  at = out_.size();
  CShZdMessage usd = Message("OS", {{12, kTrader}, {11, std::string(kTrader) + "USD"}});
  ASSERT_EQ(lib_->SendTradeMessage(&usd), 0);
  CShZdMessage other = Message("OS", {{12, kTrader}, {11, "000999HKD"}});
  ASSERT_EQ(lib_->SendTradeMessage(&other), 0);
  // A missing reply cannot be waited for, so this later request serves as a fence: once its AC1 is
  // in, an OS1 for either query would already be in the list.
  Received fence = Send(Message("AC", {{12, kTrader}}), "AC1");  // answered after the OS
  (void)fence;
  EXPECT_TRUE(out_.OfType("OS1", at).empty());
}

TEST_F(ZhiDa, QuoteSubscriptionGivesMa1WithItsPrices) {
  LogIn();
  // Quotes have a connection of their own, here to the same port, and their messages arrive in
  // slot 1.
  ASSERT_EQ(lib_->ConnectMarket("127.0.0.1", broker_->port()), 0);
  size_t from = out_.size();
  // Names the same instrument twice, so a list with a repeat must be accepted too.
  CShZdMessage ma = Message(
      "MA",
      {{11, std::string(kTrader) + "HKD"}, {201, "+"}, {307, "HKEX," + hsi_ + ";HKEX," + hsi_}});
  ASSERT_EQ(lib_->SendMarketMessage(&ma), 0);
  simbroker::Quote q = Touch(19995, 3, 20005, 4);
  q.last = 20000;
  // Pushed again until the subscription has certainly been taken.
  int i = -1;
  for (int attempt = 0; attempt < 50 && i < 0; ++attempt) {
    ASSERT_TRUE(broker_->SetQuote(hsi_, q));
    // Switches the bid volume between 3 and 6, so no two pushes in a row are identical, while the
    // fields checked below stay the same.
    q.bid_volume[0] = q.bid_volume[0] == 3 ? 6 : 3;
    i = out_.Wait([&](const Received& m) { return m.slot == 1 && m.type() == "MA1"; }, from);
  }
  ASSERT_GE(i, 0);
  // The first MA1 need not show this test's quote, so the search goes on for one with its bid of
  // 19995.
  i = out_.Wait(
      [&](const Received& m) { return m.slot == 1 && m[307] == hsi_ && m[500] == "19995"; }, from);
  ASSERT_GE(i, 0);
  Received m = out_.At(i);
  EXPECT_EQ(m[502], "20005");
  EXPECT_EQ(m[503], "4");
  EXPECT_EQ(m[504], "20000");
  EXPECT_FALSE(m[509].empty());
  EXPECT_FALSE(m[507].empty());
}

// Orders sent right behind the login wait for it, and leave in the order they were sent.
TEST_F(ZhiDa, OrdersRightBehindTheLoginLeaveInOrder) {
  // Posted without waiting for the A1, so the orders below can be handed over while the login is
  // still open.
  ASSERT_EQ(Post(Message("A", {{12, kTrader}, {16, kTraderPassword}})), 0);
  for (int request : {91, 92, 93}) {
    ASSERT_EQ(Post(Order(hsi_, "1", 1, "19000", "1", request)), 0);
  }
  // Starting from 0 makes the first comparison check that the number is valid at all; after that
  // each must be higher than the one before.
  int previous = 0;
  for (int request : {91, 92, 93}) {
    // Searches from the start of the list, which is fine because each request id is used once in
    // this test.
    int i = WaitOrder(request, "2");
    ASSERT_GE(i, 0) << request;
    int number = std::atoi(out_.At(i)[301].c_str());
    EXPECT_GT(number, previous) << request;
    previous = number;
  }
}

// A connect slot called from inside a trade callback (which may run on the trade
// session's own thread) replaces the session; the client logs in again and trades.
TEST_F(ZhiDa, ConnectFromInsideACallbackReplacesTheSession) {
  LogIn();
  // Shared with the hook, which may still run once this body has returned.
  auto reconnected = std::make_shared<std::atomic<int>>(-1);
  // The hook takes copies of the pointer and the port instead of `this`, so it does not depend on
  // the fixture's members if it runs late.
  IShZdTradeLib* lib = lib_;
  int port = broker_->port();
  out_.OnTrade([reconnected, lib, port](const Received& m) {
    // The value -1 means no connect has returned yet, so later O1 messages do not connect again
    // once a result of 0 is stored.
    if (m.type() == "O1" && m[305] == "94" && m[405] == "2" && reconnected->load() < 0) {
      reconnected->store(lib->ConnectTrade("127.0.0.1", port));
    }
  });
  size_t from = out_.size();
  ASSERT_EQ(Post(Order(hsi_, "1", 1, "19000", "1", 94)), 0);
  ASSERT_GE(WaitOrder(94, "2", from), 0);
  // The hook runs on after the message is recorded: wait for its connect's result.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (reconnected->load() < 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(reconnected->load(), 0);
  // The session that replaced the old one starts without a login, so orders need a new one first.
  Received again = LogIn();
  EXPECT_EQ(again[404], "00000");
  from = out_.size();
  ASSERT_EQ(Post(Order(hsi_, "1", 1, "19000", "1", 95)), 0);
  EXPECT_GE(WaitOrder(95, "2", from), 0);
}

TEST_F(ZhiDa, ConnectToAClosedPortFails) {
  // A port nobody listens on: bound and closed again.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The braces zero the address, which leaves the port at 0: bind then picks a free one and
  // getsockname reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  // The socket never listened, so once it is closed a connect to its port finds nobody.
  close(fd);
  IShZdTradeLib* other = GetShZdTradeLib();
  ASSERT_EQ(other->Init(), 0);
  EXPECT_EQ(other->ConnectTrade("127.0.0.1", ntohs(addr.sin_port)), zdsim::kErrConnect);
  EXPECT_EQ(other->ConnectMarket("127.0.0.1", 0), zdsim::kErrConnect);
  // Released here because TearDown releases only lib_.
  other->Release();
}

// Every message type the adapter sends or reads keeps its type and tags through a copy
// and an assignment; a tag never set reads "".
TEST(ShZdMessage, EveryTypeRoundTrips) {
  // The values include an empty string and one with leading blanks ("  88"), so a copy that
  // trimmed or dropped either would show.
  struct Case {
    const char* type;
    std::map<int, std::string> tags;
  } cases[] = {
      {"A", {{12, "000301"}, {16, "secret"}}},
      {"A1", {{12, "000301"}, {11, "000301HKD"}, {404, "00000"}, {409, ""}}},
      {"O",
       {{12, "000301"},
        {11, "000301HKD"},
        {306, "HKEX"},
        {307, "HSI2701"},
        {308, "1"},
        {309, "2"},
        {310, "21000.00"},
        {401, "1"},
        {305, "17"}}},
      {"O1", {{301, "12"}, {300, "  88"}, {405, "2"}, {345, "2027-01-05"}, {346, "09:30:00"}}},
      {"O3", {{301, "12"}, {304, "T1"}, {315, "1"}, {313, "21000"}, {328, "2027-01-05"}}},
      {"C", {{12, "000301"}, {301, "12"}, {310, "0"}, {315, "0"}}},
      {"C1", {{301, "12"}, {404, "00026"}, {409, "\xb3\xb7\xb5\xa5"}}},
      {"ORS", {{12, "000301"}, {11, "000301HKD"}}},
      {"ORS1", {{301, "12"}, {405, "6"}}},
      {"FS", {{12, "000301"}, {11, "000301USD"}}},
      {"FS1", {{304, "T1"}, {326, "10:00:00"}}},
      {"OS", {{12, "000301"}, {11, "000301HKD"}}},
      {"OS1", {{307, "HSI2701"}, {442, "2"}, {443, "21000"}, {445, "0"}, {447, "0"}}},
      {"AC", {{12, "000301"}, {11, "000301HKD"}}},
      {"AC1", {{11, "000301USD"}, {200, "USD"}, {201, "100000"}, {204, "100000"}}},
      {"HY", {{227, "HSI2701"}, {306, "HKEX"}, {332, "HSI"}, {337, "1"}, {200, "HKD"}}},
      {"MA", {{11, "000301HKD"}, {201, "+"}, {307, "HKEX,HSI2701;HKEX,MHI2701"}}},
      {"MA1", {{307, "HSI2701"}, {504, "21010"}, {501, "3"}}},
  };
  for (const Case& c : cases) {
    CShZdMessage m = Message(c.type, c.tags);
    CShZdMessage copy(m);
    CShZdMessage assigned;
    // Gives the target a tag of its own first. The assignment must replace the whole contents, so
    // 999 has to read "" afterwards and not "gone".
    assigned.SetTag(999, "gone");
    assigned = copy;
    // Changes the source after both copies were made. If they shared its tags, the types that
    // carry tag 12, such as "A" and "O", would read the new text below.
    m.SetTag(12, "changed after the copy");
    for (const CShZdMessage* x : {&copy, &assigned}) {
      EXPECT_STREQ(x->GetMesgType(), c.type);
      for (const auto& [tag, value] : c.tags) EXPECT_EQ(x->GetString(tag), value) << c.type << tag;
      EXPECT_STREQ(x->GetString(999), "") << c.type;
      EXPECT_STREQ(x->GetString(0), "") << c.type;
    }
  }
  CShZdMessage m;
  // A null value or type has to be accepted and read back as "", never as a null pointer.
  m.SetTag(5, nullptr);
  m.SetMsgType(nullptr);
  EXPECT_STREQ(m.GetString(5), "");
  EXPECT_STREQ(m.GetMesgType(), "");
}

}  // namespace

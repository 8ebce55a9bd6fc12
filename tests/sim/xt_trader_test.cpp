// XtTraderApi.so against the simulated broker running in-process: the library linked as
// the XT adapter links it, driven through its calls, its callbacks recorded in order.
#include "sim/xt/xt_trader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/xt/xt_trader_api.h"
#include "sim/broker/protocol.h"
#include "sim/broker/sim_broker.h"
#include "tests/sim/broker_test_fixture.h"

namespace {

using simbroker::test::kDay;
using simbroker::test::kTrader;
using simbroker::test::kTraderPassword;
using simbroker::test::Touch;
// Each test runs a real client session: the fixture starts a broker on a local port and connects
// the library to it, the test makes a call, and the callbacks that result are checked. Callbacks
// land in one list behind a mutex, and a test waits on that list with a predicate, usually from an
// index taken before the call so that older events cannot satisfy it. Order is checked by
// comparing indexes. The broker object is also used directly, to fill, refuse or drop things and
// to read what arrived. Trading calls need a login that has reached the ready status. A wait on
// the list gives up after kWaitMs, ten seconds.
constexpr int kWaitMs = 10000;

// One callback as the client saw it.
struct Event {
  // Tells which callback made the event: 0 connection, 1 login answer, 3 account answer, 7
  // position answer, 9 order push, 10 deal push, 11 order error, 12 cancel error, 13 login status,
  // 16 account push, 18 order answer, 19 cancel answer. Fields the callback does not fill keep
  // their defaults, so a predicate has to test the slot first.
  int slot = -1;
  int request_id = 0;
  int order_id = 0;  // slot 18
  int status = 0;    // slot 13
  bool connected = false;
  bool last = false;
  // Set by slots 3 and 7 only, whose data pointer may be null. The push slots carry a record too
  // but leave this false.
  bool has_data = false;
  int error_id = 0;
  // The records are held by value, so a test can read them long after the callback that brought
  // them has returned.
  xti::COrderDetail order;
  xti::CDealDetail deal;
  xti::CAccountDetail account;
  xti::CPositionStatics position;
  xti::COrderError order_error;
  xti::CCancelError cancel_error;
};

// The library's callbacks append while the test thread waits and reads, so the list is touched
// only under mutex_. Nothing is ever removed from it, so an index keeps naming the same event and
// two indexes can be compared to learn which came first.
class Recorder : public xti::XtTraderApiCallback {
 public:
  void onConnected(bool success, const char*) override {
    // A loss and a connection share slot 0, so a test waiting for either must look at the
    // connected flag as well.
    Add([&](Event& e) { e.slot = 0, e.connected = success; });
  }
  void onUserLogin(const char*, const char*, int request_id, const xti::XtError& error) override {
    Add([&](Event& e) { e.slot = 1, e.request_id = request_id, e.error_id = error.errorID(); });
  }
  void onReqAccountDetail(const char*, int request_id, const xti::CAccountDetail* data,
                          bool is_last, const xti::XtError& error) override {
    Add([&](Event& e) {
      e.slot = 3, e.request_id = request_id, e.last = is_last, e.error_id = error.errorID();
      // The assignment inside the condition is meant: it records whether a pointer came and lets
      // the copy happen only when one did.
      if ((e.has_data = data != nullptr)) e.account = *data;
    });
  }
  void onReqPositionStatics(const char*, int request_id, const xti::CPositionStatics* data,
                            bool is_last, const xti::XtError& error) override {
    Add([&](Event& e) {
      e.slot = 7, e.request_id = request_id, e.last = is_last, e.error_id = error.errorID();
      if ((e.has_data = data != nullptr)) e.position = *data;
    });
  }
  void onRtnOrderDetail(const xti::COrderDetail* data) override {
    // The push callbacks need a non-null record, since they copy it without a test, unlike the
    // answers in slots 3 and 7.
    Add([&](Event& e) { e.slot = 9, e.order = *data; });
  }
  void onRtnDealDetail(const xti::CDealDetail* data) override {
    Add([&](Event& e) { e.slot = 10, e.deal = *data; });
  }
  void onRtnOrderError(const xti::COrderError* data) override {
    // The code is copied to the common field as well, so a test can check error_id the same way on
    // a push and on an answer.
    Add([&](Event& e) { e.slot = 11, e.order_error = *data, e.error_id = data->error_id; });
  }
  void onRtnCancelError(const xti::CCancelError* data) override {
    Add([&](Event& e) { e.slot = 12, e.cancel_error = *data, e.error_id = data->error_id; });
  }
  void onRtnLoginStatus(const char*, int status, const char*) override {
    Add([&](Event& e) { e.slot = 13, e.status = status; });
  }
  void onRtnAccountDetail(const char*, const xti::CAccountDetail* data) override {
    Add([&](Event& e) { e.slot = 16, e.account = *data; });
  }
  void onOrder(int request_id, int order_id, const xti::XtError& error) override {
    // The tests read a positive order_id here as an accepted order and a negative one as an order
    // without an id, with error_id giving the reason.
    Add([&](Event& e) {
      e.slot = 18, e.request_id = request_id, e.order_id = order_id, e.error_id = error.errorID();
    });
  }
  void onCancel(int request_id, const xti::XtError& error) override {
    Add([&](Event& e) { e.slot = 19, e.request_id = request_id, e.error_id = error.errorID(); });
  }
  // Called with every later event from inside the callback that made it.
  void OnEvent(std::function<void(const Event&)> hook) {
    // Add copies the hook under this same mutex, so a hook may be set while callbacks are
    // arriving. Events recorded before are not replayed to it.
    std::lock_guard<std::mutex> lock(mutex_);
    on_event_ = std::move(hook);
  }

  // Index of the first event from `from` on that passes the test; -1 after the wait.
  int Wait(const std::function<bool(const Event&)>& test, size_t from = 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    int found = -1;
    // wait_for tries the predicate before it sleeps, so an event already in the list is found at
    // once, and every wakeup scans again from `from`. The test function runs with mutex_ held: it
    // must not call the recorder's own methods, which would lock the same mutex twice.
    cv_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] {
      for (size_t i = from; i < events_.size(); ++i) {
        // Stores the index and yields true in one step: a match at index 4 sets found to 4, and 4
        // >= 0 ends the wait. Without a match found stays -1, which the caller gets after the
        // timeout.
        if (test(events_[i])) return (found = static_cast<int>(i)) >= 0;
      }
      return false;
    });
    return found;
  }
  int WaitSlot(int slot, size_t from = 0) {
    return Wait([slot](const Event& e) { return e.slot == slot; }, from);
  }
  // Returns a copy, because a later push_back may move the elements once the lock is gone. An
  // index of -1 becomes a huge size_t and at() throws, hence the ASSERT_GE that tests put before
  // it.
  Event At(int i) {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.at(static_cast<size_t>(i));
  }
  // The size is the index the next event will get, so taken just before a call it is the `from` to
  // search for that call's effects. Events still under way from earlier calls may land behind it
  // too.
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
  }
  // Does not wait: it returns what is there now. Call it after a Wait has seen the last event of
  // interest, otherwise a short or empty result may only mean that it was too early.
  std::vector<Event> Slots(int slot, size_t from = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Event> out;
    for (size_t i = from; i < events_.size(); ++i) {
      if (events_[i].slot == slot) out.push_back(events_[i]);
    }
    return out;
  }

 private:
  template <class F>
  void Add(F fill) {
    Event e;
    fill(e);
    // The hook is copied under the lock but run after it is released. A hook may call the library,
    // which may deliver another event on this same thread; that would enter Add again and deadlock
    // if mutex_ were still held.
    std::function<void(const Event&)> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(e);
      hook = on_event_;
    }
    // Waiters are woken before the hook runs, so a test can see an event while its hook is still
    // at work.
    cv_.notify_all();
    if (hook) hook(e);
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
  std::function<void(const Event&)> on_event_;
};

// The account is fixed to kTrader. One operation value covers both the side and whether the order
// opens or closes, so there is no separate argument for either.
xti::COrdinaryOrder MakeOrder(const char* instrument, const char* market, int operation,
                              int price_type, double price, int volume) {
  xti::COrdinaryOrder o;
  simbroker::SetText(o.account_id, kTrader);
  simbroker::SetText(o.instrument, instrument);
  simbroker::SetText(o.market, market);
  o.operation_type = operation;
  o.price_type = price_type;
  o.price = price;
  o.volume = volume;
  return o;
}

class XtTrader : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the broker and the library start, since changing the environment while another
    // thread reads it is unsafe and a value set later could be missed. With the divisor at 20, a
    // pause of 50 ms stands for one of a second.
    setenv("CORVANE_TIME_DIVISOR", "20", 1);  // reconnect pauses of 50 ms
    broker_ = std::make_unique<simbroker::SimBroker>(simbroker::test::TestConfig());
    // Port 0 asks for any free port, so runs side by side do not collide; port() then gives the
    // one to connect to.
    ASSERT_TRUE(broker_->Start(0));
    api_ = xti::XtTraderApi::createXtTraderApi(
        ("tcp://127.0.0.1:" + std::to_string(broker_->port())).c_str());
    // The recorder is registered before init, so the connection event that init sets off cannot
    // get past it.
    api_->setCallback(&spi_);
    ASSERT_TRUE(api_->init());
    // A true from init does not yet mean a connection, so the test body starts only once the
    // connected event is in.
    ASSERT_GE(spi_.Wait([](const Event& e) { return e.slot == 0 && e.connected; }), 0);
  }
  void TearDown() override {
    // The library goes first, while the broker it talks to and the recorder it calls both still
    // exist.
    api_->release();
    broker_->Stop();
  }
  // Logs in and waits for the ready status; returns the index after it.
  size_t LogIn(size_t from = 0) {
    api_->reqUserLogin(kTrader, kTraderPassword, 7);
    // After a reconnection `from` must lie past the drop, or the ready status of the first login
    // would end the wait at once.
    int ready = spi_.Wait(
        [](const Event& e) { return e.slot == 13 && e.status == xti::kLoginReady; }, from);
    // An ASSERT cannot be used in a function that returns a value, so a timeout is noted and the
    // test goes on with -1 + 1 = 0, the start of the list.
    EXPECT_GE(ready, 0);
    return static_cast<size_t>(ready + 1);
  }
  // The XT order id of an order the answer (slot 18) to request_id gave.
  int OrderId(int request_id, size_t from = 0) {
    int i = spi_.Wait(
        [request_id](const Event& e) { return e.slot == 18 && e.request_id == request_id; }, from);
    // Gives -1 on a timeout and passes on the negative id of a refusal, so a caller's `> 0`
    // catches both. Having waited for the answer, the caller also knows the order has been dealt
    // with.
    return i < 0 ? -1 : spi_.At(i).order_id;
  }

  std::unique_ptr<simbroker::SimBroker> broker_;
  Recorder spi_;
  xti::XtTraderApi* api_ = nullptr;
};

TEST_F(XtTrader, LoginAnswersThenPushesLoggingInThenReady) {
  size_t after = LogIn();
  auto login = spi_.Slots(1);
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0].request_id, 7);
  EXPECT_EQ(login[0].error_id, 0);
  auto status = spi_.Slots(13);
  ASSERT_EQ(status.size(), 2u);
  EXPECT_EQ(status[0].status, xti::kLoginLoggingIn);
  EXPECT_EQ(status[1].status, xti::kLoginReady);
  EXPECT_LT(spi_.WaitSlot(1), spi_.WaitSlot(13));
  // The index behind the ready status equals the size only if nothing was recorded after it. With
  // the connection at 0, the login answer at 1 and the statuses at 2 and 3, both are 4.
  EXPECT_EQ(spi_.size(), after);
}

TEST_F(XtTrader, RefusedLoginAnswersTheErrorAndPushesNoStatus) {
  api_->reqUserLogin(kTrader, "wrong", 3);
  int i = spi_.WaitSlot(1);
  ASSERT_GE(i, 0);
  EXPECT_EQ(spi_.At(i).error_id, simbroker::err::kInvalidLogin);
  // An order before any good login is answered at once, refused.
  xti::COrdinaryOrder o = MakeOrder("m2505", "DCE", xti::kOpenLong, xti::kPriceLimit, 2900, 1);
  api_->order(&o, 4);
  i = spi_.WaitSlot(18);
  ASSERT_GE(i, 0);
  EXPECT_LT(spi_.At(i).order_id, 0);
  // This code belongs to the library's own set (xtsim), whereas the refused login above carries
  // one of the broker's.
  EXPECT_EQ(spi_.At(i).error_id, xtsim::kErrNoSession);
  EXPECT_TRUE(spi_.Slots(13).empty());
}

TEST_F(XtTrader, LimitBuyOpenPushesOrderAnswersThenDealAndAccountOnFill) {
  size_t from = LogIn();
  xti::COrdinaryOrder o = MakeOrder("m2505", "DCE", xti::kOpenLong, xti::kPriceLimit, 2900, 2);
  api_->order(&o, 21);
  int id = OrderId(21, from);
  ASSERT_GT(id, 0);
  // The order's first return goes out before the answer; an account push follows it.
  int first = spi_.WaitSlot(9, from);
  int answer = spi_.Wait([](const Event& e) { return e.slot == 18; }, from);
  ASSERT_GE(first, 0);
  EXPECT_LT(first, answer);
  EXPECT_EQ(spi_.At(first).order.order_id, id);
  EXPECT_GE(spi_.WaitSlot(16, static_cast<size_t>(first)), 0);
  // The first return need not show the queued state yet, so status '2' gets its own wait instead
  // of a check on `first`.
  int queued =
      spi_.Wait([id](const Event& e) { return e.slot == 9 && e.order.status == '2'; }, from);
  ASSERT_GE(queued, 0);
  Event q = spi_.At(queued);
  EXPECT_EQ(std::string(q.order.account_id), kTrader);
  EXPECT_EQ(std::string(q.order.instrument), "m2505");
  EXPECT_EQ(std::string(q.order.exchange), "DCE");
  // The return speaks in the broker's character codes, not in the XT constants that were sent:
  // kPriceLimit comes back as '2', and kOpenLong splits into direction '0' and offset '0'.
  EXPECT_EQ(q.order.price_type, '2');
  EXPECT_EQ(q.order.direction, '0');
  EXPECT_EQ(q.order.offset, '0');
  EXPECT_EQ(q.order.volume_total_original, 2);

  size_t before_fill = spi_.size();
  ASSERT_EQ(broker_->FillOrder(id, 2900, 2), 0);
  int deal = spi_.WaitSlot(10, before_fill);
  ASSERT_GE(deal, 0);
  Event d = spi_.At(deal);
  EXPECT_EQ(d.deal.order_id, id);
  EXPECT_EQ(d.deal.volume, 2);
  EXPECT_DOUBLE_EQ(d.deal.price, 2900);
  int filled =
      spi_.Wait([id](const Event& e) { return e.slot == 9 && e.order.status == '5'; }, before_fill);
  ASSERT_GE(filled, 0);
  // The order alone has already caused an account push, so the search starts at the deal to find
  // one that came after the fill.
  int account = spi_.WaitSlot(16, static_cast<size_t>(deal));
  ASSERT_GE(account, 0);
  EXPECT_EQ(std::string(spi_.At(account).account.account_id), kTrader);
  EXPECT_GT(spi_.At(account).account.curr_margin, 0);
}

TEST_F(XtTrader, AnyPriceOrderFillsAtTheTouch) {
  // The quote must be there before the order, which has no price of its own. A buy of 3 takes the
  // ask of 3001, where 10 are offered, so a single deal covers it.
  ASSERT_TRUE(broker_->SetQuote("m2505", Touch(2990, 10, 3001, 10)));
  size_t from = LogIn();
  xti::COrdinaryOrder o = MakeOrder("m2505", "DCE", xti::kOpenLong, xti::kPriceAny, 0, 3);
  api_->order(&o, 22);
  ASSERT_GT(OrderId(22, from), 0);
  int deal = spi_.WaitSlot(10, from);
  ASSERT_GE(deal, 0);
  EXPECT_DOUBLE_EQ(spi_.At(deal).deal.price, 3001);
  EXPECT_EQ(spi_.At(deal).deal.volume, 3);
  auto orders = broker_->GetOrders(kTrader);
  ASSERT_FALSE(orders.empty());
  EXPECT_EQ(orders.back().req.price_type, '1');
  EXPECT_EQ(orders.back().req.time_condition, '1');
}

TEST_F(XtTrader, RefusedOrderAnswersNegativeIdThenPushesTheError) {
  size_t from = LogIn();
  // Makes the broker turn down the next order insert with this code, so the refusal can be tested
  // without running the account out of money.
  broker_->RefuseNext(simbroker::kind::kReqOrderInsert, simbroker::err::kInsufficientMoney);
  xti::COrdinaryOrder o = MakeOrder("m2505", "DCE", xti::kOpenLong, xti::kPriceLimit, 2900, 1);
  api_->order(&o, 23);
  int answer = spi_.WaitSlot(18, from);
  int pushed = spi_.WaitSlot(11, from);
  ASSERT_GE(answer, 0);
  ASSERT_GE(pushed, 0);
  EXPECT_LT(answer, pushed);
  EXPECT_LT(spi_.At(answer).order_id, 0);
  EXPECT_EQ(spi_.At(answer).error_id, simbroker::err::kInsufficientMoney);
  EXPECT_EQ(spi_.At(pushed).error_id, simbroker::err::kInsufficientMoney);
  EXPECT_EQ(std::string(spi_.At(pushed).order_error.account_id), kTrader);
  EXPECT_EQ(spi_.At(pushed).order_error.request_id, 23);  // the client's id, not the wire's
  EXPECT_TRUE(spi_.Slots(9, from).empty());
}

TEST_F(XtTrader, CancelByXtOrderId) {
  size_t from = LogIn();
  xti::COrdinaryOrder o = MakeOrder("m2505", "DCE", xti::kOpenLong, xti::kPriceLimit, 2900, 1);
  api_->order(&o, 24);
  int id = OrderId(24, from);
  ASSERT_GT(id, 0);
  size_t before = spi_.size();
  api_->cancel(id, 25);
  int cancelled =
      spi_.Wait([](const Event& e) { return e.slot == 9 && e.order.status == '6'; }, before);
  int answer = spi_.WaitSlot(19, before);
  ASSERT_GE(cancelled, 0);
  ASSERT_GE(answer, 0);
  // The cancelled return comes before the answer, so a client that acts on the answer already
  // knows the order's final state.
  EXPECT_LT(cancelled, answer);
  EXPECT_EQ(spi_.At(cancelled).order.order_id, id);
  EXPECT_EQ(spi_.At(answer).request_id, 25);
  EXPECT_EQ(spi_.At(answer).error_id, 0);

  // The finished order is known, so its cancel gets as far as the broker and comes back with the
  // broker's code. The other two ids belong to no order and are answered with the library's own
  // kErrUnknownOrder.
  struct Case {
    int order_id;
    int error_id;
    bool pushed;  // the broker's refusal also comes as a cancel error push
  } cases[] = {
      {id, simbroker::err::kOrderFinished, true},  // done already
      {id + 1000, xtsim::kErrUnknownOrder, false},
      {0, xtsim::kErrUnknownOrder, false},
  };
  int request = 26;
  for (const Case& c : cases) {
    size_t at = spi_.size();
    api_->cancel(c.order_id, request);
    int i = spi_.Wait([request](const Event& e) { return e.slot == 19 && e.request_id == request; },
                      at);
    ASSERT_GE(i, 0) << c.order_id;
    EXPECT_EQ(spi_.At(i).error_id, c.error_id) << c.order_id;
    if (c.pushed) {
      int push = spi_.WaitSlot(12, at);
      ASSERT_GE(push, 0);
      EXPECT_EQ(spi_.At(push).error_id, c.error_id);
    }
    ++request;
  }
}

TEST_F(XtTrader, PositionStatisticsOneRecordPerInstrumentDirectionAndDate) {
  size_t from = LogIn();
  // The account holds yesterday's cu2502 long 3 and m2505 long 2; buy 1 cu2502 today and
  // sell 2 m2505 short (both rest until filled by hand).
  xti::COrdinaryOrder buy = MakeOrder("cu2502", "SHFE", xti::kOpenLong, xti::kPriceLimit, 71000, 1);
  api_->order(&buy, 31);
  int buy_id = OrderId(31, from);
  ASSERT_GT(buy_id, 0);
  ASSERT_EQ(broker_->FillOrder(buy_id, 71000, 1), 0);
  xti::COrdinaryOrder sell = MakeOrder("m2505", "DCE", xti::kOpenShort, xti::kPriceLimit, 3100, 2);
  api_->order(&sell, 32);
  int sell_id = OrderId(32, from);
  ASSERT_GT(sell_id, 0);
  ASSERT_EQ(broker_->FillOrder(sell_id, 3100, 2), 0);
  // The sell is filled last, so its deal, direction '1', shows that the client has heard of both
  // fills before it asks for positions.
  ASSERT_GE(spi_.Wait([](const Event& e) { return e.slot == 10 && e.deal.direction == '1'; }, from),
            0);

  size_t at = spi_.size();
  api_->reqPositionStatics(kTrader, 33);
  ASSERT_GE(spi_.Wait([](const Event& e) { return e.slot == 7 && e.last; }, at), 0);
  auto rows = spi_.Slots(7, at);
  // Yesterday's 3 and today's 1 of cu2502 stay separate rows though both are long, and m2505
  // splits by direction into long 2 and short 2, which makes four rows.
  struct Want {
    const char* instrument;
    char direction;
    bool today;
    int volume;
  } wants[] = {{"cu2502", '0', false, 3},
               {"cu2502", '0', true, 1},
               {"m2505", '0', false, 2},
               {"m2505", '1', true, 2}};
  ASSERT_EQ(rows.size(), std::size(wants));
  for (const Want& w : wants) {
    // Rows may come in any order, so each wanted one is searched for and counted. With the sizes
    // equal, a count of 1 for every want leaves no room for a duplicate or a stray row.
    int found = 0;
    for (const Event& r : rows) {
      if (std::string(r.position.instrument) == w.instrument &&
          r.position.direction == w.direction && r.position.is_today == w.today) {
        ++found;
        EXPECT_EQ(r.position.volume, w.volume) << w.instrument << w.direction << w.today;
        EXPECT_EQ(std::string(r.position.account_id), kTrader);
      }
    }
    EXPECT_EQ(found, 1) << w.instrument << w.direction << w.today;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].request_id, 33);
    EXPECT_EQ(rows[i].last, i + 1 == rows.size());
  }
}

// Closes that do not name yesterday's lots take today's on SHFE when they cover the
// order, else yesterday's; the close-yesterday types always take yesterday's.
TEST_F(XtTrader, ShfeClosesChooseTodayOrYesterday) {
  size_t from = LogIn();
  xti::COrdinaryOrder buy = MakeOrder("cu2502", "SHFE", xti::kOpenLong, xti::kPriceLimit, 71000, 1);
  api_->order(&buy, 41);
  int buy_id = OrderId(41, from);
  ASSERT_GT(buy_id, 0);
  ASSERT_EQ(broker_->FillOrder(buy_id, 71000, 1), 0);
  ASSERT_GE(spi_.WaitSlot(10, from), 0);
  // The volumes fit the holding even while earlier closes still rest: yesterday's 3 serve the
  // first and third case (2 + 1), today's 1 the second. Raising one of them can leave a later case
  // short.
  struct Case {
    int operation;
    int volume;
    char offset;  // as the broker got it
  } cases[] = {
      {xti::kCloseLong, 2, '1'},  // more than today's 1: yesterday's
      {xti::kCloseLong, 1, '3'},  // today's 1 covers it
      {xti::kCloseLongHistory, 1, '4'},
  };
  int request = 42;
  for (const Case& c : cases) {
    xti::COrdinaryOrder o =
        MakeOrder("cu2502", "SHFE", c.operation, xti::kPriceLimit, 76000, c.volume);
    api_->order(&o, request);
    // Waiting for the answer is what makes orders.back() below this case's order and not the
    // previous one.
    ASSERT_GT(OrderId(request, from), 0) << c.operation;
    auto orders = broker_->GetOrders(kTrader);
    ASSERT_FALSE(orders.empty());
    EXPECT_EQ(orders.back().req.offset, c.offset) << c.operation << " " << c.volume;
    EXPECT_EQ(orders.back().req.direction, '1');
    ++request;
  }
}

TEST_F(XtTrader, DroppedConnectionReconnectsAndTheFlowContinues) {
  size_t from = LogIn();
  // An order before the drop, so the client has had part of the flow.
  xti::COrdinaryOrder first = MakeOrder("m2505", "DCE", xti::kOpenLong, xti::kPriceLimit, 2900, 1);
  api_->order(&first, 50);
  ASSERT_GT(OrderId(50, from), 0);
  from = spi_.size();
  ASSERT_GE(broker_->DropConnections(kTrader), 1);
  int down = spi_.Wait([](const Event& e) { return e.slot == 0 && !e.connected; }, from);
  ASSERT_GE(down, 0);
  // While the client is away another terminal places an order on the account.
  simbroker::TerminalOrder t;
  t.investor_id = kTrader;
  t.instrument_id = "m2505";
  t.price = 2800;
  simbroker::Order placed;
  ASSERT_EQ(broker_->InsertOrderAs(t, &placed), 0);
  // Searched from the loss on, because SetUp's connection would match from index 0. The test makes
  // no connect call: the library comes back by itself.
  int up = spi_.Wait([](const Event& e) { return e.slot == 0 && e.connected; },
                     static_cast<size_t>(down));
  ASSERT_GE(up, 0);
  // The client logs in again, as the XT adapter does on a reconnection.
  size_t ready = LogIn(static_cast<size_t>(up));
  (void)ready;
  // The broker's sequence number is what the client sees as order_id, so the order placed during
  // the absence can be recognised in the returns that follow the reconnection.
  int seq = placed.broker_order_seq;
  EXPECT_GE(spi_.Wait([seq](const Event& e) { return e.slot == 9 && e.order.order_id == seq; },
                      static_cast<size_t>(up)),
            0);
  // And trades again on the new session.
  xti::COrdinaryOrder o = MakeOrder("m2505", "DCE", xti::kOpenLong, xti::kPriceLimit, 2900, 1);
  api_->order(&o, 51);
  EXPECT_GT(OrderId(51, static_cast<size_t>(up)), 0);
}

// An order that left but was not answered when the connection went may be at the broker:
// it is not answered as one that never left (a caller would send it again).
TEST_F(XtTrader, OrderUnansweredWhenTheConnectionDropsIsAnsweredAsOfUnknownFate) {
  size_t from = LogIn();
  // An order before, so the client has had part of the flow and continues it.
  xti::COrdinaryOrder first = MakeOrder("m2505", "DCE", xti::kOpenLong, xti::kPriceLimit, 2800, 1);
  api_->order(&first, 59);
  ASSERT_GT(OrderId(59, from), 0);
  int session = 0;
  // Picks the connected trader session that this library opened. The 0 it starts from means none
  // was found.
  for (const auto& s : broker_->Sessions()) {
    if (s.connected && s.library_name == "XtTraderApi.so" &&
        s.client_kind == simbroker::kClientTrader)
      session = s.session_id;
  }
  ASSERT_NE(session, 0);
  // Keeps the answer from getting back before the connection is dropped. Without the delay it
  // could win that race, and the order would be answered normally.
  ASSERT_TRUE(broker_->DelaySession(session, 20000));
  xti::COrdinaryOrder o = MakeOrder("m2505", "DCE", xti::kOpenLong, xti::kPriceLimit, 2800, 1);
  api_->order(&o, 60);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The broker is polled because no callback can tell yet. Two orders means the earlier one and
  // this one; dropping any sooner could catch an order that had not arrived.
  while (broker_->GetOrders(kTrader).size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(broker_->GetOrders(kTrader).size(), 2u) << "the order reached the broker";
  const int seq = broker_->GetOrders(kTrader).back().broker_order_seq;
  ASSERT_GE(broker_->DropConnections(kTrader), 1);
  int answer = spi_.Wait([](const Event& e) { return e.slot == 18 && e.request_id == 60; }, from);
  ASSERT_GE(answer, 0);
  // Negative here means only that the client has no id to give: the broker does hold the order,
  // under seq.
  EXPECT_LT(spi_.At(answer).order_id, 0);
  EXPECT_EQ(spi_.At(answer).error_id, xtsim::kErrAnswerLost);
  // Its return, delivered before the loss or after the reconnection, tells the caller
  // where it stands.
  int up = spi_.Wait([](const Event& e) { return e.slot == 0 && e.connected; },
                     static_cast<size_t>(answer));
  ASSERT_GE(up, 0);
  LogIn(static_cast<size_t>(up));
  EXPECT_GE(spi_.Wait([seq](const Event& e) { return e.slot == 9 && e.order.order_id == seq; },
                      from),
            0);
}

// An order that asks the position first (a close on SHFE) is not overtaken by an order
// the client makes after it, which could otherwise leave at once.
TEST_F(XtTrader, OrdersLeaveInTheClientsOrder) {
  size_t from = LogIn();
  xti::COrdinaryOrder close =
      MakeOrder("cu2502", "SHFE", xti::kCloseLong, xti::kPriceLimit, 76000, 1);
  xti::COrdinaryOrder open = MakeOrder("m2505", "DCE", xti::kOpenLong, xti::kPriceLimit, 2900, 1);
  api_->order(&close, 70);
  // Sent without waiting for the first answer, since waiting would force the order that the test
  // is meant to prove.
  api_->order(&open, 71);
  int close_id = OrderId(70, from);
  int open_id = OrderId(71, from);
  ASSERT_GT(close_id, 0);
  ASSERT_GT(open_id, 0);
  // Ids rise in the order the broker takes the orders, so the close must have the smaller one; the
  // broker's own list is then checked for the same sequence.
  EXPECT_LT(close_id, open_id);
  auto orders = broker_->GetOrders(kTrader);
  ASSERT_GE(orders.size(), 2u);
  EXPECT_EQ(orders[orders.size() - 2].req.instrument_id, "cu2502");
  EXPECT_EQ(orders.back().req.instrument_id, "m2505");
}

// Calls from inside callbacks (which may run on the connection's own thread): an order
// from the first return of another, and a cancel from its answer, each answered.
TEST_F(XtTrader, CallsFromInsideCallbacksAreAnswered) {
  size_t from = LogIn();
  spi_.OnEvent([this](const Event& e) {
    // Volume 1 singles out the first order, since the one placed here has volume 2 and so cannot
    // set off another. Status '0' keeps later returns of the first order from firing again.
    if (e.slot == 9 && e.order.volume_total_original == 1 && e.order.status == '0') {
      xti::COrdinaryOrder second =
          MakeOrder("m2505", "DCE", xti::kOpenLong, xti::kPriceLimit, 2900, 2);
      api_->order(&second, 81);
    }
    // The test on order_id keeps a refused order's negative id from being cancelled.
    if (e.slot == 18 && e.request_id == 81 && e.order_id > 0) api_->cancel(e.order_id, 82);
  });
  xti::COrdinaryOrder first = MakeOrder("m2505", "DCE", xti::kOpenLong, xti::kPriceLimit, 2900, 1);
  api_->order(&first, 80);
  EXPECT_GT(OrderId(80, from), 0);
  int second_id = OrderId(81, from);
  ASSERT_GT(second_id, 0);
  int cancelled =
      spi_.Wait([](const Event& e) { return e.slot == 19 && e.request_id == 82; }, from);
  ASSERT_GE(cancelled, 0);
  EXPECT_EQ(spi_.At(cancelled).error_id, 0);
}

}  // namespace

// The Esunny stand-ins' threads under load: order inserts from several threads while the
// broker fills them and the flow comes back, a Release from inside a callback, and quote
// subscriptions while quotes arrive, each object freed while its threads are busy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "api/esunny/es_foreign_trade_api.h"
#include "api/esunny/es_record_io.h"
#include "api/esunny/tap_quote_api.h"
#include "tests/sim/esunny_test_support.h"

namespace {

using namespace esunny_test;
using namespace ESForeign;
using ctp_client_test::EventLog;

using CreateFn = IEsunnyTradeApi*(const char*, int*, const char*, const char*);

class CountingSpi : public IEsunnyTradeSpi {
 public:
  EventLog log;
  std::atomic<int> answers{0};
  std::atomic<int> states{0};
  // Set: the first insert answer releases the API from inside the callback.
  std::atomic<IEsunnyTradeApi*> release_from_callback{nullptr};

  void OnConnect() override { log.AddFrontEvent("OnConnect", 0); }
  void OnInitFinished(int err) override { log.AddFrontEvent("OnInitFinished", err); }
  void OnRspOrderInsert(const TEsOrderInsertRspField* r, int err, int) override {
    int32_t order_no = load_record<TEsOrderInsertRspField>(r).OrderNo;
    answers.fetch_add(1);  // before the event, which wakes the waiting test
    log.AddFrontEvent("OnRspOrderInsert", order_no);
    if (IEsunnyTradeApi* api = release_from_callback.exchange(nullptr)) {
      api->Release();
      log.AddFrontEvent("Released", 0);
    }
  }
  void OnRtnOrderState(const TEsOrderStateNoticeField*) override { states.fetch_add(1); }
};

class EsunnyThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    broker_ = std::make_unique<simbroker::SimBroker>(ForeignConfig());
    ASSERT_TRUE(broker_->Start(0));
    ASSERT_TRUE(broker_->SetQuote(kHsi, Book(19900, 500, 20100, 500, 20000)));
  }
  void TearDown() override { broker_->Stop(); }

  IEsunnyTradeApi* LoggedIn(CountingSpi* spi) {
    auto* create = Export<CreateFn>("ForeignTradeApi.so", "ESForeign_CreateTradeApi");
    int error = 0;
    IEsunnyTradeApi* api = create(kCertificate, &error, "", kAppId);
    EXPECT_NE(api, nullptr);
    api->RegisterSpi(spi);
    TEsAddressField address{};
    set_text(address.Ip, "127.0.0.1");
    address.Port = broker_->port();
    EXPECT_EQ(api->SetAddress(&address), kEsOk);
    EXPECT_GE(spi->log.WaitFor("OnConnect"), 0);
    TEsLoginReqField login{};
    set_text(login.UserNo, kClient);
    set_text(login.Password, kPassword);
    int id = 1;
    EXPECT_EQ(api->Login(&login, &id), kEsOk);
    EXPECT_GE(spi->log.WaitFor("OnInitFinished"), 0);
    return api;
  }
  static TEsOrderInsertReqField Order(double price) {
    TEsOrderInsertReqField o{};
    set_text(o.ClientNo, kClient);
    set_text(o.CommodityNo, "HSI");
    set_text(o.ContractNo, "2701");
    o.OrderType = kOrderTypeLimit;
    o.Direct = kSideBuy;
    o.OrderPrice = price;
    o.OrderVol = 1;
    return o;
  }

  std::unique_ptr<simbroker::SimBroker> broker_;
};

TEST_F(EsunnyThreads, InsertsFromSeveralThreadsWhileTheBrokerFillsThem) {
  CountingSpi spi;
  IEsunnyTradeApi* api = LoggedIn(&spi);
  constexpr int kThreads = 4, kOrders = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      TEsOrderInsertReqField o = Order(19950);
      for (int i = 0; i < kOrders; ++i) {
        int id = 0;
        EXPECT_EQ(api->OrderInsert(&o, &id), kEsOk);
        TEsMoneyQryReqField q{};
        int qid = 0;
        EXPECT_EQ(api->QryMoney(&q, &qid), kEsOk);
      }
    });
  }
  // Fill whatever rests, as another terminal's counterpart would, while orders arrive.
  std::thread filler([&] {
    for (int round = 0; round < 50; ++round) {
      for (const auto& o : broker_->GetOrders(kClient)) {
        if (o.status == '3') broker_->FillOrder(o.broker_order_seq, 19950, 1);
      }
      std::this_thread::yield();
    }
  });
  for (auto& t : threads) t.join();
  filler.join();
  int last = spi.log.WaitFor("OnRspOrderInsert", 0, [&](const ctp_client_test::Event&) {
    return spi.answers.load() == kThreads * kOrders;
  });
  EXPECT_GE(last, 0);
  api->Release();  // while fills may still be on their way
}

TEST_F(EsunnyThreads, ReleaseFromInsideACallback) {
  // The callback object outlives the callback that releases the API (a client's object
  // lives on after its session; here: for the process).
  static CountingSpi* spi = new CountingSpi();
  IEsunnyTradeApi* api = LoggedIn(spi);
  spi->release_from_callback.store(api);
  TEsOrderInsertReqField o = Order(19950);
  int id = 0;
  ASSERT_EQ(api->OrderInsert(&o, &id), kEsOk);
  EXPECT_GE(spi->log.WaitFor("Released"), 0);
  int states = spi->states.load();
  // The object ends its session on its way out; nothing reaches the client after the
  // release, not even the state record that came with the answer.
  bool closed = false;
  for (int i = 0; i < 1000 && !closed; ++i) {
    closed = true;
    for (const auto& s : broker_->Sessions()) closed = closed && !s.connected;
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(closed);
  EXPECT_EQ(spi->states.load(), states);
}

class QuoteCounter : public ITapQuoteAPINotify {
 public:
  EventLog log;
  std::atomic<int> quotes{0};
  void OnAPIReady() override { log.AddFrontEvent("OnAPIReady", 0); }
  void OnRtnQuote(const TapAPIQuoteWhole*) override { quotes.fetch_add(1); }
};

TEST_F(EsunnyThreads, TapSubscriptionsFromSeveralThreadsWhileQuotesArrive) {
  auto* create = Export<ITapQuoteAPI*(const TapAPIApplicationInfo*, int*)>("TapQuoteAPI.so",
                                                                           "CreateTapQuoteAPI");
  auto* release = Export<void(ITapQuoteAPI*)>("TapQuoteAPI.so", "FreeTapQuoteAPI");
  TapAPIApplicationInfo app{};
  int result = 0;
  ITapQuoteAPI* api = create(&app, &result);
  ASSERT_NE(api, nullptr);
  QuoteCounter notify;
  api->SetAPINotify(&notify);
  api->SetHostAddress("127.0.0.1", broker_->port());
  TapAPIQuoteLoginAuth login{};
  set_text(login.UserNo, "anyone");
  ASSERT_EQ(api->Login(&login), kTapOk);
  ASSERT_GE(notify.log.WaitFor("OnAPIReady"), 0);
  std::vector<std::thread> threads;
  for (const char* commodity : {"HSI", "MHI", "CN", "CL"}) {
    threads.emplace_back([api, commodity] {
      TapAPIContract c{};
      set_text(c.ExchangeNo, "X");
      set_text(c.CommodityNo, commodity);
      set_text(c.ContractNo1, "2701");
      for (int i = 0; i < 10; ++i) {
        unsigned int session = 0;
        api->SubscribeQuote(&session, &c);
        api->UnSubscribeQuote(&session, &c);
      }
      unsigned int session = 0;
      api->SubscribeQuote(&session, &c);
    });
  }
  std::thread mover([this] {
    for (int i = 0; i < 20; ++i) broker_->SetQuote(kHsi, Book(19900, 5, 20100, 5, 20000 + i));
  });
  for (auto& t : threads) t.join();
  mover.join();
  release(api);  // while quotes may still arrive
}

}  // namespace

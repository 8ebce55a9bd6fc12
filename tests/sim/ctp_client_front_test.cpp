// The CTP client libraries against a scripted front: what they put on the wire (hello,
// requests), how they turn frames into callbacks, how they treat flows, bad frames,
// lost connections and Release.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "api/ctp/ctp_constants.h"
#include "tests/sim/ctp_client_support.h"

namespace ctp_client_test {
namespace {

namespace fs = std::filesystem;
namespace kind = simbroker::kind;

// Tests the libraries' side of the wire protocol against a front that the test plays frame by
// frame. A test prepares an API object, calls Init and accepts the session, which yields the
// client's hello and answers with a welcome for a trading day. It then reads request frames or
// sends answers and numbered flow records, and checks the callbacks in the spi's log. Init has to
// come before the accept, since it makes the client connect. Apart from the release tests, the spi
// outlives the API object by being declared first.
constexpr const char* kFrontDay = "20250103";

// The reference doubles as the sequence number: "2" gives BrokerOrderSeq 2, and a reference that
// is not a number would give 0. The other fields stay zero.
CThostFtdcOrderField OrderWithRef(const std::string& ref) {
  CThostFtdcOrderField order{};
  Put(order.InstrumentID, "cu2502");
  Put(order.OrderRef, ref);
  order.BrokerOrderSeq = std::atoi(ref.c_str());
  return order;
}

// Keeps arrival order and duplicates, so one comparison with the expected list reveals lost,
// repeated and reordered records.
std::vector<std::string> OrderRefs(const EventLog& log) {
  std::vector<std::string> refs;
  for (const Event& e : log.Of("OnRtnOrder")) refs.push_back(e.As<CThostFtdcOrderField>().OrderRef);
  return refs;
}

// A temporary flow folder, removed at the end.
class FlowFolder {
 public:
  FlowFolder() {
    std::string templ = (fs::temp_directory_path() / "ctp-flow-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, which is why the template is a writable
    // string. It creates a new folder on each call, so runs side by side do not share flow files.
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    // Stored with a closing slash, so that a file name can be appended directly.
    path_ = templ + "/";
  }
  // Declare the folder before the API objects that use it, so that they are released before it is
  // deleted.
  ~FlowFolder() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// One trader API object of thosttraderapi.so connected to a scripted front.
class CtpClientTraderFront : public ::testing::Test {
 protected:
  using TraderPtr = std::unique_ptr<CThostFtdcTraderApi, ApiReleaser<CThostFtdcTraderApi>>;

  // Leaves out Init, so a test can try calls before the connection exists or finish its own set-up
  // first. The caller owns spi and must keep it alive longer than the returned object.
  TraderPtr NewTrader(RecordingTraderSpi* spi, const std::string& flow_path = "",
                      THOST_TE_RESUME_TYPE private_resume = THOST_TERT_QUICK) {
    TraderPtr api(library_.CreateTrader(flow_path));
    EXPECT_NE(api, nullptr);
    api->RegisterSpi(spi);
    api->SubscribePrivateTopic(private_resume);
    // Differs from the default private resume type, so a hello with the two fields swapped would
    // fail the first test.
    api->SubscribePublicTopic(THOST_TERT_RESUME);
    std::string front = front_.address();
    api->RegisterFront(front.data());
    return api;
  }

  ClientLibrary library_{"thosttraderapi.so"};
  ScriptedFront front_;
};

TEST_F(CtpClientTraderFront, HelloCarriesResumeTypesAndNoFlowPositionAtFirst) {
  RecordingTraderSpi spi;
  auto api = NewTrader(&spi, "", THOST_TERT_QUICK);
  api->Init();
  // Filled by AcceptSession with what the client sent.
  simbroker::Hello hello{};
  auto c = front_.AcceptSession(kFrontDay, &hello);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(hello.protocol_version, simbroker::kProtocolVersion);
  EXPECT_EQ(hello.client_kind, simbroker::kClientTrader);
  EXPECT_EQ(hello.reconnect, 0);
  EXPECT_EQ(hello.private_resume, simbroker::kResumeQuick);
  EXPECT_EQ(hello.public_resume, simbroker::kResumeResume);
  // Nothing has been received and no flow folder was given, so there is no position to report.
  EXPECT_EQ(hello.private_last_seq, 0u);
  EXPECT_STREQ(hello.library_name, "thosttraderapi.so");
  ASSERT_GE(spi.log.WaitFor("OnFrontConnected"), 0);
}

TEST_F(CtpClientTraderFront, RequestGoesOutAsOneFrameWithItsRecordAndId) {
  RecordingTraderSpi spi;
  auto api = NewTrader(&spi);
  CThostFtdcQryOrderField query{};
  Put(query.BrokerID, "9999");
  Put(query.InvestorID, "000201");
  EXPECT_EQ(api->ReqQryOrder(&query, 41), ctp::kReqNotConnected) << "before Init";

  api->Init();
  auto c = front_.AcceptSession(kFrontDay);
  ASSERT_NE(c, nullptr);
  ASSERT_GE(spi.log.WaitFor("OnFrontConnected"), 0);
  // Now the connection is up, so the code returned here comes from the missing record, although it
  // is the same one as before Init.
  EXPECT_EQ(api->ReqQryOrder(nullptr, 41), ctp::kReqNotConnected);
  ASSERT_EQ(api->ReqQryOrder(&query, 41), ctp::kReqSent);

  auto frame = c->Read();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->header.kind, kind::kReqQryOrder);
  EXPECT_EQ(frame->header.request_id, 41);
  ASSERT_EQ(frame->payload.size(), sizeof(CThostFtdcQryOrderField));
  // The record must travel as an unchanged byte image; comparing memory also covers fields left at
  // zero.
  EXPECT_EQ(std::memcmp(frame->payload.data(), &query, sizeof(query)), 0);
}

// A request made while the library's thread is busy in a callback is on the wire before
// the callback returns: the library's own thread does not hold an order back.
TEST_F(CtpClientTraderFront, RequestFromInsideACallbackLeavesBeforeTheCallbackReturns) {
  RecordingTraderSpi spi;
  // Before the API object: it is released first, so the callback is over before these go.
  std::promise<void> front_read;
  // The callback waits on this future while the test body fulfils the promise after reading the
  // frame. If the library held the request until the callback returned, the wait would run out and
  // the outcome would be false.
  std::shared_future<void> front_read_done = front_read.get_future().share();
  std::promise<bool> sent_early;
  std::future<bool> outcome = sent_early.get_future();
  // Declared empty so that the callback can capture it by reference. It is assigned before Init,
  // and so before the callback can run.
  TraderPtr api;
  spi.on_connected = [&] {
    CThostFtdcQryOrderField query{};
    Put(query.InvestorID, "000201");
    const bool sent = api->ReqQryOrder(&query, 42) == ctp::kReqSent;
    // Still inside the callback: the front reads the request or the wait runs out.
    sent_early.set_value(sent && front_read_done.wait_for(std::chrono::milliseconds(kWaitMs)) ==
                                     std::future_status::ready);
  };
  api = NewTrader(&spi);
  api->Init();
  auto c = front_.AcceptSession(kFrontDay);
  ASSERT_NE(c, nullptr);
  auto frame = c->Read();
  // Comes before the check of the frame, so a failed read does not leave the callback waiting for
  // its full time.
  front_read.set_value();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->header.kind, kind::kReqQryOrder);
  EXPECT_EQ(frame->header.request_id, 42);
  // Twice the callback's own wait, so a negative outcome still arrives here instead of ending in a
  // second timeout.
  ASSERT_EQ(outcome.wait_for(std::chrono::milliseconds(2 * kWaitMs)), std::future_status::ready);
  EXPECT_TRUE(outcome.get());
}

TEST_F(CtpClientTraderFront, AnswersReachTheirSlotWithIdLastFlagAndError) {
  RecordingTraderSpi spi;
  auto api = NewTrader(&spi);
  api->Init();
  auto c = front_.AcceptSession(kFrontDay);
  ASSERT_NE(c, nullptr);

  simbroker::FrameHeader h;
  h.kind = kind::kReqQryOrder;
  h.request_id = 5;
  h.last = 0;
  CThostFtdcOrderField first = OrderWithRef("1");
  c->SendFrame(h, &first, sizeof(first));
  h.last = 1;
  CThostFtdcOrderField second = OrderWithRef("2");
  // The explicit 0 attaches an error record with id 0, whereas the first frame carries none. The
  // checks below expect has_error to differ although neither answer is a failure.
  c->SendFrame(h, &second, sizeof(second), 0);
  // An answer without a record (a query with nothing to report), then an error alone.
  h.kind = kind::kReqQryTrade;
  h.request_id = 6;
  c->SendFrame(h, nullptr, 0);
  h.kind = kind::kRspError;
  h.request_id = 8;
  c->SendFrame(h, nullptr, 0, 90);

  // This frame was sent last on the one connection, so once it is delivered the earlier answers
  // are in the log too.
  ASSERT_GE(spi.log.WaitFor("OnRspError"), 0);
  auto orders = spi.log.Of("OnRspQryOrder");
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[0].request_id, 5);
  EXPECT_FALSE(orders[0].last);
  EXPECT_FALSE(orders[0].has_error);
  EXPECT_STREQ(orders[0].As<CThostFtdcOrderField>().OrderRef, "1");
  EXPECT_TRUE(orders[1].last);
  EXPECT_TRUE(orders[1].has_error);
  EXPECT_EQ(orders[1].error_id, 0);

  auto trades = spi.log.Of("OnRspQryTrade");
  ASSERT_EQ(trades.size(), 1u);
  EXPECT_FALSE(trades[0].has_record);
  EXPECT_TRUE(trades[0].last);
  EXPECT_EQ(trades[0].request_id, 6);

  auto errors = spi.log.Of("OnRspError");
  EXPECT_EQ(errors[0].error_id, 90);
  EXPECT_EQ(errors[0].request_id, 8);
}

TEST_F(CtpClientTraderFront, TradingDayComesFromTheGoodLoginOnly) {
  RecordingTraderSpi spi;
  auto api = NewTrader(&spi);
  EXPECT_STREQ(api->GetTradingDay(), "");
  api->Init();
  auto c = front_.AcceptSession(kFrontDay);
  ASSERT_NE(c, nullptr);

  simbroker::FrameHeader h;
  h.kind = kind::kReqUserLogin;
  CThostFtdcRspUserLoginField answer{};
  Put(answer.TradingDay, "20250106");
  // The refused answer carries a trading day on purpose: the library must look at the error before
  // it takes the day over.
  c->SendFrame(h, &answer, sizeof(answer), 3);  // refused
  int refused = spi.log.WaitFor("OnRspUserLogin");
  ASSERT_GE(refused, 0);
  EXPECT_STREQ(api->GetTradingDay(), "");

  Put(answer.TradingDay, kFrontDay);
  c->SendFrame(h, &answer, sizeof(answer), 0);
  // Starts just behind the refused answer, which would otherwise match again.
  ASSERT_GE(spi.log.WaitFor("OnRspUserLogin", static_cast<size_t>(refused) + 1), 0);
  EXPECT_STREQ(api->GetTradingDay(), kFrontDay);
}

TEST_F(CtpClientTraderFront, LostConnectionReconnectsAndContinuesTheFlow) {
  RecordingTraderSpi spi;
  auto api = NewTrader(&spi);
  api->Init();
  auto c = front_.AcceptSession(kFrontDay);
  ASSERT_NE(c, nullptr);
  c->SendFlow(kind::kRtnOrder, 1, OrderWithRef("1"));
  c->SendFlow(kind::kRtnOrder, 2, OrderWithRef("2"));
  c->SendFlow(kind::kRtnOrder, 2, OrderWithRef("2"));  // sent twice: delivered once
  // The first copy of record 2 already satisfies this wait. That the second copy was dropped is
  // shown by the list of references at the end.
  ASSERT_GE(spi.log.WaitFor("OnRtnOrder", 0,
                            [](const Event& e) {
                              return std::string(e.As<CThostFtdcOrderField>().OrderRef) == "2";
                            }),
            0);
  c->Close();

  ASSERT_GE(spi.log.WaitFor("OnFrontDisconnected"), 0);
  simbroker::Hello hello{};
  c = front_.AcceptSession(kFrontDay, &hello);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(hello.reconnect, 1);
  // The position is the highest sequence received, 2, and not the count of three frames sent.
  EXPECT_EQ(hello.private_last_seq, 2u);
  EXPECT_STREQ(hello.flow_trading_day, kFrontDay);
  int reconnected = spi.log.WaitFor("OnFrontConnected", 1);
  ASSERT_GE(reconnected, 0);

  // The front sends from the client's position; an overlap is still delivered once.
  c->SendFlow(kind::kRtnOrder, 2, OrderWithRef("2"));
  // Record 2 is at the reported position and must be dropped; record 3 is the first new one. The
  // next wait starts at the reconnect, so it cannot be met by a record from before the loss.
  c->SendFlow(kind::kRtnOrder, 3, OrderWithRef("3"));
  ASSERT_GE(spi.log.WaitFor("OnRtnOrder", static_cast<size_t>(reconnected)), 0);
  EXPECT_EQ(OrderRefs(spi.log), (std::vector<std::string>{"1", "2", "3"}));

  auto events = spi.log.Snapshot();
  std::vector<std::string> fronts;
  for (const Event& e : events) {
    if (e.slot == "OnFrontConnected" || e.slot == "OnFrontDisconnected") fronts.push_back(e.slot);
  }
  // The whole sequence is compared, so a repeated disconnect or an extra connect event would fail
  // here.
  EXPECT_EQ(fronts, (std::vector<std::string>{"OnFrontConnected", "OnFrontDisconnected",
                                              "OnFrontConnected"}));
  // A front that closes the connection is reported as a failed read, unlike the bad frames further
  // down.
  EXPECT_EQ(spi.log.Of("OnFrontDisconnected")[0].number, ctp::kDisconnectReadFailed);
}

TEST_F(CtpClientTraderFront, NoDisconnectEventBeforeTheFirstSession) {
  RecordingTraderSpi spi;
  auto api = NewTrader(&spi);
  api->Init();
  // Refuse the first attempts: accept and close before the welcome.
  for (int i = 0; i < 2; ++i) {
    auto c = front_.Accept();
    ASSERT_NE(c, nullptr);
    c->Close();
  }
  auto c = front_.AcceptSession(kFrontDay);
  ASSERT_NE(c, nullptr);
  ASSERT_GE(spi.log.WaitFor("OnFrontConnected"), 0);
  // The first entry of the log must be the connect event; a disconnect reported for a failed
  // attempt would stand before it.
  EXPECT_EQ(spi.log.At(0).slot, "OnFrontConnected");
}

// Frames a sound front never sends; each must end the connection as a bad message.
struct BadFrameCase {
  const char* name;
  // Message kind written into the header, known or not.
  uint32_t kind;
  // Number of filler bytes sent as the record.
  size_t record_size;
  // Value of the header's reserved byte; the cases with another defect leave it at 0.
  uint8_t reserved;
};

class CtpClientBadFrame : public CtpClientTraderFront,
                          public ::testing::WithParamInterface<BadFrameCase> {};

TEST_P(CtpClientBadFrame, DropsTheConnectionAndReconnects) {
  const BadFrameCase& bad = GetParam();
  RecordingTraderSpi spi;
  auto api = NewTrader(&spi);
  api->Init();
  auto c = front_.AcceptSession(kFrontDay);
  ASSERT_NE(c, nullptr);
  ASSERT_GE(spi.log.WaitFor("OnFrontConnected"), 0);

  std::string record(bad.record_size, 'x');
  simbroker::FrameHeader h;
  h.kind = bad.kind;
  h.reserved = bad.reserved;
  std::string frame;
  // Builds the frame by hand and sends it raw, so the header goes out exactly as the case
  // describes it.
  simbroker::AppendFrame(frame, h, record.data(), record.size());
  c->SendRaw(frame);

  EXPECT_TRUE(c->WaitClosedByClient());
  int dropped = spi.log.WaitFor("OnFrontDisconnected");
  ASSERT_GE(dropped, 0);
  // The reason must be the bad message and not a failed read, because here the client is the side
  // that closes.
  EXPECT_EQ(spi.log.At(dropped).number, ctp::kDisconnectBadMessage);
  EXPECT_TRUE(spi.log.Of("OnRtnOrder").empty()) << "a bad record must not reach the client";
  EXPECT_NE(front_.AcceptSession(kFrontDay), nullptr) << "the library reconnects by itself";
}

// Each case breaks one rule. ReservedByteSet uses the proper record size, so the reserved byte is
// its one defect, and UnknownKind has an empty record, so its size is not at issue.
INSTANTIATE_TEST_SUITE_P(
    Frames, CtpClientBadFrame,
    ::testing::Values(BadFrameCase{"OrderReturnOfWrongSize", kind::kRtnOrder, 575, 0},
                      BadFrameCase{"AnswerOfWrongSize", kind::kReqQryTrade, 321, 0},
                      BadFrameCase{"UnknownKind", 123456, 0, 0},
                      BadFrameCase{"ReservedByteSet", kind::kRtnOrder, sizeof(CThostFtdcOrderField),
                                   1}),
    [](const auto& info) { return std::string(info.param.name); });

// Where a new API object's private flow starts, given what an earlier object of the
// same flow folder received (records 1-3 of kFrontDay).
struct ResumeCase {
  const char* name;
  THOST_TE_RESUME_TYPE resume;
  // Trading day of the second session's welcome; a day other than kFrontDay makes the stored
  // position outdated.
  const char* welcome_day;
  uint32_t expected_hello_seq;         // last sequence the hello reports
  std::vector<std::string> delivered;  // of the records 1-4 the front then sends
};

class CtpClientFlowResume : public CtpClientTraderFront,
                            public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(CtpClientFlowResume, NextObjectStartsWhereTheResumeTypeSays) {
  const ResumeCase& rc = GetParam();
  FlowFolder folder;
  {
    RecordingTraderSpi spi;
    // The first object starts from the beginning and leaves position 3 for kFrontDay in the
    // folder.
    auto api = NewTrader(&spi, folder.path(), THOST_TERT_RESTART);
    api->Init();
    auto c = front_.AcceptSession(kFrontDay);
    ASSERT_NE(c, nullptr);
    for (uint32_t seq = 1; seq <= 3; ++seq) {
      c->SendFlow(kind::kRtnOrder, seq, OrderWithRef(std::to_string(seq)));
    }
    // Record 3 has to arrive before the block ends; releasing earlier could leave a lower position
    // behind.
    ASSERT_GE(spi.log.WaitFor("OnRtnOrder", 0,
                              [](const Event& e) {
                                return std::string(e.As<CThostFtdcOrderField>().OrderRef) == "3";
                              }),
              0);
  }  // released

  // A new receiver, so its log holds the records of the second object alone.
  RecordingTraderSpi spi;
  auto api = NewTrader(&spi, folder.path(), rc.resume);
  api->Init();
  simbroker::Hello hello{};
  auto c = front_.AcceptSession(rc.welcome_day, &hello);
  ASSERT_NE(c, nullptr);
  // A position taken from the folder does not make this a reconnect: for the new object it is the
  // first connection.
  EXPECT_EQ(hello.reconnect, 0);
  EXPECT_EQ(hello.private_resume, static_cast<uint8_t>(rc.resume));
  EXPECT_EQ(hello.private_last_seq, rc.expected_hello_seq);
  // The hello goes out before the welcome, so it names the day of the stored flow even when the
  // front has moved on to a new one.
  EXPECT_STREQ(hello.flow_trading_day, kFrontDay);
  // Sends from record 1 whatever position the hello reported, so any skipping seen below was done
  // by the library.
  for (uint32_t seq = 1; seq <= 4; ++seq) {
    c->SendFlow(kind::kRtnOrder, seq, OrderWithRef(std::to_string(seq)));
  }
  // Record 4 is delivered in every case and is sent last, so its arrival means the list is
  // complete.
  ASSERT_GE(spi.log.WaitFor("OnRtnOrder", 0,
                            [](const Event& e) {
                              return std::string(e.As<CThostFtdcOrderField>().OrderRef) == "4";
                            }),
            0);
  EXPECT_EQ(OrderRefs(spi.log), rc.delivered);
}

// Resume on the same day reports 3 and drops records 1 to 3, leaving "4". With a welcome for
// 20250106 the hello still reports 3, but the numbering starts afresh, so the four records are
// delivered.
INSTANTIATE_TEST_SUITE_P(
    ResumeTypes, CtpClientFlowResume,
    ::testing::Values(
        ResumeCase{"RestartReplaysAll", THOST_TERT_RESTART, kFrontDay, 0, {"1", "2", "3", "4"}},
        ResumeCase{"ResumeContinuesAfterTheFile", THOST_TERT_RESUME, kFrontDay, 3, {"4"}},
        ResumeCase{
            "QuickTakesWhatTheFrontSends", THOST_TERT_QUICK, kFrontDay, 0, {"1", "2", "3", "4"}},
        ResumeCase{
            "ResumeOnANewDayStartsAgain", THOST_TERT_RESUME, "20250106", 3, {"1", "2", "3", "4"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CtpClientTraderFront, ReleaseFromInsideACallbackEndsTheObject) {
  // Never freed: after a release from inside a callback nobody can wait for the object's
  // thread to leave that callback, so the receiver must outlive the test.
  static RecordingTraderSpi& spi = *new RecordingTraderSpi;
  // A plain pointer, because the callback itself releases the object; an owning pointer would
  // release it a second time.
  CThostFtdcTraderApi* api = library_.CreateTrader("");
  ASSERT_NE(api, nullptr);
  api->RegisterSpi(&spi);
  std::string front = front_.address();
  api->RegisterFront(front.data());
  // Captures the pointer by value, so the callback does not depend on a local variable of the
  // test.
  spi.on_connected = [api] { api->Release(); };
  api->Init();
  auto c = front_.AcceptSession(kFrontDay);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->WaitClosedByClient());
  EXPECT_EQ(spi.log.Of("OnFrontConnected").size(), 1u);
  // A release asked for by the client is not a lost connection, so no disconnect may be reported.
  EXPECT_TRUE(spi.log.Of("OnFrontDisconnected").empty());
}

TEST_F(CtpClientTraderFront, ReleaseWhileNoFrontAnswersReturns) {
  RecordingTraderSpi spi;
  CThostFtdcTraderApi* api = library_.CreateTrader("");
  ASSERT_NE(api, nullptr);
  api->RegisterSpi(&spi);
  // The address of a port where no front is expected to listen, so the library stays in its
  // connecting phase.
  char nowhere[] = "tcp://127.0.0.1:1";
  api->RegisterFront(nowhere);
  api->Init();
  EXPECT_EQ(api->ReqUserLogout(nullptr, 1), ctp::kReqNotConnected);
  api->Release();  // must not wait for a connection that never comes
  // Neither the failed attempts nor the release may produce a callback.
  EXPECT_EQ(spi.log.size(), 0u);
}

// Every trader library name tells the front which library it is.
class CtpClientLibraryName : public ::testing::TestWithParam<const char*> {};

// Loads the library under the given name and uses a front of its own. The name in the hello must
// include the file ending.
TEST_P(CtpClientLibraryName, HelloReportsTheLibraryFileName) {
  ClientLibrary library(GetParam());
  ScriptedFront front;
  RecordingTraderSpi spi;
  std::unique_ptr<CThostFtdcTraderApi, ApiReleaser<CThostFtdcTraderApi>> api(
      library.CreateTrader(""));
  ASSERT_NE(api, nullptr);
  api->RegisterSpi(&spi);
  std::string address = front.address();
  api->RegisterFront(address.data());
  api->Init();
  simbroker::Hello hello{};
  ASSERT_NE(front.AcceptSession(kFrontDay, &hello), nullptr);
  EXPECT_STREQ(hello.library_name, GetParam());
}

INSTANTIATE_TEST_SUITE_P(AllNames, CtpClientLibraryName,
                         ::testing::Values("thosttraderapi.so", "thosttraderawr.so",
                                           "rohontraderapi.so", "kgnewtraderapi.so",
                                           "thosttraderqiz.so", "yuanshenctpapi.so",
                                           "thosttraderjit.so", "thosttraderazf.so",
                                           "thosttraderbgp.so", "thosttradercts.so"),
                         [](const auto& info) {
                           std::string name = info.param;
                           // Cuts at the dot, which GoogleTest does not accept in a test name:
                           // "thosttraderapi.so" becomes "thosttraderapi".
                           return name.substr(0, name.find('.'));
                         });

// The market-data library on a scripted front.
class CtpClientMdFront : public ::testing::Test {
 protected:
  // Takes the connection through hello, welcome and the connect callback, so the tests start with
  // c_ as the front's end of a running session.
  void SetUp() override {
    api_.reset(library_.CreateMd());
    ASSERT_NE(api_, nullptr);
    api_->RegisterSpi(&spi_);
    std::string address = front_.address();
    api_->RegisterFront(address.data());
    api_->Init();
    simbroker::Hello hello{};
    c_ = front_.AcceptSession(kFrontDay, &hello);
    ASSERT_NE(c_, nullptr);
    EXPECT_EQ(hello.client_kind, simbroker::kClientMd);
    EXPECT_STREQ(hello.library_name, "thostmduserapi.so");
    ASSERT_GE(spi_.log.WaitFor("OnFrontConnected"), 0);
  }

  ClientLibrary library_{"thostmduserapi.so"};
  ScriptedFront front_;
  RecordingMdSpi spi_;
  std::unique_ptr<CThostFtdcMdApi, ApiReleaser<CThostFtdcMdApi>> api_;
  // Declared last and so destroyed first: the front's end closes while api_ and its receiver still
  // exist.
  std::unique_ptr<ScriptedConnection> c_;
};

TEST_F(CtpClientMdFront, SubscriptionSendsFixedWidthIds) {
  // Forty characters, longer than the fixed field, to show how the library shortens an id.
  std::string long_id(40, 'z');
  char a[] = "cu2502";
  char b[] = "rb2505";
  std::vector<char*> ids = {a, b, long_id.data()};
  ASSERT_EQ(api_->SubscribeMarketData(ids.data(), 3), ctp::kReqSent);
  // An empty list is refused with the same code as a missing connection, although the session is
  // up.
  EXPECT_EQ(api_->SubscribeMarketData(ids.data(), 0), ctp::kReqNotConnected);

  auto frame = c_->Read();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->header.kind, kind::kSubscribeMarketData);
  // Ids are packed without gaps in fields of 31 bytes, so the three start at offsets 0, 31 and 62.
  ASSERT_EQ(frame->payload.size(), 3 * simbroker::kInstrumentIdSize);
  EXPECT_STREQ(frame->payload.data(), "cu2502");
  EXPECT_STREQ(frame->payload.data() + 31, "rb2505");
  // The 40 characters are cut to 30, which leaves the last byte of the field for the terminating
  // zero where this string ends.
  EXPECT_EQ(std::string(frame->payload.data() + 62), std::string(30, 'z'));
}

TEST_F(CtpClientMdFront, LongSubscriptionIsSplitIntoFramesWithinTheLimit) {
  // At 31 bytes an id, 5000 ids come to 155000 bytes of payload to spread over frames.
  constexpr int kCount = 5000;
  std::vector<std::string> names;
  for (int i = 0; i < kCount; ++i) names.push_back(std::string("i").append(std::to_string(i)));
  std::vector<char*> ids;
  // The pointers lead into names, so names must be complete by now; adding to it later could move
  // the strings.
  for (auto& n : names) ids.push_back(n.data());
  ASSERT_EQ(api_->UnSubscribeMarketData(ids.data(), kCount), ctp::kReqSent);

  std::vector<std::string> received;
  // Counts ids rather than frames, so the test does not fix how many frames the library uses.
  while (received.size() < static_cast<size_t>(kCount)) {
    auto frame = c_->Read();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->header.kind, kind::kUnSubscribeMarketData);
    EXPECT_LE(frame->payload.size(), simbroker::kMaxPayload);
    // A payload must hold whole ids: none may be split between two frames, and the loop below
    // steps by this width.
    ASSERT_EQ(frame->payload.size() % simbroker::kInstrumentIdSize, 0u);
    for (size_t at = 0; at < frame->payload.size(); at += simbroker::kInstrumentIdSize) {
      received.emplace_back(frame->payload.data() + at);
    }
  }
  // Checks that the split loses and repeats nothing and keeps the caller's order.
  EXPECT_EQ(received, names);
}

TEST_F(CtpClientMdFront, DepthAndSubscriptionAnswersReachTheSpi) {
  CThostFtdcSpecificInstrumentField instrument{};
  Put(instrument.InstrumentID, "cu2502");
  simbroker::FrameHeader h;
  h.kind = kind::kSubscribeMarketData;
  // The answer uses the kind of the request it belongs to; the library turns it into
  // OnRspSubMarketData.
  c_->SendFrame(h, &instrument, sizeof(instrument), 0);

  CThostFtdcDepthMarketDataField depth{};
  Put(depth.InstrumentID, "cu2502");
  depth.LastPrice = 75010;
  depth.BidPrice5 = 74950;
  depth.AskVolume5 = 12;
  h.kind = kind::kRtnDepthMarketData;
  c_->SendFrame(h, &depth, sizeof(depth));

  // The depth record was sent second, so once it is here the subscription answer is in the log as
  // well.
  int at = spi_.log.WaitFor("OnRtnDepthMarketData");
  ASSERT_GE(at, 0);
  auto got = spi_.log.At(at).As<CThostFtdcDepthMarketDataField>();
  EXPECT_STREQ(got.InstrumentID, "cu2502");
  EXPECT_EQ(got.LastPrice, 75010);
  EXPECT_EQ(got.BidPrice5, 74950);
  EXPECT_EQ(got.AskVolume5, 12);
  auto subs = spi_.log.Of("OnRspSubMarketData");
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_STREQ(subs[0].As<CThostFtdcSpecificInstrumentField>().InstrumentID, "cu2502");
}

}  // namespace
}  // namespace ctp_client_test

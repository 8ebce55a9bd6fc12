// CMdSpi over a fake market-data API: the connect request and its front list, the login
// with the product tag, subscribe and unsubscribe with the subscription list, the record
// each callback posts, the cleaning of depth records, and the automatic re-login and
// re-subscription after the front comes back.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "adapters/ctp/ctp_build.h"
#include "adapters/ctp/ctp_md_spi.h"
#include "adapters/ctp/local_errors.h"
#include "adapters/skeleton/adapter_skeleton.h"
#include "common/log.h"
#include "common/text_helpers.h"
#include "tests/adapters/adapter_test_support.h"
#include "tests/adapters/fake_api_support.h"
#include "tests/adapters/fake_md_api.h"
#include "tests/support/program_folder.h"

using adapter_test::FakeMdApi;
using adapter_test::make_request;
using adapter_test::ResponseLog;

namespace {

// ---- fixture ----

class CMdSpiTest : public ::testing::Test {
 protected:
  // The order matters: the folder is entered before anything can write files, and the fake factory
  // is put into build_ before the traits are made from it. The response callback is in place
  // before a handler exists that could post.
  void SetUp() override {
    folder_.enter();
    build_ = ctp_profile(CtpBackend::kCtp);
    build_.create_md_api = &FakeMdApi::Create;
    skeleton::install_traits(ctp_adapter_traits(&build_));
    skeleton::RegOnResponse(ResponseLog::callback_a);
    spi_ = std::make_unique<CMdSpi>(&FakeMdApi::Create);
  }

  static st_cpack Connect(const char* account, const char* fronts) {
    st_cpack pack = make_request(TID_MdConnect, account, 1);
    copy_field(pack.body.vsvarstr0, fronts);
    return pack;
  }
  // The count is a separate argument and is not derived from ids, so tests can send lists whose
  // count and contents disagree.
  static st_cpack IdList(uint32_t rt, const char* ids, int count) {
    st_cpack pack = make_request(rt, "8001", 3);
    copy_field(pack.body.vsvarstr0, ids);
    pack.body.lserial0 = count;
    return pack;
  }
  // The password and the client address let tests check that the login data passes through; the
  // product is the one field the handler is expected to replace.
  static st_cpack Login(const char* user, const char* password, const char* product,
                        uint32_t rid = 7) {
    st_cpack pack = make_request(TID_MdReqUserLogin, user, rid);
    CThostFtdcReqUserLoginField login{};
    copy_field(login.BrokerID, "9999");
    copy_field(login.UserID, user);
    copy_field(login.Password, password);
    copy_field(login.UserProductInfo, product);
    copy_field(login.ClientIPAddress, "10.1.2.3");
    put_body(pack, login);
    return pack;
  }

  // The record is taken by value, so DoRequest works on a copy and whatever it changes there does
  // not show in the caller's record.
  int Do(st_cpack pack) { return spi_->DoRequest(&pack); }
  void Subscribe(const char* ids, int count) { Do(IdList(TID_SubscribeMarketData, ids, count)); }
  // Connected to a front and logged in with the answer received; nothing queued or posted.
  void LoggedIn(const char* account = "8001") {
    // The steps follow the order of a real session: connect creates the API, the front comes up,
    // the login goes out and its answer arrives. Only the answer sets the logged-in state that the
    // reconnection logic depends on.
    Do(Connect(account, "127.0.0.1:41213"));
    spi_->OnFrontConnected();
    Do(Login(account, "md-secret-pw", "XYZ"));
    CThostFtdcRspUserLoginField answer{};
    spi_->OnRspUserLogin(&answer, nullptr, 7, true);
  }

  // These are requests the handler queues for itself. No fixture code runs them, so a test sees
  // what would be sent and can pass a record to Do when it wants it carried out.
  static std::vector<st_cpack> Queued() { return skeleton::md_queue().Snapshot(); }
  static std::vector<st_cpack> QueuedOfType(uint32_t rt) {
    std::vector<st_cpack> out;
    for (const st_cpack& p : Queued())
      if (+p.rt == rt) out.push_back(p);
    return out;
  }

  // Members are destroyed in reverse order, so the handler goes first and releases its API while
  // build_ and the folder still exist.
  corvane::test::ProgramFolder folder_;
  CtpBuild build_;
  std::unique_ptr<CMdSpi> spi_;
};

// ---- connect and the front list ----

struct FrontListCase {
  const char* list;
  std::vector<std::string> fronts;
};
void PrintTo(const FrontListCase& c, std::ostream* os) { *os << '"' << c.list << '"'; }

// md_front_addresses is a free function, so these cases need neither a handler nor a folder.
class MdFrontListTest : public ::testing::TestWithParam<FrontListCase> {};

TEST_P(MdFrontListTest, ItemsAreTrimmedPrefixedAndEmptyOnesSkipped) {
  EXPECT_EQ(md_front_addresses(GetParam().list), GetParam().fronts);
}

// Together the lists cover a trailing comma, blanks and tabs around an item, an empty item in the
// middle, a prefix that must not be doubled, and a list of separators alone that yields no
// address.
INSTANTIATE_TEST_SUITE_P(
    Lists, MdFrontListTest,
    ::testing::Values(FrontListCase{"10.0.0.1:41213, tcp://10.0.0.2:41213,",
                                    {"tcp://10.0.0.1:41213", "tcp://10.0.0.2:41213"}},
                      FrontListCase{" \t127.0.0.1:41205\t ", {"tcp://127.0.0.1:41205"}},
                      FrontListCase{"a:1,,b:2", {"tcp://a:1", "tcp://b:2"}},
                      FrontListCase{"tcp://a:1", {"tcp://a:1"}}, FrontListCase{", ,\t,", {}}));

TEST_F(CMdSpiTest, ConnectCreatesTheApiInTheAccountFolderAndRegistersEveryFront) {
  EXPECT_EQ(Do(Connect("8001", "10.0.0.1:41213, tcp://10.0.0.2:41213,")), 0);

  FakeMdApi* api = FakeMdApi::Last();
  ASSERT_NE(api, nullptr);
  // The flow path keeps its closing slash, because the CTP library puts its own file names
  // directly behind it.
  EXPECT_EQ(api->created().flow_path, folder_.path() + "accounts/8001/mddir/");
  EXPECT_FALSE(api->created().udp);
  EXPECT_FALSE(api->created().multicast);
  EXPECT_TRUE(folder_.exists("accounts/8001/mddir"));
  // The cast turns the handler into the base pointer that the API stores, so both sides of the
  // comparison have the same type.
  EXPECT_EQ(api->spi(), static_cast<CThostFtdcMdSpi*>(spi_.get()));
  // The handler and the fronts must be registered before Init, since Init starts the connection
  // and an event could otherwise arrive with nobody to receive it.
  EXPECT_EQ(api->Methods(),
            (std::vector<std::string>{"RegisterSpi", "RegisterFront", "RegisterFront", "Init"}));
  auto fronts = api->CallsOf("RegisterFront");
  EXPECT_EQ(fronts[0].texts[0], "tcp://10.0.0.1:41213");
  EXPECT_EQ(fronts[1].texts[0], "tcp://10.0.0.2:41213");
  EXPECT_EQ(spi_->Account(), "8001");
  // A successful connect request only starts the attempt; the flag changes when the front reports
  // back.
  EXPECT_FALSE(spi_->IsConnected());
}

TEST_F(CMdSpiTest, ConnectWithAnAccountThatIsNoBareNameIsRefused) {
  const auto before = folder_.list("");
  // The account becomes a folder name, so parent steps, both kinds of slash and a control
  // character are refused. A name such as "../escaped" would otherwise lead out of the accounts
  // folder.
  for (const char* account : {"../escaped", "a/b", "a\\b", "..", "8\t1"}) {
    SCOPED_TRACE(account);
    EXPECT_EQ(Do(Connect(account, "127.0.0.1:41213")), ctp_local::kBadAccount);
  }
  EXPECT_TRUE(FakeMdApi::All().empty());
  // The refusal comes before any folder is made, so the listing is the same as at the start.
  EXPECT_EQ(folder_.list(""), before);
  auto answers = ResponseLog::instance().OfType(TID_MdConnect);
  ASSERT_EQ(answers.size(), 5u);
  for (const st_cpack& a : answers) EXPECT_EQ(+a.error_id, ctp_local::kBadAccount);
}

TEST_F(CMdSpiTest, RequestsWithoutAnApiAreDropped) {
  // Before any connect, and after a connect whose front list is empty.
  for (bool empty_connect : {false, true}) {
    // An empty front list creates no API at all, so the second round must behave just like the
    // first.
    if (empty_connect) Do(Connect("8001", ""));
    Do(make_request(TID_MdGetTradingDay, "8001"));
    Subscribe("cu1105", 1);
    Do(IdList(TID_UnSubscribeMarketData, "cu1105", 1));
    Do(Login("8001", "pw", "XYZ"));
    Do(make_request(TID_MdReqUserLogout, "8001"));
  }
  EXPECT_TRUE(FakeMdApi::All().empty());
  // Without an API a subscription is not remembered either, so it does not come up later when a
  // connection succeeds.
  EXPECT_TRUE(spi_->Subscriptions().empty());
  // The login is dropped silently here as well, whereas the trader side answers it with an error.
  EXPECT_TRUE(ResponseLog::instance().Of('a').empty());
}

TEST_F(CMdSpiTest, NewConnectReleasesTheOldApiAndKeepsTheSubscriptions) {
  LoggedIn("8001");
  Subscribe("cu1105", 1);
  FakeMdApi* first = FakeMdApi::Last();
  spi_->OnFrontConnected();
  ASSERT_TRUE(spi_->IsConnected());

  Do(Connect("8002", "127.0.0.1:41214"));
  FakeMdApi* second = FakeMdApi::Last();
  ASSERT_NE(first, second);
  std::vector<std::string> tail = first->Methods();
  // Only the last two calls matter, so the earlier ones are cut off: a history of RegisterSpi,
  // RegisterFront, Init, RegisterSpi(null), Release leaves the final pair.
  tail.erase(tail.begin(), tail.end() - 2);
  // The handler is detached before the release, so the old API cannot call into it while shutting
  // down and mix its events with those of the new connection.
  EXPECT_EQ(tail, (std::vector<std::string>{"RegisterSpi(null)", "Release"}));
  EXPECT_EQ(second->created().flow_path, folder_.path() + "accounts/8002/mddir/");
  // The list belongs to the handler and not to the API, so it survives the change of account.
  EXPECT_EQ(spi_->Subscriptions(), std::vector<std::string>{"cu1105"});
  EXPECT_EQ(spi_->Account(), "8002");
  EXPECT_FALSE(spi_->IsConnected());
  EXPECT_FALSE(spi_->IsLoggedIn());

  // The new connection does not log in by itself: the user logs in again.
  skeleton::md_queue().Clear();
  // A new connect clears the logged-in state, so this front event does not repeat the old
  // account's login under the new one.
  spi_->OnFrontConnected();
  EXPECT_TRUE(QueuedOfType(TID_MdReqUserLogin).empty());
}

TEST_F(CMdSpiTest, DestructionUnregistersAndReleasesTheApi) {
  Do(Connect("8001", "127.0.0.1:41213"));
  // The pointer is used after the handler is gone; this works because the fake stays readable
  // after Release.
  FakeMdApi* api = FakeMdApi::Last();
  spi_.reset();
  std::vector<std::string> tail = api->Methods();
  tail.erase(tail.begin(), tail.end() - 2);
  EXPECT_EQ(tail, (std::vector<std::string>{"RegisterSpi(null)", "Release"}));
  // Destroying the handler must leave no pointer to it in the API, because a later callback would
  // reach freed memory.
  EXPECT_EQ(api->spi(), nullptr);
}

// ---- login, logout, trading day ----

TEST_F(CMdSpiTest, LoginGoesOutWithTheProductTagAndThePasswordStaysOutOfTheLog) {
  const std::string log_path = folder_.path() + "log/md.log";
  open_log(log_path.c_str());
  Do(Connect("8001", "127.0.0.1:41213"));
  // The product given here is "OTHER", so the tag found in the sent login can only have been set
  // by the handler.
  EXPECT_EQ(Do(Login("8001", "md-secret-pw", "OTHER", 77)), 0);
  // The log is closed before it is read, so that all of its text is in the file.
  close_log();

  auto logins = FakeMdApi::Last()->CallsOf("ReqUserLogin");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].rid, 77);
  auto sent = logins[0].As<CThostFtdcReqUserLoginField>();
  EXPECT_STREQ(sent.UserProductInfo, "KVQ");
  EXPECT_STREQ(sent.BrokerID, "9999");
  EXPECT_STREQ(sent.UserID, "8001");
  EXPECT_STREQ(sent.Password, "md-secret-pw");
  EXPECT_STREQ(sent.ClientIPAddress, "10.1.2.3");

  std::string log = folder_.read_file("log/md.log");
  // Finding the account first proves that the login was logged at all; otherwise an empty file
  // would satisfy the password check.
  EXPECT_NE(log.find("8001"), std::string::npos);
  EXPECT_EQ(log.find("md-secret-pw"), std::string::npos);
}

TEST_F(CMdSpiTest, LogoutAndTradingDayCallTheApiAndPostNothing) {
  Do(Connect("8001", "127.0.0.1:41213"));
  st_cpack logout = make_request(TID_MdReqUserLogout, "8001", 12);
  CThostFtdcUserLogoutField body{};
  copy_field(body.BrokerID, "9999");
  copy_field(body.UserID, "8001");
  put_body(logout, body);
  FakeMdApi::Last()->set_result(-2);
  EXPECT_EQ(Do(logout), -2);
  // The fake is still set to -2, yet this returns 0: reading the trading day has no request result
  // to pass on.
  EXPECT_EQ(Do(make_request(TID_MdGetTradingDay, "8001")), 0);

  auto logouts = FakeMdApi::Last()->CallsOf("ReqUserLogout");
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0].rid, 12);
  EXPECT_STREQ(logouts[0].As<CThostFtdcUserLogoutField>().UserID, "8001");
  EXPECT_EQ(FakeMdApi::Last()->CallsOf("GetTradingDay").size(), 1u);
  EXPECT_TRUE(ResponseLog::instance().Of('a').empty());
}

// ---- subscribe and unsubscribe ----

TEST_F(CMdSpiTest, SubscribeCallsTheApiOncePerIdAndRemembersNewIds) {
  Do(Connect("8001", "127.0.0.1:41213"));
  FakeMdApi* api = FakeMdApi::Last();
  EXPECT_EQ(Do(IdList(TID_SubscribeMarketData, "cu1105,rb1105", 2)), 0);
  EXPECT_EQ(spi_->Subscriptions(), (std::vector<std::string>{"cu1105", "rb1105"}));

  // Again: only the API is called; a refusal is returned, not posted, and the id stays.
  api->set_result(-1);
  // The id is already in the list, which therefore stays at two entries, and the refusal does not
  // remove it. It will be subscribed again after the next login answer.
  EXPECT_EQ(Do(IdList(TID_SubscribeMarketData, "cu1105", 1)), -1);
  EXPECT_EQ(spi_->Subscriptions(), (std::vector<std::string>{"cu1105", "rb1105"}));

  auto calls = api->CallsOf("SubscribeMarketData");
  // Two ids in the first request and one in the second make three calls, each naming a single
  // instrument.
  ASSERT_EQ(calls.size(), 3u);
  const char* expected[] = {"cu1105", "rb1105", "cu1105"};
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].count, 1);
    EXPECT_EQ(calls[i].texts, std::vector<std::string>{expected[i]});
  }
  EXPECT_TRUE(ResponseLog::instance().Of('a').empty());
}

TEST_F(CMdSpiTest, EmptyFieldsOfAnIdListNameNoInstrument) {
  Do(Connect("8001", "127.0.0.1:41213"));
  // The count of 4 includes the two empty fields, and still only the two real ids reach the API.
  Do(IdList(TID_SubscribeMarketData, "cu1105,,rb1105,", 4));
  // An empty text with a count of 1 must not become a subscription to an instrument without a
  // name.
  Do(IdList(TID_SubscribeMarketData, "", 1));
  EXPECT_EQ(spi_->Subscriptions(), (std::vector<std::string>{"cu1105", "rb1105"}));
  EXPECT_EQ(FakeMdApi::Last()->CallsOf("SubscribeMarketData").size(), 2u);
}

struct UnsubscribeCase {
  const char* ids;
  int count;
  std::vector<std::string> sent;  // the ids the API gets
  int sent_count;                 // -1: no call
  // The subscription list expected afterwards, starting from cu1105 and rb1105.
  std::vector<std::string> left;
};

TEST_F(CMdSpiTest, UnsubscribeRemovesEveryIdAndSendsAtMostTheIdsGiven) {
  // The list and the API call follow different rules: each id named leaves the list, while the
  // count limits only what is sent. With "cu1105,rb1105" and count 1, both are forgotten but only
  // cu1105 is sent.
  const UnsubscribeCase cases[] = {
      {"cu1105", 1, {"cu1105"}, 1, {"rb1105"}},
      {"cu1105,rb1105", 2, {"cu1105", "rb1105"}, 2, {}},
      // The caller's count is used, but never beyond the ids given nor below 0.
      {"cu1105,rb1105", 1, {"cu1105"}, 1, {}},
      {"cu1105,rb1105", 9, {"cu1105", "rb1105"}, 2, {}},
      {"cu1105", -4, {}, 0, {"rb1105"}},
      {"ag1106", 1, {"ag1106"}, 1, {"cu1105", "rb1105"}},
      {"", 1, {}, -1, {"cu1105", "rb1105"}},
  };
  for (const UnsubscribeCase& c : cases) {
    SCOPED_TRACE(std::string(c.ids) + " count " + std::to_string(c.count));
    // A new handler starts with an empty list, so no case inherits what the one before left, and
    // Last() then refers to the API of this case.
    spi_ = std::make_unique<CMdSpi>(&FakeMdApi::Create);
    Do(Connect("8001", "127.0.0.1:41213"));
    Subscribe("cu1105,rb1105", 2);
    Do(IdList(TID_UnSubscribeMarketData, c.ids, c.count));

    auto calls = FakeMdApi::Last()->CallsOf("UnSubscribeMarketData");
    // An empty id list makes no call at all, while a count of -4 is raised to 0 and still makes a
    // call that names nothing.
    if (c.sent_count < 0) {
      EXPECT_TRUE(calls.empty());
    } else {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].count, c.sent_count);
      EXPECT_EQ(calls[0].texts, c.sent);
    }
    EXPECT_EQ(spi_->Subscriptions(), c.left);
  }
}

// ---- the records the callbacks post ----

struct EventCase {
  // The name becomes part of the gtest test name, so it may contain only letters and digits.
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing; each
  // fires one callback on the handler it is given.
  void (*fire)(CMdSpi& spi);
  uint32_t rt;
  uint32_t rid;
  bool last;
  int error_id;
  std::vector<char> payload;  // the body's first bytes
};
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

// Copies the raw bytes of an int or a struct, including padding, so a type with padding must be
// zeroed in full before it is passed here.
template <class T>
std::vector<char> bytes_of(const T& value) {
  const char* p = reinterpret_cast<const char*>(&value);
  return {p, p + sizeof value};
}
CThostFtdcRspInfoField error_of(int id, const char* text) {
  CThostFtdcRspInfoField e;
  std::memset(&e, 0, sizeof e);  // padding too: the record is compared byte for byte
  e.ErrorID = id;
  copy_field(e.ErrorMsg, text);
  return e;
}
CThostFtdcSpecificInstrumentField instrument_of(const char* id) {
  CThostFtdcSpecificInstrumentField f{};
  copy_field(f.InstrumentID, id);
  return f;
}
CThostFtdcUserLogoutField logout_of(const char* user) {
  CThostFtdcUserLogoutField f{};
  copy_field(f.BrokerID, "9999");
  copy_field(f.UserID, user);
  return f;
}

class MdEventTest : public CMdSpiTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(MdEventTest, PostsOneRecordWithTheHandlersAccount) {
  // Connect alone posts nothing, so the one record expected below belongs to the callback. It also
  // gives the handler the account that the record must name.
  Do(Connect("8001", "127.0.0.1:41213"));
  const EventCase& c = GetParam();
  c.fire(*spi_);

  auto posted = ResponseLog::instance().Of('a');
  ASSERT_EQ(posted.size(), 1u);
  const st_cpack& p = posted[0].pack;
  EXPECT_EQ(+p.rt, c.rt);
  EXPECT_EQ(+p.rid, c.rid);
  // The two flags are opposites: the callback says that this is the last record, the posted record
  // says whether more follow.
  EXPECT_EQ(p.more, c.last ? 0 : 1);
  EXPECT_EQ(+p.error_id, c.error_id);
  // Success needs both a payload and no error. The front-connected event has an empty body and
  // thus shows 0 even though nothing went wrong.
  EXPECT_EQ(p.success, !c.payload.empty() && c.error_id == 0 ? 1 : 0);
  EXPECT_STREQ(p.account, "8001");
  std::vector<char> body(reinterpret_cast<const char*>(&p) + kCpackBodyOffset,
                         reinterpret_cast<const char*>(&p) + kCpackBodyOffset + c.payload.size());
  EXPECT_EQ(body, c.payload);
}

INSTANTIATE_TEST_SUITE_P(
    Callbacks, MdEventTest,
    ::testing::Values(
        EventCase{"FrontConnected",
                  [](CMdSpi& s) { s.OnFrontConnected(); },
                  TID_MdOnFrontConnected,
                  0,
                  true,
                  0,
                  {}},
        EventCase{"FrontDisconnected", [](CMdSpi& s) { s.OnFrontDisconnected(0x1001); },
                  TID_MdOnFrontDisconnected, 0, true, 0, bytes_of(0x1001)},
        EventCase{"HeartBeatWarning", [](CMdSpi& s) { s.OnHeartBeatWarning(30); },
                  TID_MdOnHeartBeatWarning, 0, true, 0, bytes_of(30)},
        EventCase{"UserLogout",
                  [](CMdSpi& s) {
                    auto f = logout_of("8001");
                    s.OnRspUserLogout(&f, nullptr, 5, true);
                  },
                  TID_MdReqUserLogout, 5, true, 0, bytes_of(logout_of("8001"))},
        EventCase{"RspErrorCarriesTheErrorAsItsRecord",
                  [](CMdSpi& s) {
                    // The error is itself the record here: it is expected in the body, and the
                    // header keeps error 0.
                    auto e = error_of(9, "bad");
                    s.OnRspError(&e, 6, true);
                  },
                  TID_OnRspError, 6, true, 0, bytes_of(error_of(9, "bad"))},
        EventCase{"SubscribeRefused",
                  [](CMdSpi& s) {
                    auto f = instrument_of("xx9999");
                    auto e = error_of(16, "no such instrument");
                    // Here the instrument is the body and the error goes into the header, so
                    // error_id is 16. The false flag also covers a record that announces more to
                    // follow.
                    s.OnRspSubMarketData(&f, &e, 0, false);
                  },
                  TID_SubscribeMarketData, 0, false, 16, bytes_of(instrument_of("xx9999"))},
        EventCase{"Unsubscribed",
                  [](CMdSpi& s) {
                    auto f = instrument_of("cu1105");
                    s.OnRspUnSubMarketData(&f, nullptr, 0, true);
                  },
                  TID_UnSubscribeMarketData, 0, true, 0, bytes_of(instrument_of("cu1105"))}),
    [](const ::testing::TestParamInfo<EventCase>& info) { return std::string(info.param.name); });

TEST_F(CMdSpiTest, FrontEventsSetTheConnectedFlag) {
  Do(Connect("8001", "127.0.0.1:41213"));
  spi_->OnFrontConnected();
  EXPECT_TRUE(spi_->IsConnected());
  spi_->OnFrontDisconnected(0x1001);
  EXPECT_FALSE(spi_->IsConnected());
}

// ---- texts without a terminator ----

TEST_F(CMdSpiTest, TextsWithoutTerminatorAreReadOnlyUpToTheirFieldWidth) {
  // An account that fills its field, followed by the adapter id.
  st_cpack connect = Connect("", "127.0.0.1:41213");
  // No terminator is left in the field, so a read that relied on one would run on into the adapter
  // id and return an account ending in "CTP".
  std::memset(connect.account, '8', sizeof connect.account);
  copy_field(connect.intf_id, "CTP");
  Do(connect);
  EXPECT_EQ(spi_->Account(), std::string(sizeof connect.account, '8'));

  // An id list that fills its field, followed by another text field.
  st_cpack subscribe = IdList(TID_SubscribeMarketData, "", 2);
  const std::string head = "cu1105,";
  std::memset(subscribe.body.vsvarstr0, 'a', sizeof subscribe.body.vsvarstr0);
  std::memcpy(subscribe.body.vsvarstr0, head.data(), head.size());
  // The neighbouring field starts with a comma, so reading past the end of the list would show up
  // as an additional instrument, zz9999.
  copy_field(subscribe.body.vsvarstr1, ",zz9999");
  Do(subscribe);
  const std::string tail(sizeof subscribe.body.vsvarstr0 - head.size(), 'a');
  // The list is kept sorted and not in the order given: the id made of 'a' letters comes before
  // cu1105 although it was named second.
  EXPECT_EQ(spi_->Subscriptions(), (std::vector<std::string>{tail, "cu1105"}));

  // An error message that fills its field, followed by non-zero bytes.
  CThostFtdcRspInfoField error;
  // The bytes around the message are 'Z' and the message itself is 'E', so a single 'Z' in the
  // posted text betrays a read beyond the field.
  std::memset(&error, 'Z', sizeof error);
  error.ErrorID = 16;
  std::memset(error.ErrorMsg, 'E', sizeof error.ErrorMsg);
  CThostFtdcSpecificInstrumentField instrument = instrument_of("cu1105");
  spi_->OnRspSubMarketData(&instrument, &error, 0, true);
  auto posted = ResponseLog::instance().OfType(TID_SubscribeMarketData);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(+posted[0].error_id, 16);
  // The posted text may fill its field as well, so its length is measured with a limit.
  std::string message(posted[0].body.vsmess, strnlen(posted[0].body.vsmess, 256));
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(message.find_first_not_of('E'), std::string::npos) << message;
}

// ---- depth records ----

using DepthField = double CThostFtdcDepthMarketDataField::*;
struct DepthFieldCase {
  const char* name;
  DepthField field;
  // True for fields in which a no-value is replaced by 0; false for those passed on as they came,
  // among them the price limits and the second to fifth levels.
  bool cleaned;
};

const DepthFieldCase kDepthFields[] = {
    {"AskPrice1", &CThostFtdcDepthMarketDataField::AskPrice1, true},
    {"BidPrice1", &CThostFtdcDepthMarketDataField::BidPrice1, true},
    {"LastPrice", &CThostFtdcDepthMarketDataField::LastPrice, true},
    {"OpenPrice", &CThostFtdcDepthMarketDataField::OpenPrice, true},
    {"LowestPrice", &CThostFtdcDepthMarketDataField::LowestPrice, true},
    {"HighestPrice", &CThostFtdcDepthMarketDataField::HighestPrice, true},
    {"PreDelta", &CThostFtdcDepthMarketDataField::PreDelta, true},
    {"PreSettlementPrice", &CThostFtdcDepthMarketDataField::PreSettlementPrice, true},
    {"PreClosePrice", &CThostFtdcDepthMarketDataField::PreClosePrice, true},
    {"Turnover", &CThostFtdcDepthMarketDataField::Turnover, true},
    {"ClosePrice", &CThostFtdcDepthMarketDataField::ClosePrice, true},
    {"SettlementPrice", &CThostFtdcDepthMarketDataField::SettlementPrice, true},
    {"AveragePrice", &CThostFtdcDepthMarketDataField::AveragePrice, true},
    {"PreOpenInterest", &CThostFtdcDepthMarketDataField::PreOpenInterest, true},
    {"OpenInterest", &CThostFtdcDepthMarketDataField::OpenInterest, true},
    {"UpperLimitPrice", &CThostFtdcDepthMarketDataField::UpperLimitPrice, false},
    {"LowerLimitPrice", &CThostFtdcDepthMarketDataField::LowerLimitPrice, false},
    {"CurrDelta", &CThostFtdcDepthMarketDataField::CurrDelta, false},
    {"BidPrice2", &CThostFtdcDepthMarketDataField::BidPrice2, false},
    {"AskPrice2", &CThostFtdcDepthMarketDataField::AskPrice2, false},
    {"BidPrice3", &CThostFtdcDepthMarketDataField::BidPrice3, false},
    {"AskPrice3", &CThostFtdcDepthMarketDataField::AskPrice3, false},
    {"BidPrice4", &CThostFtdcDepthMarketDataField::BidPrice4, false},
    {"AskPrice4", &CThostFtdcDepthMarketDataField::AskPrice4, false},
    {"BidPrice5", &CThostFtdcDepthMarketDataField::BidPrice5, false},
    {"AskPrice5", &CThostFtdcDepthMarketDataField::AskPrice5, false},
};

// Compares the bits, because NaN is not equal to itself. It also tells 0.0 from -0.0, so a cleaned
// field must hold plain zero.
bool same_double(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(MdDepthCleaning, CleanedFieldsLoseEveryNoValueAndKeepRealValues) {
  struct ValueCase {
    const char* name;
    double value;
    bool no_value;
  };
  // The last row is the largest double below DBL_MAX. It must survive, which rules out a rough
  // threshold for "too large".
  const ValueCase values[] = {
      {"DBL_MAX", DBL_MAX, true},
      {"infinity", std::numeric_limits<double>::infinity(), true},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), true},
      {"-1", -1, true},
      {"-DBL_MAX", -DBL_MAX, true},
      {"0", 0, false},
      {"price", 72010.5, false},
      {"just below DBL_MAX", std::nextafter(DBL_MAX, 0.0), false},
  };
  for (const DepthFieldCase& f : kDepthFields) {
    for (const ValueCase& v : values) {
      SCOPED_TRACE(std::string(f.name) + " = " + v.name);
      CThostFtdcDepthMarketDataField depth{};
      // All fields in the table start at 1.5, a value that needs no cleaning, so a change to any
      // field other than the one under test is noticed.
      for (const DepthFieldCase& other : kDepthFields) depth.*other.field = 1.5;
      depth.*f.field = v.value;
      clean_depth_market_data(&depth);
      // Both conditions are needed: NaN in LastPrice becomes 0, NaN in UpperLimitPrice stays NaN,
      // and 72010.5 stays in either.
      double expected = f.cleaned && v.no_value ? 0.0 : v.value;
      EXPECT_TRUE(same_double(depth.*f.field, expected)) << depth.*f.field;
      for (const DepthFieldCase& other : kDepthFields) {
        if (other.field != f.field) {
          EXPECT_EQ(depth.*other.field, 1.5) << other.name;
        }
      }
    }
  }
}

TEST_F(CMdSpiTest, DepthIsPostedCleanedAndTheApisRecordIsLeftAlone) {
  Do(Connect("8001", "127.0.0.1:41213"));
  CThostFtdcDepthMarketDataField depth;
  // The whole struct is zeroed, padding included, because it is compared byte by byte with its
  // copy further down.
  std::memset(&depth, 0, sizeof depth);
  copy_field(depth.InstrumentID, "cu1105");
  copy_field(depth.UpdateTime, "10:15:00");
  depth.LastPrice = DBL_MAX;
  depth.BidPrice1 = -1;
  depth.AskPrice1 = 72010;
  depth.AskVolume1 = 4;
  depth.UpperLimitPrice = DBL_MAX;
  depth.Volume = 120;
  CThostFtdcDepthMarketDataField original;
  std::memcpy(&original, &depth, sizeof depth);

  spi_->OnRtnDepthMarketData(&depth);

  // The cleaning has to work on a copy, since the record belongs to the API that passed it in.
  EXPECT_EQ(std::memcmp(&depth, &original, sizeof depth), 0);
  auto posted = ResponseLog::instance().OfType(TID_OnRtnDepthMarketData);
  ASSERT_EQ(posted.size(), 1u);
  // Depth records answer no request, so their request id is 0, and each one is complete in itself.
  EXPECT_EQ(+posted[0].rid, 0u);
  EXPECT_EQ(posted[0].more, 0);
  EXPECT_EQ(posted[0].success, 1);
  EXPECT_STREQ(posted[0].account, "8001");
  CThostFtdcDepthMarketDataField got;
  get_body(posted[0], &got);
  EXPECT_EQ(got.LastPrice, 0);
  EXPECT_EQ(got.BidPrice1, 0);
  EXPECT_EQ(got.AskPrice1, 72010);
  // The upper limit keeps DBL_MAX in the posted record, so whoever reads it must handle that
  // value.
  EXPECT_EQ(got.UpperLimitPrice, DBL_MAX);
  EXPECT_STREQ(got.InstrumentID, "cu1105");
  EXPECT_STREQ(got.UpdateTime, "10:15:00");
  EXPECT_EQ(got.AskVolume1, 4);
  EXPECT_EQ(got.Volume, 120);
}

// ---- automatic re-login and re-subscription ----

TEST_F(CMdSpiTest, LoginAnswerSubscribesTheWholeListAgain) {
  Do(Connect("8001", "127.0.0.1:41213"));
  spi_->OnFrontConnected();
  EXPECT_TRUE(Queued().empty());  // no login answer yet: nothing to repeat
  Do(Login("8001", "md-secret-pw", "XYZ"));
  // Given in reverse order on purpose, so the queue below shows the order of the list and not that
  // of the request.
  Subscribe("rb1105,cu1105", 2);

  CThostFtdcRspUserLoginField answer{};
  copy_field(answer.UserID, "8001");
  // The answer alone triggers the repetition; the subscriptions made before it are queued again
  // even though they have already been sent once.
  spi_->OnRspUserLogin(&answer, nullptr, 7, true);

  EXPECT_TRUE(spi_->IsLoggedIn());
  auto login = ResponseLog::instance().OfType(TID_MdReqUserLogin);
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(+login[0].rid, 7u);
  EXPECT_EQ(login[0].success, 1);

  auto queued = Queued();
  // The list is queued as one request per instrument, each with a count of 1, and not as one
  // joined list.
  ASSERT_EQ(queued.size(), 2u);
  const char* in_list_order[] = {"cu1105", "rb1105"};
  for (size_t i = 0; i < queued.size(); ++i) {
    EXPECT_EQ(+queued[i].rt, TID_SubscribeMarketData);
    EXPECT_STREQ(queued[i].account, "8001");
    EXPECT_STREQ(queued[i].body.vsvarstr0, in_list_order[i]);
    EXPECT_EQ(+queued[i].body.lserial0, 1);
    EXPECT_NE(+queued[i].rid, 0u);  // the adapter's Fut_Request gave it an id
  }
}

TEST_F(CMdSpiTest, ReconnectionLogsInAgainWithTheSavedLoginAndResubscribes) {
  LoggedIn("8001");
  Subscribe("cu1105,rb1105", 2);
  // Removing one id before the connection is lost checks that the later repetition uses the
  // current list and not the ids once requested.
  Do(IdList(TID_UnSubscribeMarketData, "cu1105", 1));
  skeleton::md_queue().Clear();

  spi_->OnFrontDisconnected(0x1001);
  EXPECT_TRUE(spi_->IsLoggedIn());  // a lost front does not end the login
  spi_->OnFrontConnected();

  auto queued = Queued();
  // Only the login is queued at this point. The subscriptions wait for its answer, since they
  // would be of no use to a session that is not logged in.
  ASSERT_EQ(queued.size(), 1u);
  st_cpack relogin = queued[0];
  EXPECT_EQ(+relogin.rt, TID_MdReqUserLogin);
  EXPECT_STREQ(relogin.account, "8001");
  CThostFtdcReqUserLoginField saved;
  get_body(relogin, &saved);
  EXPECT_STREQ(saved.BrokerID, "9999");
  EXPECT_STREQ(saved.UserID, "8001");
  EXPECT_STREQ(saved.Password, "md-secret-pw");
  // The tag is the one set by the handler, so the login was saved after the replacement and not as
  // the user sent it.
  EXPECT_STREQ(saved.UserProductInfo, "KVQ");
  // Only the first 156 bytes are kept; the rest of the record is zero.
  const char* raw = reinterpret_cast<const char*>(&relogin) + kCpackBodyOffset;
  for (size_t i = kMdSavedLoginSize; i < sizeof saved; ++i) EXPECT_EQ(raw[i], 0) << i;

  // MDThread runs it like any login; its answer re-subscribes what is left.
  skeleton::md_queue().Clear();
  Do(relogin);
  auto logins = FakeMdApi::Last()->CallsOf("ReqUserLogin");
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_STREQ(logins[1].As<CThostFtdcReqUserLoginField>().Password, "md-secret-pw");
  // The request id of the queued record must reach the API unchanged, so that the answer can be
  // matched with it.
  EXPECT_EQ(logins[1].rid, static_cast<int>(+relogin.rid));
  CThostFtdcRspUserLoginField answer{};
  spi_->OnRspUserLogin(&answer, nullptr, logins[1].rid, true);
  queued = Queued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(+queued[0].rt, TID_SubscribeMarketData);
  // cu1105 was unsubscribed above and must not come back; only rb1105 remains.
  EXPECT_STREQ(queued[0].body.vsvarstr0, "rb1105");
}

TEST_F(CMdSpiTest, RefusedLoginIsPostedAndRepeatedAfterAReconnection) {
  Do(Connect("8001", "127.0.0.1:41213"));
  spi_->OnFrontConnected();
  Do(Login("8001", "wrong-pw", "XYZ"));
  CThostFtdcRspUserLoginField answer{};
  CThostFtdcRspInfoField error = error_of(3, "CTP:不合法的登录");
  // A refused login arrives with both an answer struct and an error, so the handler must go by the
  // error and not by the presence of the struct.
  spi_->OnRspUserLogin(&answer, &error, 7, true);

  auto posted = ResponseLog::instance().OfType(TID_MdReqUserLogin);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(+posted[0].error_id, 3);
  EXPECT_EQ(posted[0].success, 0);
  EXPECT_STREQ(posted[0].body.vsmess, "CTP:不合法的登录");
  // The flag means that a login answer has arrived, not that the login was accepted; code that
  // needs a working session must not rely on it alone.
  EXPECT_TRUE(spi_->IsLoggedIn());

  skeleton::md_queue().Clear();
  spi_->OnFrontDisconnected(0x1001);
  spi_->OnFrontConnected();
  // Exactly one login is queued for one reconnection, and it repeats the refused one, since no
  // other has been sent.
  EXPECT_EQ(QueuedOfType(TID_MdReqUserLogin).size(), 1u);
}

}  // namespace

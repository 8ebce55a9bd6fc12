// The gateway's core with in-process adapters: request ids, routing, the service queue,
// the fan-out and its error mark, the identity text and the service-thread hook.
#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "common/gbk.h"
#include "common/text_helpers.h"
#include "common/thread_base.h"
#include "gateway/gateway.h"
#include "gateway/request_ids.h"
#include "gateway/tradehub_api.h"

namespace {

// ---------------------------------------------------------------------------------------
// Request ids

int g_fake_hhmmss = 0;
// Stands in for the clock: the counter takes a function pointer, so a test sets the time through
// g_fake_hhmmss before the counter is built.
int fake_time_of_day() { return g_fake_hhmmss; }

struct SeedCase {
  int hhmmss;
  int first_id;
};

// GoogleTest finds this overload by argument type and uses it to print the parameter in failure
// messages instead of a dump of its bytes.
void PrintTo(const SeedCase& c, std::ostream* os) { *os << c.hhmmss; }

class RequestIds : public ::testing::TestWithParam<SeedCase> {};

TEST_P(RequestIds, FirstIdComesFromTheTimeOfDayThenCountsByOne) {
  g_fake_hhmmss = GetParam().hhmmss;
  RequestIdCounter ids(&fake_time_of_day);
  EXPECT_EQ(ids.next(), GetParam().first_id);
  g_fake_hhmmss = 120000;  // the seed is taken once
  EXPECT_EQ(ids.next(), GetParam().first_id + 1);
  EXPECT_EQ(ids.next(), GetParam().first_id + 2);
}

// The expected ids follow (hhmmss mod 100000) * 1000 + 1. So 93015 gives 93015001, while 140500
// loses its leading digit and gives 40500 * 1000 + 1 = 40500001. Midnight gives 1, so the first id
// is not 0.
INSTANTIATE_TEST_SUITE_P(TimesOfDay, RequestIds,
                         ::testing::Values(SeedCase{93015, 93015001}, SeedCase{140500, 40500001},
                                           SeedCase{0, 1}, SeedCase{235959, 35959001}));

// ---------------------------------------------------------------------------------------
// In-process adapters. Each answers Fut_Request with its own number, so a test sees
// which adapter served a request, and notes the calls of its start/stop exports.

std::vector<std::string>& export_calls() {
  // One log shared by both adapters, so the order of calls between them can be checked and not
  // just the calls of each.
  static std::vector<std::string> calls;
  return calls;
}

// Each N makes a separate type with its own static members. That keeps the two adapters' records
// apart although the exports are plain functions without a context argument.
template <int N>
struct Fake {
  // Stays null until the gateway registers its fan-out, and no test sets it back. A check for null
  // thus needs a process in which no earlier test has added this adapter.
  static inline OnResponseCallback callback = nullptr;
  static inline st_cpack last{};
  static inline int requests = 0;
  static inline const char* id = "";

  static int CV_STDCALL request(st_cpack* pack) {
    // The record is copied because it belongs to the caller, who may reuse it after the call;
    // tests then compare this copy with the caller's own record.
    last = *pack;
    ++requests;
    return N;
  }
  static void CV_STDCALL reg(OnResponseCallback cb) { callback = cb; }
  // The export is given no buffer size, so the caller must provide room for the id and its
  // terminator.
  static void CV_STDCALL intface(char* out) { std::strcpy(out, id); }
  static bool note(const char* what) {
    export_calls().push_back(std::to_string(N) + ":" + what);
    return true;
  }
  static bool start_md() { return note("start_mdapi"); }
  static bool stop_md() { return note("stop_mdapi"); }
  static bool start_trade() { return note("start_tradeapi"); }
  static bool stop_trade() { return note("stop_tradeapi"); }
  static AdapterExports exports() {
    AdapterExports e;
    e.reg_on_response = &reg;
    e.fut_request = &request;
    e.start_tradeapi = &start_trade;
    e.stop_tradeapi = &stop_trade;
    e.start_mdapi = &start_md;
    e.stop_mdapi = &stop_md;
    e.get_intface = &intface;
    return e;
  }
};

// These numbers serve both as the return value of an adapter's request and as the expected result
// in the tests, so they must differ from 0 (queued or ignored) and -1 (refused).
constexpr int kCtp = 1;
constexpr int kXt = 2;
using FakeCtp = Fake<kCtp>;
using FakeXt = Fake<kXt>;

// The process gateway with the two in-process adapters "CTP|CTP" and "XT|XT".
Gateway& gateway_with_two_adapters() {
  Gateway& gw = gateway();
  // XT is added before CTP on purpose: a test that then sees CTP first proves the order by id and
  // not the order of adding.
  EXPECT_TRUE(gw.add_adapter("XT|XT", FakeXt::exports()));
  EXPECT_TRUE(gw.add_adapter("CTP|CTP", FakeCtp::exports()));
  return gw;
}

st_cpack make_request(uint32_t rt, const char* account, const char* intf_id) {
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = rt;
  copy_field(pack.account, account);
  copy_field(pack.intf_id, intf_id);
  return pack;
}

TEST(GatewayAdapters, AddingAnAdapterRegistersTheFanOutWithIt) {
  Gateway& gw = gateway_with_two_adapters();
  (void)gw;
  EXPECT_EQ(FakeCtp::callback, &fan_out_response);
  EXPECT_EQ(FakeXt::callback, &fan_out_response);
}

// The identity is checked before the adapter is registered: after the refusal the list is empty
// and the adapter's callback is still null, so a refused adapter cannot deliver answers.
TEST(GatewayAdapters, IdentityWithoutBarIsRefused) {
  Gateway& gw = gateway();
  EXPECT_FALSE(gw.add_adapter("NOPIPE", FakeCtp::exports()));
  char text[kIntfaceTextMax + 1];
  EXPECT_EQ(gw.write_identities(text, sizeof text), 0u);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(FakeCtp::callback, nullptr);
}

TEST(GatewayAdapters, IdentityTextListsAdaptersInIdOrder) {
  Gateway& gw = gateway_with_two_adapters();
  char text[kIntfaceTextMax + 1];
  gw.write_identities(text, sizeof text);
  EXPECT_STREQ(text, "CTP|CTP;XT|XT;");
}

TEST(GatewayAdapters, IdentityTextNeverPassesTheCallersBuffer) {
  Gateway& gw = gateway();
  // 40 adapters of equal items: more text than the 1024 bytes allowed.
  size_t item = 0;
  for (int i = 0; i < 40; ++i) {
    char identity[64];
    std::snprintf(identity, sizeof identity, "A%02d|name of adapter number %02d xxxxxx", i, i);
    // The extra 1 is the semicolon written after each adapter. An identity here has 36 characters,
    // so an item takes 37 bytes and 40 items need 1480.
    item = std::strlen(identity) + 1;
    ASSERT_TRUE(gw.add_adapter(identity, FakeCtp::exports()));
  }
  ASSERT_GT(40 * item, kIntfaceTextMax);
  // The 64 extra bytes are a guard area behind the size passed to write_identities; a '#'
  // overwritten there means the writer went past its limit.
  char buffer[kIntfaceTextMax + 1 + 64];
  std::memset(buffer, '#', sizeof buffer);
  const size_t len = gw.write_identities(buffer, kIntfaceTextMax + 1);

  EXPECT_LE(len, kIntfaceTextMax);
  EXPECT_EQ(std::strlen(buffer), len);
  EXPECT_EQ(buffer[len - 1], ';') << "cut inside an item";
  // Items have equal length, so a remainder would mean a partial one. At 37 bytes each, 27 items
  // make 999 bytes, and a 28th would need 1036.
  EXPECT_EQ(len % item, 0u) << "only whole items";
  EXPECT_GT(len + item, kIntfaceTextMax) << "as many items as fit";
  for (size_t i = kIntfaceTextMax + 1; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << i;
}

TEST(GatewayAdapters, LongIdentityPartsAreCutToTheirFieldsOnCharacterBoundaries) {
  AdapterEntry entry;
  // A 31-byte id, then a GBK name (字 is 0xD7 0xD6) of 34 characters: 100 bytes in all.
  std::string identity = std::string(31, 'I') + "|";
  // Each pass adds one two-byte character, so the identity is 31 + 1 + 34 * 2 = 100 bytes long.
  // The name therefore survives whole, while the id is cut from 31 to 29 bytes.
  for (int i = 0; i < 34; ++i) identity += "\xD7\xD6";
  ASSERT_TRUE(parse_adapter_identity(identity.c_str(), &entry));
  EXPECT_EQ(std::string(entry.id), std::string(29, 'I'));
  // 100 bytes of identity are read: 32 + 68 bytes of name (34 characters).
  EXPECT_EQ(std::strlen(entry.name), 68u);
}

// ---------------------------------------------------------------------------------------
// Routing scenarios: each step sends one request and checks the result (1 = served by
// CTP, 2 = by XT, -1 = refused) and the account the adapter saw.

struct Step {
  uint32_t rt;
  const char* account;
  const char* intf_id;
  int expect;
  const char* account_seen;  // null: not checked
};

// The steps of a scenario run in order on the same gateway, so each one depends on the routes and
// market data marks left by those before it. Reordering them changes the expected results.
struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const Scenario& c, std::ostream* os) { *os << c.name; }

class GatewayRouting : public ::testing::TestWithParam<Scenario> {};

TEST_P(GatewayRouting, RoutesEachStepAsExpected) {
  Gateway& gw = gateway_with_two_adapters();
  int i = 0;
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(i++));
    st_cpack pack = make_request(step.rt, step.account, step.intf_id);
    EXPECT_EQ(gw.request(&pack), step.expect);
    if (step.account_seen) {
      // The gateway puts the account it chose into the caller's own record. A subscription sent
      // with an empty account comes back with "A" filled in, and the adapter must have seen the
      // same.
      EXPECT_STREQ(pack.account, step.account_seen) << "caller's record";
      const st_cpack& seen = step.expect == kCtp ? FakeCtp::last : FakeXt::last;
      EXPECT_STREQ(seen.account, step.account_seen) << "adapter's record";
    }
  }
}

// A known account keeps its adapter whatever intf_id says: A goes to CTP first, so its later
// request naming XT still returns 1. A market data login marks an account only if it already has a
// route, so after a first login the subscription is refused, and after a second it goes to A.
// Among marked accounts the first in account order wins: B serves until A is marked, then A does.
// An empty account that has learnt XT is a route of its own and is used before any marked account
// is looked for.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, GatewayRouting,
    ::testing::Values(Scenario{"RouteIsFixedByTheFirstIntfId",
                               {{TID_ReqOrderInsert, "A", "CTP", kCtp, "A"},
                                {TID_ReqOrderInsert, "A", "XT", kCtp, "A"},
                                {TID_ReqQryOrder, "A", "", kCtp, "A"},
                                {TID_ReqOrderInsert, "B", "XT", kXt, "B"}}},
                      Scenario{"UnknownAccountWithoutKnownAdapterIsRefused",
                               {{TID_ReqOrderInsert, "A", "", -1, nullptr},
                                {TID_ReqOrderInsert, "A", "KS", -1, nullptr},
                                {TID_ReqOrderInsert, "", "", -1, nullptr}}},
                      Scenario{"SubscriptionWithoutAccountGoesToTheMarketDataAccount",
                               {{TID_SubscribeMarketData, "", "", -1, nullptr},
                                {TID_MdConnect, "A", "CTP", kCtp, "A"},
                                {TID_MdReqUserLogin, "A", "CTP", kCtp, "A"},
                                {TID_SubscribeMarketData, "", "", kCtp, "A"},
                                {TID_UnSubscribeMarketData, "", "", kCtp, "A"}}},
                      Scenario{"FirstMarketDataLoginCreatesTheRouteButDoesNotMarkIt",
                               {{TID_MdReqUserLogin, "A", "CTP", kCtp, "A"},
                                {TID_SubscribeMarketData, "", "", -1, nullptr},
                                {TID_MdReqUserLogin, "A", "", kCtp, "A"},
                                {TID_SubscribeMarketData, "", "", kCtp, "A"}}},
                      Scenario{"SubscriptionTakesTheFirstMarkedAccountInAccountOrder",
                               {{TID_MdConnect, "B", "XT", kXt, "B"},
                                {TID_MdReqUserLogin, "B", "", kXt, "B"},
                                {TID_SubscribeMarketData, "", "", kXt, "B"},
                                {TID_MdConnect, "A", "CTP", kCtp, "A"},
                                {TID_MdReqUserLogin, "A", "", kCtp, "A"},
                                {TID_SubscribeMarketData, "", "", kCtp, "A"}}},
                      Scenario{"EmptyAccountLearnsARouteLikeAnyOther",
                               {{TID_ReqQryInstrument, "", "XT", kXt, ""},
                                {TID_SubscribeMarketData, "", "CTP", kXt, ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

// With no adapters, even a request that names an intf_id finds nobody to serve it and gets -1
// rather than waiting for one.
TEST(GatewayRouting, RequestBeforeAnyAdapterIsRefused) {
  st_cpack pack = make_request(TID_ReqOrderInsert, "A", "CTP");
  EXPECT_EQ(gateway().request(&pack), -1);
}

TEST(GatewayRouting, NullRecordIsAcceptedAndIgnored) { EXPECT_EQ(gateway().request(nullptr), 0); }

TEST(GatewayRouting, RouteSurvivesAReloadThatReplacesTheAdapterId) {
  Gateway& gw = gateway_with_two_adapters();
  st_cpack pack = make_request(TID_ReqOrderInsert, "A", "CTP");
  ASSERT_EQ(gw.request(&pack), kCtp);
  // Using the same id with the other adapter's exports makes the result tell which entry served: 1
  // is the entry that A learnt, 2 is the replacement. The old exports must therefore stay callable
  // as long as a route refers to them.
  ASSERT_TRUE(gw.add_adapter("CTP|other", FakeXt::exports()));
  pack = make_request(TID_ReqOrderInsert, "A", "CTP");
  EXPECT_EQ(gw.request(&pack), kCtp) << "the account keeps the adapter it learnt";
  pack = make_request(TID_ReqOrderInsert, "B", "CTP");
  EXPECT_EQ(gw.request(&pack), kXt) << "a new account takes the new entry";
}

// ---------------------------------------------------------------------------------------
// Service queue

TEST(GatewayServiceQueue, ServiceTypesAreQueuedAndNeverReachAnAdapter) {
  Gateway& gw = gateway_with_two_adapters();
  // The request names a loaded adapter on purpose, to show that the service type is recognised
  // before routing looks at intf_id.
  st_cpack pack = make_request(TID_SvcLogin, "user", "CTP");
  copy_field(pack.body.sname, "u8001");
  EXPECT_EQ(gw.request(&pack), 0);
  EXPECT_EQ(FakeCtp::requests + FakeXt::requests, 0);
  st_cpack queued;
  ASSERT_TRUE(gw.service_queue().pop(&queued));
  EXPECT_EQ(uint32_t{queued.rt}, TID_SvcLogin);
  EXPECT_STREQ(queued.body.sname, "u8001");
  // Popping removes the record, and an empty queue answers false instead of blocking.
  EXPECT_FALSE(gw.service_queue().pop(&queued));
}

TEST(GatewayServiceQueue, FullQueueRefusesTheRequest) {
  Gateway& gw = gateway();
  st_cpack pack = make_request(TID_SvcQryServer, "user", "");
  for (size_t i = 0; i < ServiceQueue::kDefaultLimit; ++i) {
    // The same record is sent over and over with a new rid, so the queue must hold copies. The
    // front still has rid 1 after the caller's record has been changed to 999999.
    pack.rid = static_cast<uint32_t>(i + 1);
    ASSERT_EQ(gw.request(&pack), 0) << "record " << i;
  }
  pack.rid = 999999;
  EXPECT_EQ(gw.request(&pack), -1);
  EXPECT_EQ(gw.service_queue().size(), ServiceQueue::kDefaultLimit);
  st_cpack front;
  ASSERT_TRUE(gw.service_queue().pop(&front));
  EXPECT_EQ(uint32_t{front.rid}, 1u) << "first in, first out";
  EXPECT_EQ(gw.request(&pack), 0) << "room again after a pop";
}

// A stand-in for the account-service thread: answers every queued record through the
// fan-out, as the real one does with the service's replies.
class EchoServiceThread : public ThreadBase {
 public:
  explicit EchoServiceThread(Gateway& gw) : ThreadBase("ThreadBase"), gw_(gw) {}
  // wait_pop takes a limit, so the loop returns to the stop check even when no request arrives. A
  // wait without one could keep the thread from ending when it is asked to stop.
  void Run() override {
    st_cpack pack;
    while (!IsStopRequested()) {
      if (gw_.service_queue().wait_pop(&pack, 10)) gw_.fan_out(&pack);
    }
  }

 private:
  // Held by reference, so the gateway must outlive the thread.
  Gateway& gw_;
};

std::mutex g_seen_mutex;
std::condition_variable g_seen_cv;
std::vector<st_cpack> g_seen;

// Runs on the service thread while the test waits on its own, hence the lock. The record is copied
// because pack points to the thread's local variable, which the next request overwrites.
void CV_STDCALL collect(st_cpack* pack) {
  std::lock_guard<std::mutex> lock(g_seen_mutex);
  g_seen.push_back(*pack);
  g_seen_cv.notify_all();
}

TEST(GatewayServiceQueue, StartTradeapiStartsOneServiceThreadPerCallAndStopEndsThem) {
  Gateway& gw = gateway_with_two_adapters();
  // The factory has to be set before start_tradeapi, which uses it to create the thread. Queued
  // records are answered only once that thread runs.
  gw.set_service_thread_factory(
      [](Gateway& g) { return std::unique_ptr<ThreadBase>(new EchoServiceThread(g)); });
  gw.register_callback(&collect);
  gw.start_tradeapi();
  EXPECT_EQ(gw.service_thread_count(), 1u);

  st_cpack pack = make_request(TID_SvcLogin, "u8001", "");
  pack.rid = 77;
  ASSERT_EQ(gw.request(&pack), 0);
  {
    std::unique_lock<std::mutex> lock(g_seen_mutex);
    // The condition is checked before the first sleep, so an answer that arrived before this point
    // is not missed.
    g_seen_cv.wait(lock, [] {
      for (const st_cpack& p : g_seen)
        if (p.rt == TID_SvcLogin) return true;
      return false;
    });
  }
  // The lock above is released by now. Holding it here could block the service thread inside
  // collect while the gateway is ending that thread.
  gw.stop_tradeapi();
  EXPECT_EQ(gw.service_thread_count(), 0u);
  EXPECT_EQ(export_calls(), (std::vector<std::string>{"1:start_tradeapi", "2:start_tradeapi",
                                                      "1:stop_tradeapi", "2:stop_tradeapi"}));
}

// The calls are matched as one sequence: both adapters start before either one stops, and CTP
// comes first each time although it was added second.
TEST(GatewayStartStop, AdaptersAreCalledInIdOrder) {
  Gateway& gw = gateway_with_two_adapters();
  gw.start_mdapi();
  gw.stop_mdapi();
  EXPECT_EQ(export_calls(), (std::vector<std::string>{"1:start_mdapi", "2:start_mdapi",
                                                      "1:stop_mdapi", "2:stop_mdapi"}));
}

// ---------------------------------------------------------------------------------------
// Fan-out

struct Receiver {
  std::vector<std::string> texts;
  int calls = 0;
};
// These counters are global and no test sets them back, so checks for exactly one call need a
// process where no earlier test has delivered to them.
Receiver g_receivers[3];
// A registered callback is a bare function pointer, so the slot is part of the type. Each K also
// gives a distinct address, which lets the gateway tell a repeated registration from a new one.
template <int K>
void CV_STDCALL receiver(st_cpack* pack) {
  g_receivers[K].texts.push_back(pack->body.vsmess);
  ++g_receivers[K].calls;
}

// Five calls leave three callbacks. If the repeat were kept, receiver<1> would count two
// deliveries for one record.
void register_three(Gateway& gw) {
  gw.register_callback(&receiver<0>);
  gw.register_callback(&receiver<1>);
  gw.register_callback(&receiver<2>);
  gw.register_callback(&receiver<1>);  // already there
  gw.register_callback(nullptr);       // ignored
}

TEST(GatewayFanOut, ErrorTextReachesEveryCallbackMarkedOnce) {
  Gateway& gw = gateway();
  register_three(gw);
  st_cpack pack = make_request(TID_ReqOrderInsert, "8001", "CTP");
  // A non-zero error_id is what triggers the mark; the same request without it passes unchanged in
  // the next test.
  pack.error_id = 31;
  const std::string text = utf8_to_gbk("资金不足");
  copy_field(pack.body.vsmess, text.c_str());
  fan_out_response(&pack);
  // All callbacks get the same record, so the mark has to be added before the loop over them.
  // Marking once per callback would give the second receiver "  [8001]  [8001]".
  for (const Receiver& r : g_receivers) {
    ASSERT_EQ(r.calls, 1);
    EXPECT_EQ(r.texts[0], text + "  [8001]");
  }
}

TEST(GatewayFanOut, AnswerWithoutErrorPassesUnchanged) {
  Gateway& gw = gateway();
  register_three(gw);
  st_cpack pack = make_request(TID_ReqOrderInsert, "8001", "CTP");
  copy_field(pack.body.vsmess, "ok");
  fan_out_response(&pack);
  for (const Receiver& r : g_receivers) {
    ASSERT_EQ(r.calls, 1);
    EXPECT_EQ(r.texts[0], "ok");
  }
}

TEST(GatewayFanOut, WithoutCallbacksTheRecordIsDropped) {
  st_cpack dropped = make_request(TID_OnRtnOrder, "8001", "");
  dropped.error_id = 1;
  copy_field(dropped.body.vsmess, "dropped");
  fan_out_response(&dropped);
  fan_out_response(nullptr);
  // A callback registered afterwards gets only what is delivered from then on: nothing
  // of the dropped record was kept for it.
  gateway().register_callback(&receiver<0>);
  st_cpack later = make_request(TID_OnRtnTrade, "8001", "");
  copy_field(later.body.vsmess, "later");
  fan_out_response(&later);
  ASSERT_EQ(g_receivers[0].calls, 1);
  EXPECT_EQ(g_receivers[0].texts[0], "later");
}

TEST(GatewayFanOut, AdapterDeliveryGoesThroughTheRegisteredFanOut) {
  Gateway& gw = gateway_with_two_adapters();
  register_three(gw);
  st_cpack pack = make_request(TID_OnRtnTrade, "A", "");
  ASSERT_NE(FakeCtp::callback, nullptr);
  // Calls the pointer the adapter was given, as a real adapter does from its own code, and not
  // fan_out_response by name.
  FakeCtp::callback(&pack);
  for (const Receiver& r : g_receivers) EXPECT_EQ(r.calls, 1);
}

// The account mark: text and account in, vsmess out. Texts are byte strings (GBK).
struct MarkCase {
  const char* what;
  std::string text;  // up to 256 bytes; 256 means no terminator in the field
  const char* account;
  std::string expect;
};

void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.what; }

class AccountMark : public ::testing::TestWithParam<MarkCase> {};

TEST_P(AccountMark, MarkStaysInsideTheFieldOnACharacterBoundary) {
  const MarkCase& c = GetParam();
  st_cpack pack;
  std::memset(&pack, 0x5A, sizeof pack);  // no stray terminators anywhere
  pack.error_id = 31;
  copy_field(pack.account, c.account);
  ASSERT_LE(c.text.size(), sizeof pack.body.vsmess);
  // Copied as raw bytes so that a 256-byte text fills the field to its end without a terminator, a
  // state append_account_mark must cope with.
  std::memcpy(pack.body.vsmess, c.text.data(), c.text.size());
  if (c.text.size() < sizeof pack.body.vsmess) pack.body.vsmess[c.text.size()] = '\0';
  const std::array<char, 3> after = {pack.body.vsvarstr0[0], pack.body.vsvarstr0[1],
                                     pack.body.vsvarstr0[2]};

  append_account_mark(pack);

  // The search is bounded by the field because a missing terminator is one of the failures looked
  // for; strlen could run on into the next field.
  const size_t len = strnlen(pack.body.vsmess, sizeof pack.body.vsmess);
  ASSERT_LT(len, sizeof pack.body.vsmess) << "not terminated inside vsmess";
  EXPECT_EQ(std::string(pack.body.vsmess, len), c.expect);
  // gbk_boundary returns the length unchanged only if the text ends after a whole character.
  EXPECT_EQ(gbk_boundary(pack.body.vsmess, len, len), len) << "ends inside a character";
  EXPECT_EQ(after[0], pack.body.vsvarstr0[0]) << "wrote past vsmess";
  EXPECT_EQ(after[2], pack.body.vsvarstr0[2]) << "wrote past vsmess";
}

// The result is 2 * n bytes long, so 127 characters take 254 bytes and 128 fill the 256-byte
// field.
std::string gbk_chars(int n) {  // n two-byte characters (字)
  std::string s;
  for (int i = 0; i < n; ++i) s += "\xD7\xD6";
  return s;
}

// The field holds 255 bytes and a terminator. After 250 letters 5 bytes are left, enough for "
// [80" of the mark. 128 two-byte characters are first cut to 127, as 255 bytes would split one,
// and the single byte left takes a space. After 251 letters the "  [" ends at 254, and a two-byte
// account character no longer fits; after 250 it ends at 253, and one character fits exactly.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountMark,
    ::testing::Values(MarkCase{"short", "err", "8001", "err  [8001]"},
                      MarkCase{"empty", "", "8001", "  [8001]"},
                      MarkCase{"250 characters cut to 255", std::string(250, 'a'), "8001",
                               std::string(250, 'a') + "  [80"},
                      MarkCase{"255 characters leave no room", std::string(255, 'a'), "8001",
                               std::string(255, 'a')},
                      MarkCase{"256 bytes without terminator", std::string(256, 'a'), "8001",
                               std::string(255, 'a')},
                      MarkCase{"256 bytes ending in a half character", gbk_chars(127) + "b\xD7",
                               "8001", gbk_chars(127) + "b"},
                      MarkCase{"256 bytes of whole characters", gbk_chars(128), "8001",
                               gbk_chars(127) + " "},
                      MarkCase{"account character cut whole", std::string(251, 'a'),
                               "\xD5\xC5\xC8\xFD", std::string(251, 'a') + "  ["},
                      MarkCase{"account character fits", std::string(250, 'a'), "\xD5\xC5\xC8\xFD",
                               std::string(250, 'a') + "  [\xD5\xC5"}),
    [](const auto& info) {
      std::string n = info.param.what;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

}  // namespace

// The Kingstar B2C adapter's own workers at once: RecvThread dispatching pushed order,
// trade and quote texts to two reporters while ReporterThread runs their orders, queries
// and follow-ups, over thread-safe stand-in library functions; every other insert times
// out and its push answers it. ThreadSanitizer checks the reporters' session values,
// seen-order sets and the book with its orders waiting for an answer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "adapters/ksb2c0/ksb2c0_adapter.h"
#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/field_text.h"
#include "common/text_helpers.h"
#include "tests/adapters/adapter_test_support.h"

namespace {

std::atomic<int> g_pushes_left{0};
std::atomic<int> g_order_number{100};
std::atomic<int> g_dispatched_trades{0};
std::atomic<int> g_order_answers{0};
// Every other order insert times out; its order is then pushed (account, OrderRef) by
// the next fetch, so the push answers it while ReporterThread goes on.
std::atomic<int> g_inserts{0};
std::mutex g_timed_out_mutex;
std::deque<std::pair<std::string, std::string>> g_timed_out;

std::string items(int n, const std::vector<std::pair<int, std::string>>& set) {
  std::vector<std::string> all(static_cast<size_t>(n), " ");
  for (const auto& [i, v] : set) all[static_cast<size_t>(i)] = v;
  std::string out;
  for (const auto& item : all) {
    out += item;
    out += '|';
  }
  return out;
}

std::string item_of(const char* text, int n) {
  const char* at = text;
  for (int i = 0; i < n && at; ++i) {
    at = strchr(at, '|');
    if (at) ++at;
  }
  return at ? std::string(at, strcspn(at, "|")) : std::string();
}
std::string function_of(const char* text) { return item_of(text, 3); }

int error_text(int code, char* text, int size) {
  snprintf(text, static_cast<size_t>(size), "error %d", code);
  return 0;
}
int ok_init(int) { return 0; }
int ok_start() { return 0; }
int ok_reset() { return 0; }

int login(const char*, const char*, int, int, const char*, int, const char*, const char*,
          const char*, char* reply) {
  snprintf(reply, kB2cTextSize, "%s",
           items(42, {{3, "Y"}, {4, "SYS"}, {13, "1"}, {14, "1"}, {41, "9"}}).c_str());
  return 0;
}

int request(const char* text, char* reply) {
  const std::string function = function_of(text);
  std::string answer;
  if (function == "6021" && ++g_inserts % 2 == 0) {
    std::lock_guard<std::mutex> lock(g_timed_out_mutex);
    g_timed_out.emplace_back(item_of(text, 6), item_of(text, 20));
    return kB2cTimeoutCode;
  }
  if (function == "6021") {
    answer = items(37, {{3, "Y"},
                        {4, std::to_string(++g_order_number)},
                        {5, "A"},
                        {7, "cu2501"},
                        {9, "a"},
                        {17, "1"},
                        {18, "71230"},
                        {19, "0"},
                        {22, "9900001"}});
  } else if (function == "0") {
    // One record that every query can read (the order and trade queries find it damaged:
    // logged, not posted).
    answer = items(40, {{0, "A"},
                        {2, "0"},
                        {3, "A"},
                        {4, "A"},
                        {5, "cu2501"},
                        {6, "0"},
                        {7, "2"},
                        {8, "a"},
                        {9, "0"},
                        {14, "1"},
                        {19, "5"}});
  } else if (function == "6012" || function == "6020" || function == "6071" || function == "6061") {
    answer = items(27, {{3, "Y"}, {4, "0"}});
  } else {
    answer = items(6, {{3, "Y"}, {4, "1"}});
  }
  snprintf(reply, kB2cTextSize, "%s", answer.c_str());
  return 0;
}

bool any_timed_out() {
  std::lock_guard<std::mutex> lock(g_timed_out_mutex);
  return !g_timed_out.empty();
}

// The order push that answers a timed-out insert: buy open 1 cu2501 at 71230.
int fetch_timed_out(char* buffer, int* length) {
  std::pair<std::string, std::string> order;
  {
    std::lock_guard<std::mutex> lock(g_timed_out_mutex);
    if (g_timed_out.empty()) return 0;
    order = g_timed_out.front();
    g_timed_out.pop_front();
  }
  const std::string text = items(48, {{0, "P"},
                                      {3, "16002"},
                                      {7, order.first},
                                      {8, std::to_string(++g_order_number)},
                                      {9, "A"},
                                      {11, "cu2501"},
                                      {13, "a"},
                                      {15, "0"},
                                      {17, "0"},
                                      {21, "1"},
                                      {22, "71230"},
                                      {23, "0"},
                                      {47, order.second}});
  memcpy(buffer, text.c_str(), text.size() + 1);
  *length = static_cast<int>(text.size()) + 1;
  return 1;
}

int pending() { return g_pushes_left.load() > 0 || any_timed_out() ? 1 : 0; }

int fetch(char* buffer, int* length) {
  if (any_timed_out()) return fetch_timed_out(buffer, length);
  const int n = g_pushes_left.fetch_sub(1);
  if (n <= 0) {
    *length = 0;
    return 0;
  }
  const std::string number = std::to_string(n);
  const std::string texts[] = {
      items(48, {{0, "P"},
                 {3, "16002"},
                 {7, "8001"},
                 {8, number},
                 {9, "A"},
                 {11, "cu2501"},
                 {13, "a"},
                 {21, "2"},
                 {22, "71230"},
                 {23, "0"}}),
      items(45, {{0, "P"},
                 {3, "16005"},
                 {7, "8002"},
                 {10, number},
                 {11, "c"},
                 {13, "cu2501"},
                 {21, "1"},
                 {22, "0"},
                 {23, "71230"},
                 {27, "99" + number},
                 {28, number},
                 {43, "1"},
                 {44, "0"}}),
      items(63, {{0, "P"}, {3, "16001"}, {8, "A"}, {10, "cu2501"}, {14, number}, {16, "7"}}),
  };
  int written = 0;
  for (const std::string& t : texts) {
    memcpy(buffer + written, t.c_str(), t.size() + 1);
    written += static_cast<int>(t.size()) + 1;
  }
  *length = written;
  return 3;
}

void CV_STDCALL on_response(st_cpack* pack) {
  if (+pack->rt == TID_OnRtnTrade) ++g_dispatched_trades;
  if (+pack->rt == TID_ReqOrderInsert) ++g_order_answers;
}

st_cpack record(uint32_t rt, const char* account) {
  st_cpack pack{};
  pack.rt = rt;
  copy_field(pack.account, account);
  return pack;
}

TEST(Ksb2c0Threads, PushesDispatchedWhileOrdersAndQueriesRun) {
  KsB2cFunctions f;
  f.error_text = error_text;
  f.init_system = ok_init;
  f.start = ok_start;
  f.login = login;
  f.reset_login = ok_reset;
  f.request = request;
  f.pending_pushes = pending;
  f.fetch_pushes = fetch;
  ksb2c0_install(f, nullptr);
  static AdapterTraits traits = [] {
    AdapterTraits t = ksb2c0_traits();
    t.create_md_handler = nullptr;
    return t;
  }();
  skeleton::install_traits(&traits);
  skeleton::RegOnResponse(on_response);
  ASSERT_TRUE(skeleton::start_tradeapi());

  for (const char* account : {"8001", "8002"}) {
    st_cpack connect = record(TID_Connect, account);
    copy_field(connect.body.vsvarstr0, "tcp://127.0.0.1:9000");
    ASSERT_EQ(skeleton::Fut_Request(&connect), 0);
    st_cpack login_pack = record(TID_ReqUserLogin, account);
    CThostFtdcReqUserLoginField body{};
    copy_field(body.UserID, account);
    put_body(login_pack, body);
    ASSERT_EQ(skeleton::Fut_Request(&login_pack), 0);
  }
  ASSERT_TRUE(adapter_test::wait_until([] { return skeleton::ReporterSnapshot().size() == 2; }));

  constexpr int kRounds = 40;
  g_pushes_left = kRounds;
  for (int i = 0; i < kRounds; ++i) {
    for (const char* account : {"8001", "8002"}) {
      st_cpack order = record(TID_ReqOrderInsert, account);
      CThostFtdcInputOrderField field{};
      copy_field(field.InstrumentID, "cu2501");
      field.Direction = '0';
      field.CombOffsetFlag[0] = '0';
      field.VolumeTotalOriginal = 1;
      field.LimitPrice = 71230;
      put_body(order, field);
      ASSERT_EQ(skeleton::Fut_Request(&order), 0);
      st_cpack query = record(i % 2 ? TID_ReqQryInvestorPosition : TID_ReqQryOrder, account);
      ASSERT_EQ(skeleton::Fut_Request(&query), 0);
    }
  }
  EXPECT_TRUE(adapter_test::wait_until(
      [] { return g_dispatched_trades.load() == kRounds && g_order_answers.load() == 2 * kRounds; },
      60000));
  ASSERT_TRUE(skeleton::stop_tradeapi());
}

}  // namespace

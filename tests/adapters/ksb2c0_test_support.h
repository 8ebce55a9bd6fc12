// The Kingstar B2C adapter's unit tests: a scripted KSInterB2C table (each call takes the
// next scripted code and reply and records what was sent) and the reporter fixture.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "adapters/ksb2c0/b2c_book.h"
#include "adapters/ksb2c0/ksb2c0_reporter.h"
#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/field_text.h"
#include "common/clock.h"
#include "common/gbk.h"
#include "tests/adapters/adapter_test_support.h"

namespace ksb2c0_test {

using adapter_test::ResponseLog;

// ---- the scripted library ----

struct Sent {
  std::string function;  // "login" or "request"
  std::string host;
  int port;
  std::string text;
};

struct Script {
  std::deque<std::pair<int, std::string>> replies;  // code, reply text
  std::vector<Sent> sent;
  int resets = 0;
};
inline Script g_script;

inline int fake_error_text(int code, char* text, int size) {
  snprintf(text, static_cast<size_t>(size), "lib error %d", code);
  return 0;
}

inline int next_reply(char* reply) {
  if (g_script.replies.empty()) return -99;
  auto [code, text] = g_script.replies.front();
  g_script.replies.pop_front();
  snprintf(reply, kB2cTextSize, "%s", text.c_str());
  return code;
}

inline int fake_login(const char*, const char* host, int port, int, const char*, int, const char*,
                      const char*, const char* request, char* reply) {
  g_script.sent.push_back({"login", host, port, request});
  return next_reply(reply);
}

inline int fake_reset() {
  ++g_script.resets;
  return 0;
}

inline int fake_request(const char* request, char* reply) {
  g_script.sent.push_back({"request", "", 0, request});
  return next_reply(reply);
}

inline KsB2cFunctions fake_functions() {
  KsB2cFunctions f;
  f.error_text = fake_error_text;
  f.login = fake_login;
  f.reset_login = fake_reset;
  f.request = fake_request;
  return f;
}

// A '|'-separated B2C text of n items, each followed by '|': the given items, one blank
// elsewhere.
inline std::string b2c_text(int n, const std::vector<std::pair<int, std::string>>& set) {
  std::vector<std::string> items(static_cast<size_t>(n), " ");
  for (const auto& [i, v] : set) items[static_cast<size_t>(i)] = v;
  std::string out;
  for (const auto& item : items) out += item + "|";
  return out;
}
// A record of the order query (6019) of account 8001: order 'number' of cu2501 on SHFE,
// buy open speculation, 'volume' at 'price', 1 traded.
inline std::string order_record(int number, char status = 'a', const char* stop_price = " ",
                                int volume = 3, const char* price = "71230") {
  return b2c_text(41, {{0, "A"},
                       {2, "0"},
                       {3, "A"},
                       {4, "8001"},
                       {5, std::to_string(number)},
                       {6, "cu2501"},
                       {8, std::string(1, status)},
                       {10, "0"},
                       {12, "0"},
                       {14, "0"},
                       {16, std::to_string(volume)},
                       {17, price},
                       {18, "1"},
                       {21, "9900123"},
                       {22, "C01"},
                       {24, "09:01:02"},
                       {30, "SHFE"},
                       {35, "9900123"},
                       {37, "0"},
                       {38, "0"},
                       {39, stop_price}});
}
// The head reply of a query announcing count records.
inline std::string head_reply(int count) { return "A|ST|0|Y|" + std::to_string(count) + "|"; }

// The lines of the log at path that contain needle.
inline int log_lines_with(const std::string& path, const std::string& needle) {
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return 0;
  int n = 0;
  char line[4096];
  while (fgets(line, sizeof line, f))
    if (strstr(line, needle.c_str())) ++n;
  fclose(f);
  return n;
}

// A login reply of 42 items: SystemName "SYS", LoginTime, settlement indicators 2/0,
// TradingDay, FrontID 5 and SessionID session.
inline std::string login_reply(int session) {
  std::vector<std::string> items(42, "x");
  items[3] = "Y";
  items[4] = "SYS";
  items[11] = "09:00:01";
  items[13] = "2";
  items[14] = "0";
  items[21] = "20261217";
  items[40] = "5";
  items[41] = std::to_string(session);
  std::string out;
  for (const auto& item : items) out += item + "|";
  return out;
}

inline uint64_t g_now_ms = 1000;
inline uint64_t fake_now() { return g_now_ms; }
inline std::tm fake_local() {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 17;
  t.tm_hour = 10;
  t.tm_isdst = -1;
  return t;
}

inline AdapterTraits g_traits;

class Ksb2c0ReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skeleton, the book and the fakes are the library's: each case starts with none
    // of what an earlier case left.
    adapter_test::reset_skeleton_state();
    b2c_book().Clear();
    g_script = Script{};
    g_now_ms = 1000;
    set_clock_source(fake_now);
    set_local_time_source(fake_local);
    g_traits = AdapterTraits{};
    g_traits.identity = "KSB2C0|test";
    g_traits.log_word = "KSBC";
    g_traits.settings = adapter_settings(AdapterKind::kKsb2c0);
    skeleton::install_traits(&g_traits);
    skeleton::RegOnResponse(ResponseLog::callback_a);
  }
  void TearDown() override {
    set_clock_source(nullptr);
    set_local_time_source(nullptr);
  }

  static st_cpack request(uint32_t rt, const char* account, uint32_t rid = 11) {
    st_cpack pack{};
    pack.rt = rt;
    pack.rid = rid;
    copy_field(pack.account, account);
    return pack;
  }
  static void connect(KSB2C0Reporter& r, const char* account, const char* front) {
    st_cpack pack = request(TID_Connect, account);
    copy_field(pack.body.vsvarstr0, front);
    r.DoRequest(&pack);
  }
  static int login(KSB2C0Reporter& r, const char* user, const char* password, uint32_t rid = 12) {
    st_cpack pack = request(TID_ReqUserLogin, user, rid);
    CThostFtdcReqUserLoginField field{};
    copy_field(field.UserID, user);
    copy_field(field.Password, password);
    put_body(pack, field);
    return r.DoRequest(&pack);
  }
  static std::string message(const st_cpack& pack) {
    return gbk_to_utf8(ctp_text::field_text(pack.body.vsmess));
  }
  // The records delivered since the mark.
  static std::vector<st_cpack> since(size_t mark) {
    std::vector<st_cpack> out;
    auto all = ResponseLog::instance().Of('a');
    for (size_t i = mark; i < all.size(); ++i) out.push_back(all[i].pack);
    return out;
  }
  static std::vector<uint32_t> types(const std::vector<st_cpack>& packs) {
    std::vector<uint32_t> out;
    for (const st_cpack& p : packs) out.push_back(+p.rt);
    return out;
  }
  static size_t mark() { return ResponseLog::instance().Of('a').size(); }
  static std::vector<uint32_t> queued_types() {
    std::vector<uint32_t> out;
    st_cpack pack;
    while (skeleton::query_queue().Pop(&pack)) out.push_back(+pack.rt);
    return out;
  }

  KsB2cFunctions functions_ = fake_functions();
};

}  // namespace ksb2c0_test

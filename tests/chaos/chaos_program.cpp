// chaos_program: the program side of the copy-trading chaos run, as a process of its own
// so that the run can kill it and start it again (the follow journal in its program folder
// is what carries over).
//
// Usage: chaos_program <program folder> <front host:port> <pair> <mode>
//
// Loads Tradehub.so (with the pair's adapters) and Followcore.so from the program folder,
// logs the sample account 000101 in through the pair's sample back end and the order
// account 000201 through its order back end, waits until the engine can price and route
// hedges of the instruments listed in chaos/instruments.txt (their instrument answers; the
// order account's currency account on a foreign pair; their depth where the order back end
// takes the exchange from it), starts following with the link of the mode given and then
// obeys the lines appended to <folder>/chaos/commands.txt, one at a time:
//   stop     stop all following (900202 without an account, as the view's stop does)
//   start    start following again (900200, 900201)
//   relogin  connect and log the order account in again, as the terminal's account list does
//   quit     stop the libraries and end
// Each command done is acknowledged by its line number in chaos/acks.txt. Files it writes
// in chaos/: status.txt ("ready" once following), reports.txt (every 900203, one per line),
// latency.txt ("<sample seq> <hedge request id> <microseconds>": from the sample order's
// first return to the hedge's first return), hedges.txt ("<broker order seq> <request id>
// return|answer" of every order return or order answer of the order account naming both).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "common/text_helpers.h"
#include "copytrade/demo/copytrade_rig.h"
#include "gateway/st_cpack.h"
#include "tests/chaos/chaos_link.h"

namespace {

using Clock = std::chrono::steady_clock;

// First returns of sample orders (by BrokerOrderSeq) and of hedges (by RequestID), taken
// on the delivering threads; which broker order each hedge request became.
struct FirstReturns {
  std::mutex mutex;
  std::map<int, Clock::time_point> sample;
  std::map<int, Clock::time_point> hedge;
  std::map<int, int> request_of_seq;
  std::string hedges_file;
};

FirstReturns& firsts() {
  static auto* f = new FirstReturns();  // delivering threads may outlive main
  return *f;
}

void CV_STDCALL OnRecord(st_cpack* record) {
  const bool answer = record->rt == TID_ReqQryOrder && record->rec_count == 1;
  if (record->rt != TID_OnRtnOrder && !answer) return;
  CThostFtdcOrderField order;
  get_body(*record, &order);
  const std::string investor(order.InvestorID, strnlen(order.InvestorID, sizeof order.InvestorID));
  const Clock::time_point now = Clock::now();
  FirstReturns& f = firsts();
  std::lock_guard<std::mutex> lock(f.mutex);
  if (investor != chaos::kOrderAccount) {
    if (!answer && investor == chaos::kSampleAccount) f.sample.emplace(order.BrokerOrderSeq, now);
    return;
  }
  if (!answer) f.hedge.emplace(order.RequestID, now);
  // Keyed by the record's kind too: an answer's request id may be the query's (a back end
  // that knows an order's request id only in the process that sent it).
  const int kind_key = answer ? -order.BrokerOrderSeq : order.BrokerOrderSeq;
  if (order.BrokerOrderSeq > 0 && order.RequestID > 0 &&
      f.request_of_seq.emplace(kind_key, order.RequestID).second) {
    // Written at once: the process may be killed at any moment.
    std::ofstream(f.hedges_file, std::ios::app) << order.BrokerOrderSeq << ' ' << order.RequestID
                                                << (answer ? " answer" : " return") << std::endl;
  }
}

void Append(const std::string& path, const std::string& line) {
  std::ofstream out(path, std::ios::app);
  out << line << '\n';
}

// The number after tag in text ("委托号=" -> 12); -1 when absent.
int NumberAfter(const std::string& text, const std::string& tag) {
  size_t at = text.find(tag);
  if (at == std::string::npos) return -1;
  return std::atoi(text.c_str() + at + tag.size());
}

// A new connect and login of the account, as the terminal's account list sends them, each
// step after the answer to the previous one (the rig's LogIn waits for the first login's
// answers only); the authentication only where the back end's server entry has one.
bool LogInAgain(copytrade_rig::Terminal& terminal, const copytrade_rig::AccountLogin& login,
                const std::string& front, int timeout_ms) {
  auto request = [&](uint32_t rt) {
    st_cpack record;
    clear_cpack(record);
    record.rt = rt;
    record.rid = 0;
    copy_field(record.account, login.account.c_str());
    copy_field(record.intf_id, login.intf_id.c_str());
    return record;
  };
  auto answered = [&](uint32_t rt, size_t before) {
    return copytrade_rig::Terminal::WaitFor(
        [&] { return terminal.Received(rt, login.account).size() > before; }, timeout_ms);
  };
  size_t before = terminal.Received(TID_OnFrontConnected, login.account).size();
  st_cpack connect = request(TID_Connect);
  copy_field(connect.body.vsvarstr0, front.c_str());
  copy_field(connect.body.scusttypes, login.auth1.c_str());
  copy_field(connect.body.ssectypes, login.auth2.c_str());
  connect.body.lsafe_level = 1;
  if (terminal.Request(&connect) != 0 || !answered(TID_OnFrontConnected, before)) return false;

  const std::string product_info = login.auth1.substr(0, 10);
  if (!login.auth1.empty()) {
    before = terminal.Received(TID_ReqAuthenticate, login.account).size();
    st_cpack auth = request(TID_ReqAuthenticate);
    CThostFtdcReqAuthenticateField auth_body = {};
    copy_field(auth_body.BrokerID, login.broker_id.c_str());
    copy_field(auth_body.UserID, login.account.c_str());
    copy_field(auth_body.UserProductInfo, product_info.c_str());
    copy_field(auth_body.AppID, login.auth1.c_str());
    copy_field(auth_body.AuthCode, login.auth2.c_str());
    put_body(auth, auth_body);
    if (terminal.Request(&auth) != 0 || !answered(TID_ReqAuthenticate, before)) return false;
  }

  before = terminal.Received(TID_ReqUserLogin, login.account).size();
  st_cpack request_login = request(TID_ReqUserLogin);
  CThostFtdcReqUserLoginField body = {};
  copy_field(body.BrokerID, login.broker_id.c_str());
  copy_field(body.UserID, login.account.c_str());
  copy_field(body.Password, login.password.c_str());
  copy_field(body.UserProductInfo, product_info.c_str());
  put_body(request_login, body);
  copy_field(request_login.body.vsvarstr0, login.auth1.c_str());
  copy_field(request_login.body.vsvarstr1, login.auth2.c_str());
  // The reporter may have logged in by itself on the new connection first: then this
  // login is answered as a duplicate (error 8), and the account is logged in either way.
  // The connection seen above may have been the old one's, coming back by itself just
  // before the new one replaced it: a login refused for want of a connection is sent again
  // once the new one is up, as a trader would.
  for (int tries = 0;; ++tries) {
    const size_t connected = terminal.Received(TID_OnFrontConnected, login.account).size();
    if (terminal.Request(&request_login) != 0 || !answered(TID_ReqUserLogin, before)) return false;
    const st_cpack answer = terminal.Received(TID_ReqUserLogin, login.account).back();
    if (answer.error_id == 0 || answer.error_id == 8 || tries == 2) return true;
    if (!answered(TID_OnFrontConnected, connected)) return true;
    before = terminal.Received(TID_ReqUserLogin, login.account).size();
  }
}

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

template <class T>
T BodyOf(const st_cpack& record) {
  T out{};
  get_body(record, &out);
  return out;
}

// Waits until the engine can price and route hedges of the instruments (the broker's ids):
// an instrument answer named each as both back ends write it, the order account's
// currency account of a foreign pair was answered, and where the order back end takes an
// order's exchange from depth records, the order account's market data is logged in and
// the instruments' depth came. false and *error when one did not within timeout_ms.
bool ReadyToHedge(copytrade_rig::Terminal& terminal, const chaos::Pair& pair,
                  const std::vector<std::string>& instruments, const std::string& address,
                  int timeout_ms, std::string* error) {
  // Depth records are pushes; answers carry a record when rec_count is 1.
  auto answered = [&](uint32_t rt, const std::string& account, auto&& match) {
    return copytrade_rig::Terminal::WaitFor(
        [&] {
          for (const st_cpack& r : terminal.Received(rt, account))
            if ((rt == TID_OnRtnDepthMarketData || r.rec_count == 1) && match(r)) return true;
          return false;
        },
        timeout_ms);
  };
  for (const std::string& id : instruments) {
    for (const chaos::BackEnd* back_end : {pair.sample, pair.order}) {
      const std::string text = chaos::InstrumentText(*back_end, id);
      auto names = [&](const st_cpack& r) {
        return text == BodyOf<CThostFtdcInstrumentField>(r).InstrumentID;
      };
      if (back_end->answers_instruments && !answered(TID_ReqQryInstrument, "", names)) {
        *error = "no instrument answer named " + text;
        return false;
      }
    }
  }
  if (pair.foreign) {
    auto hkd = [](const st_cpack& r) {
      return std::string("HKD") == BodyOf<CThostFtdcTradingAccountField>(r).CurrencyID;
    };
    if (!answered(TID_ReqQryTradingAccount, chaos::kOrderAccount, hkd)) {
      *error = "no HKD account of the order account";
      return false;
    }
  }
  if (!pair.order->needs_depth) return true;
  const copytrade_rig::AccountLogin login = chaos::OrderLogin(pair);
  if (!terminal.LogInMarketData(login, address, timeout_ms, error)) return false;
  for (const std::string& id : instruments) {
    const std::string text = chaos::InstrumentText(*pair.order, id);
    st_cpack subscribe;
    clear_cpack(subscribe);
    subscribe.rt = TID_SubscribeMarketData;
    copy_field(subscribe.account, login.account.c_str());
    copy_field(subscribe.intf_id, login.intf_id.c_str());
    copy_field(subscribe.body.vsvarstr0, text.c_str());
    subscribe.body.lserial0 = 1;
    auto depth = [&](const st_cpack& r) {
      return text == BodyOf<CThostFtdcDepthMarketDataField>(r).InstrumentID;
    };
    if (terminal.Request(&subscribe) != 0 || !answered(TID_OnRtnDepthMarketData, "", depth)) {
      *error = "no depth of " + text;
      return false;
    }
  }
  return true;
}

// The lost sessions of the account so far: 400001s, and forced logouts (a 600005 with an
// error the terminal did not ask for: rid 1; the run's own requests carry rid 0).
size_t Losses(const copytrade_rig::Terminal& terminal, const std::string& account) {
  size_t n = terminal.Received(TID_OnFrontDisconnected, account).size();
  for (const st_cpack& r : terminal.Received(TID_ReqUserLogin, account))
    if (r.error_id != 0 && r.rid == 1) ++n;
  return n;
}

bool StopAll(copytrade_rig::Terminal& terminal) {
  st_cpack record;
  clear_cpack(record);
  record.rt = TID_GDStop;
  record.success = 1;
  return terminal.Control(&record) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const chaos::Pair* pair = argc == 5 ? chaos::FindPair(argv[3]) : nullptr;
  const int mode = argc == 5 ? std::atoi(argv[4]) : -1;
  if (!pair || mode < 0 || mode > 2) {
    std::fprintf(stderr, "usage: chaos_program <program folder> <front host:port> <pair> <mode>\n");
    return 2;
  }
  std::string folder = argv[1];
  if (folder.back() != '/') folder += '/';
  const std::string address = argv[2];
  const std::string dir = folder + "chaos/";
  if (chdir(folder.c_str()) != 0) return 1;
  setenv("CORVANE_PROGRAM_DIR", folder.c_str(), 1);
  firsts().hedges_file = dir + "hedges.txt";

  copytrade_rig::Terminal terminal;
  std::string error;
  if (!terminal.Load(folder, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  copytrade_rig::Terminal::SetRecordHook(&OnRecord);
  if (terminal.Start().empty()) return 1;
  constexpr int kLoginMs = 60000;
  const copytrade_rig::AccountLogin logins[] = {chaos::SampleLogin(*pair),
                                                chaos::OrderLogin(*pair)};
  const chaos::BackEnd* back_ends[] = {pair->sample, pair->order};
  for (int i = 0; i < 2; ++i) {
    const std::string front = back_ends[i]->front_prefix + address;
    if (!terminal.LogIn(logins[i], front, kLoginMs, &error)) {
      std::fprintf(stderr, "login of %s: %s\n", logins[i].account.c_str(), error.c_str());
      return 1;
    }
  }
  if (!ReadyToHedge(terminal, *pair, Lines(dir + "instruments.txt"), address, kLoginMs, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::vector<copytrade_rig::LinkRow> rows = {chaos::Link(mode)};
  if (!terminal.StartFollowing(rows)) return 1;
  Append(dir + "status.txt", "ready");

  size_t commands_done = 0;
  size_t reports_written = 0;
  std::map<int, int> hedge_of_sample;  // sample seq -> first hedge request id
  std::map<int, bool> latency_written;
  // Bounded: a run never lasts an hour; the parent kills this process when it ends.
  const Clock::time_point give_up = Clock::now() + std::chrono::hours(1);
  bool quit = false;
  // Accounts whose back end does not reconnect by itself: connected and logged in again
  // after every lost session, as the terminal's account list does, until a login is
  // answered (a broker that is down refuses the connect: tried again shortly).
  size_t losses_seen[2] = {0, 0};
  bool lost[2] = {false, false};
  Clock::time_point retry_at[2] = {Clock::now(), Clock::now()};
  constexpr int kReconnectMs = 5000;
  while (!quit && Clock::now() < give_up && getppid() != 1) {
    for (int i = 0; i < 2; ++i) {
      if (!back_ends[i]->caller_reconnects) continue;
      const size_t losses = Losses(terminal, logins[i].account);
      if (losses > losses_seen[i]) lost[i] = true;
      losses_seen[i] = losses;
      if (!lost[i] || Clock::now() < retry_at[i]) continue;
      if (LogInAgain(terminal, logins[i], back_ends[i]->front_prefix + address, kReconnectMs) &&
          terminal.Received(TID_ReqUserLogin, logins[i].account).back().error_id == 0) {
        // A loss during the login may be the new session's: seen at the next pass.
        lost[i] = false;
      } else {
        retry_at[i] = Clock::now() + std::chrono::milliseconds(200);
      }
    }
    std::vector<std::string> reports = terminal.Reports();
    for (; reports_written < reports.size(); ++reports_written) {
      const std::string& text = reports[reports_written];
      Append(dir + "reports.txt", text);
      if (text.find("【收到委托】") != std::string::npos) {
        const int seq = NumberAfter(text, "委托号=");
        const int rid = NumberAfter(text, "【对冲下单】 ID=");
        if (seq > 0 && rid > 0) hedge_of_sample.emplace(seq, rid);
      }
    }
    {
      std::lock_guard<std::mutex> lock(firsts().mutex);
      for (const auto& [seq, rid] : hedge_of_sample) {
        if (latency_written.count(seq)) continue;
        auto s = firsts().sample.find(seq);
        auto h = firsts().hedge.find(rid);
        if (s == firsts().sample.end() || h == firsts().hedge.end()) continue;
        const auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(h->second - s->second).count();
        Append(dir + "latency.txt",
               std::to_string(seq) + " " + std::to_string(rid) + " " + std::to_string(us));
        latency_written[seq] = true;
      }
    }
    std::vector<std::string> commands;
    {
      std::ifstream in(dir + "commands.txt");
      for (std::string line; std::getline(in, line);) commands.push_back(line);
    }
    for (; commands_done < commands.size() && !quit; ++commands_done) {
      const std::string& command = commands[commands_done];
      bool ok = true;
      if (command == "stop") {
        ok = StopAll(terminal);
      } else if (command == "start") {
        ok = terminal.StartFollowing(rows);
      } else if (command == "relogin") {
        ok = LogInAgain(terminal, logins[1], pair->order->front_prefix + address, kLoginMs);
      } else if (command == "quit") {
        quit = true;
      }
      Append(dir + "acks.txt", std::to_string(commands_done + 1) + (ok ? " ok" : " failed"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  terminal.Stop();
  return 0;
}

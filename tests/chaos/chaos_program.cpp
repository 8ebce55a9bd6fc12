// chaos_program: the program side of the copy-trading chaos run, as a process of its own
// so that the run can kill it and start it again (the follow journal in its program folder
// is what carries over).
//
// Usage: chaos_program <program folder> <front host:port>
//
// Loads Tradehub.so (BA_CTP.so) and Followcore.so from the program folder, logs the sample
// account 000101 and the order account 000201 in, starts following and then obeys the
// lines appended to <folder>/chaos/commands.txt, one at a time:
//   stop     stop all following (900202 without an account, as the view's stop does)
//   start    start following again (900200, 900201)
//   relogin  connect and log the order account in again, as the terminal's account list does
//   quit     stop the libraries and end
// Each command done is acknowledged by its line number in chaos/acks.txt. Files it writes
// in chaos/: status.txt ("ready" once following), reports.txt (every 900203, one per line),
// latency.txt ("<sample seq> <hedge request id> <microseconds>": from the sample order's
// first return to the hedge's first return).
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
// on the delivering threads.
struct FirstReturns {
  std::mutex mutex;
  std::map<int, Clock::time_point> sample;
  std::map<int, Clock::time_point> hedge;
};

FirstReturns& firsts() {
  static auto* f = new FirstReturns();  // delivering threads may outlive main
  return *f;
}

void CV_STDCALL OnRecord(st_cpack* record) {
  if (record->rt != TID_OnRtnOrder) return;
  CThostFtdcOrderField order;
  get_body(*record, &order);
  const std::string investor(order.InvestorID, strnlen(order.InvestorID, sizeof order.InvestorID));
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> lock(firsts().mutex);
  if (investor == chaos::kSampleAccount) firsts().sample.emplace(order.BrokerOrderSeq, now);
  if (investor == chaos::kOrderAccount) firsts().hedge.emplace(order.RequestID, now);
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
// answers only).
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
  return terminal.Request(&request_login) == 0 && answered(TID_ReqUserLogin, before);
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
  if (argc != 3) {
    std::fprintf(stderr, "usage: chaos_program <program folder> <front host:port>\n");
    return 2;
  }
  std::string folder = argv[1];
  if (folder.back() != '/') folder += '/';
  const std::string front = argv[2];
  const std::string dir = folder + "chaos/";
  if (chdir(folder.c_str()) != 0) return 1;
  setenv("CORVANE_PROGRAM_DIR", folder.c_str(), 1);

  copytrade_rig::Terminal terminal;
  std::string error;
  if (!terminal.Load(folder, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  copytrade_rig::Terminal::SetRecordHook(&OnRecord);
  if (terminal.Start().empty()) return 1;
  constexpr int kLoginMs = 60000;
  for (const copytrade_rig::AccountLogin& login : {chaos::SampleLogin(), chaos::OrderLogin()}) {
    if (!terminal.LogIn(login, front, kLoginMs, &error)) {
      std::fprintf(stderr, "login of %s: %s\n", login.account.c_str(), error.c_str());
      return 1;
    }
  }
  const std::vector<copytrade_rig::LinkRow> rows = {chaos::Link()};
  if (!terminal.StartFollowing(rows)) return 1;
  Append(dir + "status.txt", "ready");

  size_t commands_done = 0;
  size_t reports_written = 0;
  std::map<int, int> hedge_of_sample;  // sample seq -> first hedge request id
  std::map<int, bool> latency_written;
  // Bounded: a run never lasts an hour; the parent kills this process when it ends.
  const Clock::time_point give_up = Clock::now() + std::chrono::hours(1);
  bool quit = false;
  while (!quit && Clock::now() < give_up && getppid() != 1) {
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
        ok = LogInAgain(terminal, chaos::OrderLogin(), front, kLoginMs);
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

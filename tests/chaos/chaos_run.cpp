#include "tests/chaos/chaos_run.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "copytrade/follow_journal.h"
#include "sim/broker/control_client.h"
#include "tests/chaos/chaos_link.h"
#include "tests/support/child_process.h"
#include "tests/support/program_folder.h"

namespace chaos {
namespace {

using Clock = std::chrono::steady_clock;

// Sample orders placed within this long before following stopped or the program went down,
// or after it was back, may have met the engine without a following link: counted apart,
// like those placed while it was down. A loaded machine delays the engine's queue by some
// hundred milliseconds (a CI seed found a sample return the adapter had 500 ms before the
// kill and the engine never took; the longer run, Kingstar B2C to CTP seed 9, two sample
// orders placed 40-90 ms after a restart that replayed the sample's day, taken by the
// engine before the link it was handed before them).
constexpr int kDownMarginMs = 1000;
// Bounds of the waits for the broker, the program and the settling.
constexpr int kStartMs = 60000;
constexpr int kSettleMs = 90000;

// The broker's yesterday positions of both accounts in the run's instruments, so that
// closes of the sample and of the hedges have lots to close.
constexpr int kYesterdayLots = 500;

struct Instrument {
  std::string id;
  double tick = 1;
  double lower = 0, upper = 0;
  double base = 0;  // the previous settlement price, roughly the mid
  double mid = 0;   // the run's current mid
};

// A row of simctl's orders.
struct BookOrder {
  int seq = 0;
  std::string instrument;
  char direction = '0';
  char offset = '0';
  double price = 0;
  int volume = 0;
  int traded = 0;
  char status = ' ';
  int request_id = 0;
};

// A row of simctl's trades.
struct BookTrade {
  std::string id;
  int seq = 0;  // its order's
  std::string instrument;
  int volume = 0;
  std::string sysid;
};

bool Working(char status) { return status == '1' || status == '3' || status == 'a'; }

// What the run did, in order, for the divergences' surroundings.
struct Event {
  double at_s;
  std::string text;
  int seq;  // the sample order it placed or touched (0: none)
};

// A sample order placed by the run.
struct Placed {
  int seq;
  Clock::time_point at;
  size_t event;  // index in the event list
};

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

size_t LineCount(const std::string& path) {
  std::ifstream in(path);
  size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The number after tag in text; -1 when absent.
int NumberAfter(const std::string& text, const std::string& tag) {
  size_t at = text.find(tag);
  if (at == std::string::npos) return -1;
  return std::atoi(text.c_str() + at + tag.size());
}

// The time of day of an engine log line ("[hh:mm:ss.mmm]..."), in ms; -1 for none.
long LogLineMs(const std::string& line) {
  int h = 0, m = 0, sec = 0, ms = 0;
  if (std::sscanf(line.c_str(), "[%d:%d:%d.%d]", &h, &m, &sec, &ms) != 4) return -1;
  return ((h * 60L + m) * 60L + sec) * 1000L + ms;
}

// The sample orders (by the broker's number) of which the engine logged a return it
// follows while its link was following: from the link's start ("加载合约转换关系") to its stop
// ("==ST DoStop[", "==ST Stop["), each program's log on its own (the engine logs these
// on its one thread, so their order is the order it took them in). The engine acts on a
// return right after logging it; a return logged in the last margin_ms of a program
// that was killed (every log but the one written last) is left out, the kill may have
// come between the two.
std::set<int> ReceivedWhileFollowing(const std::vector<std::vector<std::string>>& logs,
                                     const std::string& sample_account, long margin_ms) {
  long latest = -1;
  size_t current = logs.size();
  for (size_t i = 0; i < logs.size(); ++i) {
    for (auto it = logs[i].rbegin(); it != logs[i].rend(); ++it) {
      const long at = LogLineMs(*it);
      if (at < 0) continue;
      if (at > latest) latest = at, current = i;
      break;
    }
  }
  std::set<int> received;
  for (size_t i = 0; i < logs.size(); ++i) {
    bool following = false;
    long last = -1;
    std::vector<std::pair<int, long>> seen;  // broker number, time
    for (const std::string& line : logs[i]) {
      const long at = LogLineMs(line);
      if (at >= 0) last = at;
      if (line.find("加载合约转换关系") != std::string::npos) following = true;
      if (line.find("==ST DoStop[") != std::string::npos ||
          line.find("==ST Stop[") != std::string::npos)
        following = false;
      const size_t tag = line.find("【收到委托回报】");
      if (!following || tag == std::string::npos) continue;
      // day|RequestID=|sys id|BrokerOrderSeq=|user|investor|contract|price|volume|OrderStatus=
      std::vector<std::string> f;
      std::string rest = line.substr(tag + std::string("【收到委托回报】").size());
      for (size_t from = 0;;) {
        const size_t bar = rest.find('|', from);
        f.push_back(rest.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (bar == std::string::npos) break;
        from = bar + 1;
      }
      if (f.size() < 10 || f[5] != sample_account) continue;
      // A state the engine follows a sample order in: all traded, partly traded and
      // queueing, queueing. Not one that ended it unfilled (cancelled, partly traded and
      // cancelled), where mode 0 has nothing to follow.
      const char status = f[9].empty() ? ' ' : f[9].back();
      if (status != '0' && status != '1' && status != '3') continue;
      seen.push_back({NumberAfter(f[3], "BrokerOrderSeq="), at});
    }
    for (const auto& [seq, at] : seen)
      if (i == current || at < 0 || last - at >= margin_ms) received.insert(seq);
  }
  return received;
}

class Scene {
 public:
  Scene(const RunOptions& options, const Pair& pair, RunResult* result)
      : options_(options), pair_(pair), result_(result), rng_(options.seed) {}
  ~Scene() {
    if (program_pid_ > 0) corvane::test::stop_process(program_pid_, 5000);
    if (broker_pid_ > 0) corvane::test::stop_process(broker_pid_, 5000);
  }

  bool SetUp();
  void Schedule();
  bool Settle();
  void Check();

 private:
  // --- the broker
  bool StartBroker();
  void KillBroker();
  bool Control(const std::vector<std::string>& words, std::string* output = nullptr);
  std::vector<BookOrder> Orders(const std::string& account);
  std::vector<BookTrade> Trades(const std::string& account);
  bool LoggedIn(const std::string& account);
  // --- the program
  bool StartProgram();
  void KillProgram();
  bool Command(const std::string& command);
  // --- the schedule
  uint64_t Pick(uint64_t n) { return rng_() % n; }
  void Log(const std::string& text, int seq = 0);
  void PlaceSample(bool any_price);
  void CancelSample();
  void FillSample();
  void RefusedSample();
  void MoveQuote(Instrument& instrument);
  void SetQuote(const Instrument& instrument, int depth);
  void DropOrderAccount(bool long_drop);
  void GoDown(const char* what);
  // A back end whose lost session is gone (a new one at the next login, in quick mode)
  // never delivers the returns of the time between: from the loss of the sample's session
  // to its next login counts as down for the sample's events.
  void SampleSessionLost();
  void SampleSessionBack();
  void ComeUp();
  std::string Around(size_t event) const;
  void KeepFolder();

 public:
  std::string settle_problem_;  // what kept the run from settling
  std::string kept_;            // where the program folder was kept

 private:
  const RunOptions& options_;
  const Pair& pair_;
  RunResult* result_;
  std::mt19937_64 rng_;
  Clock::time_point start_ = Clock::now();
  corvane::test::ProgramFolder folder_;
  int port_ = 0;
  pid_t broker_pid_ = -1;
  pid_t program_pid_ = -1;
  size_t ready_count_ = 0;
  size_t commands_sent_ = 0;
  simbroker::ControlClient control_;
  std::vector<Instrument> instruments_;
  std::vector<Event> events_;
  std::vector<Placed> placed_;
  std::vector<int> working_samples_;
  bool following_ = true;
  bool sample_gap_open_ = false;
  Clock::time_point sample_gap_since_;
  bool trade_first_ = false;
  // Times the engine may have missed sample orders: [from, to).
  std::vector<std::pair<Clock::time_point, Clock::time_point>> down_;
  Clock::time_point down_since_;
  bool down_now_ = false;
  int step_ = 0;  // the schedule's event number
  int restart_following_at_ = 0;
};

void Scene::Log(const std::string& text, int seq) {
  const double at = std::chrono::duration<double>(Clock::now() - start_).count();
  events_.push_back({at, text, seq});
}

bool Scene::Control(const std::vector<std::string>& words, std::string* output) {
  simbroker::ControlStatus status{};
  std::string text, error;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (control_.Run(words, &status, &text, &error)) break;
    // The connection may have gone with a broker restart: connect once more.
    if (!control_.Connect("127.0.0.1", static_cast<uint16_t>(port_), "", 5000, &error))
      return false;
  }
  if (output) *output = text;
  return status == simbroker::kControlDone;
}

std::vector<BookOrder> Scene::Orders(const std::string& account) {
  std::string text;
  std::vector<BookOrder> orders;
  if (!Control({"orders", account}, &text)) return orders;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    // seq front session [ref] instrument dir off price vol traded status [sysid] unit request
    std::vector<std::string> w = Split(line);
    size_t dir = 0;
    for (size_t i = 3; i < w.size() && i < 6; ++i)
      if (w[i] == "buy" || w[i] == "sell") dir = i;
    if (dir == 0 || w.size() < dir + 8) continue;
    BookOrder o;
    o.seq = std::atoi(w[0].c_str());
    o.instrument = w[dir - 1];
    o.direction = w[dir] == "buy" ? '0' : '1';
    o.offset = w[dir + 1][0];
    o.price = std::atof(w[dir + 2].c_str());
    o.volume = std::atoi(w[dir + 3].c_str());
    o.traded = std::atoi(w[dir + 4].c_str());
    o.status = w[dir + 5][0];
    o.request_id = std::atoi(w.back().c_str());
    orders.push_back(o);
  }
  return orders;
}

std::vector<BookTrade> Scene::Trades(const std::string& account) {
  std::string text;
  std::vector<BookTrade> trades;
  if (!Control({"trades", account}, &text)) return trades;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    // trade seq instrument dir off price vol time sysid close_profit
    std::vector<std::string> w = Split(line);
    if (w.size() < 10) continue;
    BookTrade t;
    t.id = w[0];
    t.seq = std::atoi(w[1].c_str());
    t.instrument = w[2];
    t.volume = std::atoi(w[6].c_str());
    t.sysid = w[8];
    trades.push_back(t);
  }
  return trades;
}

bool Scene::LoggedIn(const std::string& account) {
  std::string text;
  if (!Control({"sessions"}, &text)) return false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> w = Split(line);
    // session front kind flavour library account state delay
    if (w.size() >= 8 && w[2] == "trader" && w[5] == account && w[6] == "logged-in") return true;
  }
  return false;
}

bool Scene::StartBroker() {
  const std::string ini = folder_.file("sim/broker.ini");
  broker_pid_ = corvane::test::spawn_process({std::string(CORVANE_BIN_DIR) + "/simbrokerd", ini},
                                             {}, folder_.file("sim/simbrokerd.out"));
  if (broker_pid_ <= 0) return false;
  std::string error;
  return WaitUntil(
             [&] {
               return control_.Connect("127.0.0.1", static_cast<uint16_t>(port_), "", 2000,
                                       &error) ||
                      !corvane::test::process_running(broker_pid_);
             },
             kStartMs) &&
         corvane::test::process_running(broker_pid_);
}

void Scene::KillBroker() {
  kill(-broker_pid_, SIGKILL);
  WaitUntil([&] { return !corvane::test::process_running(broker_pid_); }, kStartMs);
  broker_pid_ = -1;
}

bool Scene::StartProgram() {
  // A new process reads its commands from the start: the old ones are done with.
  folder_.write_file("chaos/commands.txt", "");
  folder_.write_file("chaos/acks.txt", "");
  commands_sent_ = 0;
  program_pid_ = corvane::test::spawn_process(
      {std::string(CORVANE_TEST_BIN_DIR) + "/chaos_program", folder_.path(),
       "127.0.0.1:" + std::to_string(port_), pair_.name, std::to_string(options_.mode)},
      {"CORVANE_TIME_DIVISOR=" + std::to_string(options_.time_divisor),
       "CORVANE_PROGRAM_DIR=" + folder_.path()},
      folder_.file("chaos/program.out"));
  if (program_pid_ <= 0) return false;
  const size_t wanted = ready_count_ + 1;
  const bool ready = WaitUntil(
      [&] {
        return LineCount(folder_.file("chaos/status.txt")) >= wanted ||
               !corvane::test::process_running(program_pid_);
      },
      kStartMs);
  if (!ready || LineCount(folder_.file("chaos/status.txt")) < wanted) return false;
  ready_count_ = wanted;
  return true;
}

void Scene::KillProgram() {
  kill(-program_pid_, SIGKILL);
  WaitUntil([&] { return !corvane::test::process_running(program_pid_); }, kStartMs);
  program_pid_ = -1;
}

bool Scene::Command(const std::string& command) {
  std::ofstream(folder_.file("chaos/commands.txt"), std::ios::app) << command << '\n';
  const size_t wanted = ++commands_sent_;
  return WaitUntil([&] { return LineCount(folder_.file("chaos/acks.txt")) >= wanted; }, kStartMs);
}

bool Scene::SetUp() {
  for (const char* lib : {"Tradehub.so", "Followcore.so"}) folder_.link(lib);
  std::set<std::string> linked;
  for (const BackEnd* back_end : {pair_.sample, pair_.order})
    for (const char* lib : back_end->libraries)
      if (linked.insert(lib).second) folder_.link(lib);
  if (pair_.foreign) {
    // The ZhiDa and Esunny exchange lists; the broker's quote side names HKEX's contracts
    // under HKFE. Esunny's trade authentication and quote login.
    folder_.write_file("config.ini",
                       "[APP]\r\nLIMIT=*|100\r\n[ZDHQ]\r\nEXCH=HKEX,SGX\r\n[ESHQ]\r\n"
                       "EXCH=HKEX,SGX\r\nEYHQMODE=EsunnyQuot\r\nEXCHTRANSFORM=HKFE=HKEX\r\n");
    folder_.write_file("YSConfig.ini", std::string("[APP]\r\nAppID=simclient\r\n") +
                                           "Cer=0000000000000000\r\nHQLoginName=" + kOrderAccount +
                                           "\r\nHQPassword=x\r\nAuthCode=tap\r\nsecretKey=key\r\n");
  }
  folder_.enter();
  mkdir(folder_.file("chaos").c_str(), 0700);
  mkdir(folder_.file("sim").c_str(), 0700);
  port_ = corvane::test::free_port();
  if (port_ <= 0) return false;
  // Two instruments, a DCE one (any-price hedges) and an SHFE one (hedges at the limit).
  // Their ids depend on the trading day: a broker without a store is asked first, then
  // the run's broker starts on its store with yesterday's positions in them.
  auto config = [&](const std::string& store, const std::string& positions) {
    std::ostringstream ini;
    ini << "[broker]\nlisten = 127.0.0.1\nport = " << port_
        << "\nquote_interval_ms = 0\nforeign = " << (pair_.foreign ? 1 : 0) << "\nstore = " << store
        << "\n\n";
    const std::pair<const char*, const char*> accounts[] = {{kSampleAccount, kSamplePassword},
                                                            {kOrderAccount, kOrderPassword}};
    for (const auto& [id, password] : accounts) {
      ini << "[account " << id << "]\nbroker_id = 9999\npassword = " << password
          << "\napp_id = simclient\nauth_code = 0000000000000000\nbalance = 100000000\n"
          << "positions = " << positions << "\n"
          << (pair_.foreign ? "currencies = HKD:100000000,USD:1000000\n\n" : "\n");
    }
    return ini.str();
  };
  folder_.write_file("sim/broker.ini", config("", ""));
  std::string positions;
  if (!StartBroker()) return false;
  for (const char* product : pair_.products) {
    std::string text;
    if (!Control({"instruments", product}, &text)) return false;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    if (!std::getline(in, line)) return false;
    // instrument exch tick mult lower upper bid ask
    std::vector<std::string> w = Split(line);
    if (w.size() < 8) return false;
    Instrument i;
    i.id = w[0];
    i.tick = std::atof(w[2].c_str());
    i.lower = std::atof(w[4].c_str());
    i.upper = std::atof(w[5].c_str());
    i.base = i.mid = std::atof(w[6].c_str());
    instruments_.push_back(i);
    for (const char* side : {"long", "short"}) {
      if (!positions.empty()) positions += ",";
      positions += i.id + ":" + side + ":" + std::to_string(kYesterdayLots) + ":" +
                   std::to_string(static_cast<int>(i.base));
    }
  }
  corvane::test::stop_process(broker_pid_, 5000);
  broker_pid_ = -1;
  folder_.write_file("sim/broker.ini", config("simbroker.db", positions));
  // What the program waits for before it follows; the contract map where the order back
  // end writes an instrument otherwise than the sample's.
  std::string listed, pairs;
  for (const Instrument& i : instruments_) {
    listed += i.id + "\n";
    const std::string sample = InstrumentText(*pair_.sample, i.id);
    const std::string order = InstrumentText(*pair_.order, i.id);
    if (sample != order) pairs += sample + "=" + order + "\r\n";
  }
  folder_.write_file("chaos/instruments.txt", listed);
  if (!pairs.empty()) folder_.write_file("dat/contractpair.dat", pairs);
  if (!StartBroker()) return false;
  for (const Instrument& i : instruments_) SetQuote(i, 20);
  return StartProgram();
}

void Scene::SetQuote(const Instrument& i, int depth) {
  std::ostringstream bid, ask;
  bid.precision(10);
  ask.precision(10);
  bid << (i.mid - i.tick) << ":" << depth;
  ask << (i.mid + i.tick) << ":" << depth;
  Control({"quote", i.id, "--bid", bid.str(), "--ask", ask.str()});
}

void Scene::MoveQuote(Instrument& i) {
  const int step = static_cast<int>(Pick(7)) - 3;
  i.mid += step * i.tick;
  // Stay well inside the price limits.
  const double room = 20 * i.tick;
  i.mid = std::min(std::max(i.mid, i.base - room), i.base + room);
  const int depth = 1 + static_cast<int>(Pick(20));
  SetQuote(i, depth);
  ++result_->quote_moves;
  Log("quote " + i.id + " mid " + std::to_string(static_cast<int>(i.mid)) + " depth " +
      std::to_string(depth));
}

void Scene::PlaceSample(bool any_price) {
  const Instrument& i = instruments_[Pick(instruments_.size())];
  const bool buy = Pick(2) == 0;
  const bool close = Pick(5) < 2;
  const int volume = 1 + static_cast<int>(Pick(3));
  std::string price = "any";
  if (!any_price) {
    // From three ticks away from the touch (rests) to one tick through it (trades).
    const int ticks = static_cast<int>(Pick(5)) - 3;
    const double p = buy ? i.mid + i.tick + ticks * i.tick : i.mid - i.tick - ticks * i.tick;
    price = std::to_string(static_cast<long long>(p));
  }
  std::vector<std::string> words = {
      "insert", kSampleAccount,        i.id, buy ? "buy" : "sell", close ? "close" : "open",
      price,    std::to_string(volume)};
  std::string text;
  const bool taken = Control(words, &text);
  const int seq = taken ? NumberAfter(text, "order ") : 0;
  std::string what;
  for (const std::string& w : words) what += w + " ";
  if (!taken || seq <= 0) {
    ++result_->sample_refused;
    Log(what + "-> refused");
    return;
  }
  ++result_->sample_orders;
  Log(what + "-> seq " + std::to_string(seq), seq);
  placed_.push_back({seq, Clock::now(), events_.size() - 1});
  working_samples_.push_back(seq);
}

void Scene::RefusedSample() {
  // A price beyond the upper limit: the broker refuses the order.
  const Instrument& i = instruments_[Pick(instruments_.size())];
  std::string text;
  Control({"insert", kSampleAccount, i.id, "buy", "open",
           std::to_string(static_cast<long long>(i.upper + 100 * i.tick)), "1"},
          &text);
  ++result_->sample_refused;
  Log("insert " + i.id + " beyond the limit -> refused");
}

void Scene::CancelSample() {
  if (working_samples_.empty()) return;
  const size_t at = Pick(working_samples_.size());
  const int seq = working_samples_[at];
  working_samples_.erase(working_samples_.begin() + static_cast<long>(at));
  const bool done = Control({"cancel", kSampleAccount, std::to_string(seq)});
  ++result_->sample_cancels;
  Log("cancel seq " + std::to_string(seq) + (done ? "" : " (refused: finished)"), seq);
}

void Scene::FillSample() {
  if (working_samples_.empty()) return;
  const int seq = working_samples_[Pick(working_samples_.size())];
  for (const BookOrder& o : Orders(kSampleAccount)) {
    if (o.seq != seq || !Working(o.status)) continue;
    const int lots = 1 + static_cast<int>(Pick(static_cast<uint64_t>(o.volume - o.traded)));
    std::ostringstream price;
    price.precision(10);
    price << o.price;
    const bool done = Control({"fill", std::to_string(seq), price.str(), std::to_string(lots)});
    ++result_->sample_fills;
    Log("fill seq " + std::to_string(seq) + " " + std::to_string(lots) + (done ? "" : " refused"),
        seq);
  }
}

void Scene::DropOrderAccount(bool long_drop) {
  if (!long_drop) {
    Control({"drop-account", kOrderAccount});
    ++result_->faults["order account dropped (short)"];
    Log("drop-account order account");
    return;
  }
  // Longer than a re-order interval: dropped again as soon as it comes back, while the
  // sample trades on.
  const int rounds = 6 + static_cast<int>(Pick(15));
  ++result_->faults["order account dropped (long)"];
  Log("drop-account order account, " + std::to_string(rounds) + " times 100 ms apart");
  for (int r = 0; r < rounds; ++r) {
    Control({"drop-account", kOrderAccount});
    if (Pick(3) == 0) PlaceSample(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void Scene::GoDown(const char* what) {
  // Following stopped and then the program killed: down since the first of them.
  if (!down_now_) down_since_ = Clock::now() - std::chrono::milliseconds(kDownMarginMs);
  down_now_ = true;
  Log(what);
}

void Scene::SampleSessionLost() {
  if (!pair_.sample->caller_reconnects || sample_gap_open_) return;
  sample_gap_open_ = true;
  sample_gap_since_ = Clock::now() - std::chrono::milliseconds(kDownMarginMs);
}

void Scene::SampleSessionBack() {
  if (!sample_gap_open_ || !LoggedIn(kSampleAccount)) return;
  sample_gap_open_ = false;
  down_.push_back({sample_gap_since_, Clock::now()});
  Log("sample account logged in again");
}

void Scene::ComeUp() {
  // The program says it is ready once it has handed the link to the engine, which takes
  // it up on its own thread behind what is queued before it (after a restart with the
  // sample's day replayed, the whole day): a sample order placed in that gap meets a link
  // not yet following, as one placed while following was stopped.
  if (down_now_)
    down_.push_back({down_since_, Clock::now() + std::chrono::milliseconds(kDownMarginMs)});
  down_now_ = false;
}

void Scene::Schedule() {
  struct Weighted {
    int weight;
    std::function<void()> action;
  };
  const std::vector<Weighted> table = {
      {30, [&] { PlaceSample(false); }},
      {5, [&] { PlaceSample(true); }},
      {10, [&] { CancelSample(); }},
      {8, [&] { FillSample(); }},
      {2, [&] { RefusedSample(); }},
      {16, [&] { MoveQuote(instruments_[Pick(instruments_.size())]); }},
      {2, [&] { DropOrderAccount(false); }},
      {1, [&] { DropOrderAccount(true); }},
      {2,
       [&] {
         SampleSessionLost();
         Control({"drop-account", kSampleAccount});
         ++result_->faults["sample account dropped"];
         Log("drop-account sample account");
       }},
      {1,
       [&] {
         ++result_->faults["broker killed and restarted"];
         Log("broker SIGKILL");
         SampleSessionLost();
         KillBroker();
         if (!StartBroker()) result_->setup_error = "the broker did not come back";
         for (const Instrument& i : instruments_) SetQuote(i, 20);
         Log("broker restarted on its store");
       }},
      {2,
       [&] {
         if (!following_) return;
         // Started again a few events later.
         GoDown("stop following");
         Command("stop");
         following_ = false;
         restart_following_at_ = step_ + 2 + static_cast<int>(Pick(6));
         ++result_->faults["following stopped and started"];
       }},
      {1,
       [&] {
         ++result_->faults["program killed and restarted"];
         GoDown("program SIGKILL");
         KillProgram();
         if (!StartProgram()) result_->setup_error = "the program did not come back";
         // A new program follows from its start: a stop before the kill is over.
         following_ = true;
         ComeUp();
         Log("program restarted");
       }},
      {options_.mode != 0 ? 1 : 0,
       [&] {
         // Modes 1 and 2 follow trades: the broker sends a fill's trade return before or
         // after its order return.
         trade_first_ = !trade_first_;
         Control({"trade-first", kSampleAccount, trade_first_ ? "on" : "off"});
         ++result_->faults["trade returns before order returns switched"];
         Log(std::string("trade-first ") + (trade_first_ ? "on" : "off"));
       }},
      {pair_.sample->resumes_flow ? 1 : 0,
       [&] {
         // The sample's API resumes its flow from its flow file: without it, the program
         // started again is sent the day's whole flow, every return a second time.
         ++result_->faults["program restarted, the sample's flow replayed from the start"];
         GoDown("program SIGKILL, the sample's flow file removed");
         KillProgram();
         std::remove(
             folder_.file(std::string("accounts/") + kSampleAccount + "/tradedir/private.flow")
                 .c_str());
         if (!StartProgram()) result_->setup_error = "the program did not come back";
         following_ = true;
         ComeUp();
         Log("program restarted, the sample's day replayed");
       }},
      {1,
       [&] {
         ++result_->faults["order account logged in again"];
         Log("order account: new connect and login");
         Command("relogin");
       }},
  };
  int total = 0;
  for (const Weighted& w : table) total += w.weight;
  for (step_ = 0; step_ < options_.events && result_->setup_error.empty(); ++step_) {
    if (!following_ && step_ >= restart_following_at_) {
      Command("start");
      following_ = true;
      ComeUp();
      Log("start following");
    }
    SampleSessionBack();
    int pick = static_cast<int>(Pick(static_cast<uint64_t>(total)));
    for (const Weighted& w : table) {
      if (pick < w.weight) {
        w.action();
        break;
      }
      pick -= w.weight;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + Pick(30)));
  }
}

bool Scene::Settle() {
  if (!following_) {
    Command("start");
    ComeUp();
    following_ = true;
    Log("start following (settling)");
  }
  // Every sample order still working is cancelled; every book gets depth to fill the hedges.
  for (const BookOrder& o : Orders(kSampleAccount)) {
    if (Working(o.status)) Control({"cancel", kSampleAccount, std::to_string(o.seq)});
  }
  for (const Instrument& i : instruments_) SetQuote(i, 1000);
  Log("settling");
  // Settled: both accounts logged in, no hedge working at the broker, and nothing new from
  // the broker or the engine for a while (longer than an account wait: 10 re-order
  // intervals).
  const int quiet_ms = std::max(2000, 40000 / options_.time_divisor);
  std::string last;
  Clock::time_point changed = Clock::now();
  bool working = false, sample_in = false, order_in = false;
  std::string still_working;
  const bool settled = WaitUntil(
      [&] {
        std::vector<BookOrder> hedges = Orders(kOrderAccount);
        std::ostringstream state;
        working = false;
        still_working.clear();
        for (const BookOrder& o : hedges) {
          state << o.seq << ':' << o.traded << ':' << o.status << ' ';
          working = working || Working(o.status);
          if (Working(o.status))
            still_working += " seq " + std::to_string(o.seq) + " (" + o.instrument + " vol " +
                             std::to_string(o.volume) + " traded " + std::to_string(o.traded) +
                             " status " + o.status + ")";
        }
        state << LineCount(folder_.file("chaos/reports.txt"));
        // The engine still at work (asking for unheard hedges, waiting for its account)
        // writes its log: not settled while it grows.
        for (const std::string& name : folder_.list("log"))
          if (name.rfind("FLCORE", 0) == 0) state << ' ' << LineCount(folder_.file("log/" + name));
        if (state.str() != last) {
          last = state.str();
          changed = Clock::now();
        }
        sample_in = LoggedIn(kSampleAccount);
        if (sample_in) SampleSessionBack();
        order_in = LoggedIn(kOrderAccount);
        return !working && sample_in && order_in &&
               Clock::now() - changed >= std::chrono::milliseconds(quiet_ms);
      },
      kSettleMs);
  if (!settled) {
    settle_problem_ = (working ? " hedges still working:" + still_working + ";" : "") +
                      (sample_in ? "" : " the sample account not logged in;") +
                      (order_in ? "" : " the order account not logged in;") + " last state " +
                      last.substr(last.size() > 300 ? last.size() - 300 : 0);
    KeepFolder();
  }
  return settled;
}

void Scene::KeepFolder() {
  // The program folder (journals, reports, every library's log) for a closer look, in the
  // temporary folder (TMPDIR), so that copies of a run given their own keep their own.
  std::string kept = (std::filesystem::temp_directory_path() / "copytrade-chaos-seed").string() +
                     std::to_string(options_.seed);
  if (options_.pair != "CTP-CTP" || options_.mode != 0)
    kept += "-" + options_.pair + "-mode" + std::to_string(options_.mode);
  std::error_code ec;
  std::filesystem::remove_all(kept, ec);
  std::filesystem::copy(
      folder_.path(), kept,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_symlinks, ec);
  kept_ = kept;
}

std::string Scene::Around(size_t event) const {
  std::ostringstream out;
  const size_t from = event >= 6 ? event - 6 : 0;
  const size_t to = std::min(events_.size(), event + 7);
  for (size_t i = from; i < to; ++i) {
    char at[32];
    std::snprintf(at, sizeof at, "%8.3f", events_[i].at_s);
    out << (i == event ? "  > " : "    ") << at << " s  " << events_[i].text << "\n";
  }
  return out.str();
}

void Scene::Check() {
  // The engine's record of its chains: the follow journals of the run's day.
  std::map<int, std::string> key_of_request;      // hedge request id -> follow key
  std::map<std::string, int> chain_steps;         // follow key -> hedge requests journalled
  std::map<std::string, std::string> chain_text;  // follow key -> its records and orders
  std::map<int, int> journalled_request_of_seq;   // broker order seq -> hedge request id
  std::string day;
  for (const std::string& name : folder_.list("dat")) {
    JournalId id;
    if (!ParseJournalFileName(name, &id)) continue;
    day = id.trading_day;
    JournalLoad load = ReadJournal(folder_.file("dat/" + name), id);
    if (load.damaged)
      result_->divergences.push_back("journal " + name + " damaged: " + load.problem);
    for (JournalEntry e : load.entries) {
      if (e.kind == JournalKind::kOrderNumber)
        journalled_request_of_seq.emplace(e.broker_order_seq, e.request_id);
      if (e.volume <= 0 || e.request_id <= 0) continue;
      // A trade key holds the ids as the back end pads them; the broker's lists do not.
      e.key.erase(std::remove(e.key.begin(), e.key.end(), ' '), e.key.end());
      key_of_request[e.request_id] = e.key;
      ++chain_steps[e.key];
      chain_text[e.key] += "    journal: request " + std::to_string(e.request_id) + " vol " +
                           std::to_string(e.volume) + " price " + std::to_string(e.price) +
                           " re-order " + std::to_string(e.reorder_count) + "\n";
    }
  }
  // The engine's reports: those the program wrote down, and the engine's log lines of them
  // (each written just before its report goes out), since the program may be killed
  // between a report and its writing. Per request id the larger count of the two.
  std::map<int, std::pair<int, std::string>> unhedged_of_request;  // -> count, text
  auto read_reports = [&](const std::vector<std::string>& lines, bool count_steps) {
    std::map<int, std::pair<int, std::string>> seen;
    for (const std::string& line : lines) {
      if (count_steps && line.find("重新下单 RID") != std::string::npos) ++result_->reorders;
      if (count_steps && line.find("【对冲待发】") != std::string::npos) ++result_->waits;
      const size_t at = line.find("【对冲未成】");
      if (at == std::string::npos) continue;
      const std::string text = line.substr(at);
      auto& entry = seen[NumberAfter(text, "ID=")];
      ++entry.first;
      entry.second = text;
    }
    for (const auto& [rid, entry] : seen) {
      auto& kept = unhedged_of_request[rid];
      if (entry.first > kept.first) kept = entry;
    }
  };
  read_reports(Lines(folder_.file("chaos/reports.txt")), false);
  std::vector<std::vector<std::string>> program_logs;  // the engine's log of each program
  std::vector<std::string> logged;                     // all of them
  for (const std::string& name : folder_.list("log")) {
    if (name.rfind("FLCORE", 0) != 0) continue;
    program_logs.push_back(Lines(folder_.file("log/" + name)));
    logged.insert(logged.end(), program_logs.back().begin(), program_logs.back().end());
  }
  read_reports(logged, true);
  const std::set<int> received_following =
      ReceivedWhileFollowing(program_logs, kSampleAccount, kDownMarginMs);
  // Follow key -> request id and 未对冲 of each report.
  std::map<std::string, std::vector<std::pair<int, int>>> unhedged_of_key;
  for (const auto& [rid, entry] : unhedged_of_request) {
    const std::string& text = entry.second;
    result_->unhedged += entry.first;
    auto key = key_of_request.find(rid);
    if (key == key_of_request.end()) {
      result_->divergences.push_back("unhedged report of a request no chain holds: " + text);
      continue;
    }
    for (int i = 0; i < entry.first; ++i)
      unhedged_of_key[key->second].push_back({rid, NumberAfter(text, "未对冲=")});
    chain_text[key->second] += "    report: " + text + "\n";
  }
  // The broker's books; which request each hedge order is, where the broker does not show
  // it, from the order returns and answers the program saw.
  // First the order returns, then the orders the engine took up by their contents after a
  // restart (its log), then the order numbers the engine journalled (from the returns
  // that named the request, or its take-ups), then the order answers (whose request id may
  // be the query's).
  std::map<int, int> request_of_seq;
  const std::vector<std::string> hedge_lines = Lines(folder_.file("chaos/hedges.txt"));
  for (const char* kind : {"return", "answer"}) {
    for (const std::string& line : hedge_lines) {
      const std::vector<std::string> w = Split(line);
      if (w.size() == 3 && w[2] == kind)
        request_of_seq.emplace(std::atoi(w[0].c_str()), std::atoi(w[1].c_str()));
    }
    if (std::string(kind) != "return") continue;
    for (const std::string& line : logged) {
      const size_t at = line.find("接管的对冲按委托内容对上");
      const size_t bar = line.rfind('|', at);
      if (at == std::string::npos || bar == std::string::npos) continue;
      request_of_seq.emplace(NumberAfter(line.substr(at), "委托号="),
                             std::atoi(line.c_str() + bar + 1));
    }
    for (const auto& [seq, request_id] : journalled_request_of_seq)
      request_of_seq.emplace(seq, request_id);
  }
  std::map<std::string, int> traded_of_key;
  std::set<int> seen_requests;
  for (BookOrder h : Orders(kOrderAccount)) {
    if (!pair_.order->broker_shows_request_id) {
      auto named = request_of_seq.find(h.seq);
      h.request_id = named == request_of_seq.end() ? 0 : named->second;
    }
    ++result_->hedge_orders;
    result_->hedge_lots_traded += h.traded;
    if (Working(h.status))
      result_->divergences.push_back("hedge order seq " + std::to_string(h.seq) +
                                     " still working after settling");
    if (h.request_id > 0 && !seen_requests.insert(h.request_id).second)
      result_->divergences.push_back("two hedge orders at the broker under request id " +
                                     std::to_string(h.request_id));
    auto key = key_of_request.find(h.request_id);
    if (key == key_of_request.end()) {
      result_->divergences.push_back("hedge order seq " + std::to_string(h.seq) +
                                     (h.request_id > 0
                                          ? " (request " + std::to_string(h.request_id) + ")"
                                          : " (no return named its request)") +
                                     " belongs to no chain");
      continue;
    }
    traded_of_key[key->second] += h.traded;
    chain_text[key->second] += "    broker: seq " + std::to_string(h.seq) + " request " +
                               std::to_string(h.request_id) + " vol " + std::to_string(h.volume) +
                               " traded " + std::to_string(h.traded) + " status " + h.status + "\n";
  }
  std::map<int, const Placed*> placed_of_seq;
  for (const Placed& p : placed_) placed_of_seq[p.seq] = &p;
  // The sample events the link follows, each with the lots its rule gives (ratio 1, no
  // fixed lots): mode 0 every sample order, mode 1 every sample order that traded, mode 2
  // every trade.
  struct SampleEvent {
    std::string key;  // its follow key
    int rule;
    const BookOrder* order;
    std::string trade;  // mode 2: the trade's id
  };
  const std::vector<BookOrder> samples = Orders(kSampleAccount);
  std::map<int, const BookOrder*> sample_of_seq;
  for (const BookOrder& s : samples) sample_of_seq[s.seq] = &s;
  std::vector<SampleEvent> events;
  const std::string prefix = day + "-" + kSampleAccount + "-";
  if (options_.mode == 2) {
    for (const BookTrade& t : Trades(kSampleAccount)) {
      auto order = sample_of_seq.find(t.seq);
      if (order == sample_of_seq.end()) continue;
      events.push_back(
          {prefix + InstrumentText(*pair_.sample, t.instrument) + "-" + t.sysid + "-" + t.id,
           t.volume, order->second, t.id});
    }
  } else {
    for (const BookOrder& s : samples) {
      if (options_.mode == 1 && s.traded == 0) continue;
      events.push_back(
          {prefix + InstrumentText(*pair_.sample, s.instrument) + "-" + std::to_string(s.seq),
           s.volume, &s, ""});
    }
  }
  std::set<std::string> expected;
  for (const SampleEvent& e : events) {
    expected.insert(e.key);
    const BookOrder& s = *e.order;
    const int rule = e.rule;
    const int traded = traded_of_key[e.key];
    const bool chain = chain_steps.count(e.key) != 0;
    auto placed = placed_of_seq.find(s.seq);
    const Placed* p = placed == placed_of_seq.end() ? nullptr : placed->second;
    // Mode 0 follows the order's placing; modes 1 and 2 its trades, which may come at any
    // time of its life: an order that lived through a time down may have traded then.
    bool while_down = false;
    if (p) {
      for (const auto& [from, to] : down_)
        while_down = while_down || (options_.mode == 0 ? p->at >= from && p->at < to : p->at < to);
    }
    // Near a time down, but the engine took its return while following (mode 0): it is
    // the engine's to follow, checked as any other.
    if (options_.mode == 0 && received_following.count(s.seq) != 0) while_down = false;
    if (while_down) ++result_->events_while_down;
    if (chain) ++result_->chains;
    // Mode 0 and 1 hedges sized from the order are cancelled with their sample order.
    const bool cancelled_with_sample = options_.mode != 2 && s.status == '5';
    std::string problem;
    // One report per hedge: mode 1 sizes a hedge from each trade while the sample order is
    // unknown, so its chain may hold several, each reported with its own lots.
    const std::vector<std::pair<int, int>>& reports = unhedged_of_key[e.key];
    std::set<int> reported;
    int unhedged = 0;
    for (const auto& [rid, rest] : reports) {
      reported.insert(rid);
      unhedged += rest;
    }
    const size_t most_reports =
        options_.mode == 1 && chain ? static_cast<size_t>(chain_steps.at(e.key)) : 1;
    const std::string rest = std::to_string(unhedged);
    if (traded > rule) {
      problem = "hedged " + std::to_string(traded) + " lots for a sample event of " +
                std::to_string(rule);
    } else if (reported.size() < reports.size() || reports.size() > most_reports) {
      problem = std::to_string(reports.size()) + " unhedged reports for one chain";
    } else if (chain && traded < rule && !cancelled_with_sample) {
      if (reports.empty()) {
        problem = "chain ended with " + std::to_string(traded) + " of " + std::to_string(rule) +
                  " lots: not filled, not cancelled with its sample, not reported";
      } else if (traded + unhedged != rule) {
        problem = "reported 未对冲=" + rest + " but the broker holds " + std::to_string(traded) +
                  " of " + std::to_string(rule) + " lots traded";
      }
    } else if (chain && !reports.empty() && traded + unhedged > rule) {
      problem = "reported 未对冲=" + rest + " with " + std::to_string(traded) + " of " +
                std::to_string(rule) + " lots traded";
    } else if (!chain && !while_down && (s.traded > 0 || s.status != '5')) {
      problem = "sample event followed by no hedge chain";
    }
    if (problem.empty()) continue;
    std::ostringstream d;
    d << "sample seq " << s.seq << (e.trade.empty() ? "" : " trade " + e.trade) << " "
      << s.instrument << " " << (s.direction == '0' ? "buy" : "sell") << " offset " << s.offset
      << " vol " << s.volume << " traded " << s.traded << " status " << s.status
      << (while_down ? " (placed while down)" : "") << ": " << problem << "\n";
    d << chain_text[e.key];
    if (p) d << Around(p->event);
    result_->divergences.push_back(d.str());
  }
  // A chain is there for a sample event only.
  for (const auto& [key, steps] : chain_steps) {
    if (expected.count(key) || traded_of_key[key] == 0) continue;
    result_->divergences.push_back("chain " + key + " of no sample event traded " +
                                   std::to_string(traded_of_key[key]) + " lots\n" +
                                   chain_text[key]);
  }
  if (!result_->divergences.empty()) {
    KeepFolder();
    result_->divergences.back() += "  (program folder kept in " + kept_ + ")\n";
  }
  for (const std::string& line : Lines(folder_.file("chaos/latency.txt"))) {
    std::vector<std::string> w = Split(line);
    if (w.size() == 3) result_->latency_us.push_back(std::atol(w[2].c_str()));
  }
}

}  // namespace

RunResult Run(const RunOptions& options) {
  RunResult result;
  result.seed = options.seed;
  result.pair = options.pair;
  result.mode = options.mode;
  const Clock::time_point start = Clock::now();
  const Pair* pair = FindPair(options.pair);
  if (!pair) {
    result.setup_error = "no back-end pair " + options.pair;
  } else {
    Scene scene(options, *pair, &result);
    if (!scene.SetUp()) {
      result.setup_error = "the broker or the program did not start";
    } else {
      scene.Schedule();
      if (result.setup_error.empty() && !scene.Settle())
        result.setup_error = "did not settle within the bound:" + scene.settle_problem_ +
                             " (program folder kept in " + scene.kept_ + ")";
      if (result.setup_error.empty()) scene.Check();
    }
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (options.out) {
    std::fputs(Summary(result).c_str(), options.out);
    std::fflush(options.out);
  }
  return result;
}

std::string Summary(const RunResult& r) {
  std::ostringstream out;
  out << "chaos " << r.pair << " mode " << r.mode << " seed " << r.seed << ": " << r.sample_orders
      << " sample orders (" << r.sample_refused << " refused, " << r.sample_cancels << " cancels, "
      << r.sample_fills << " fills by hand), " << r.quote_moves << " quote moves; " << r.chains
      << " chains, " << r.hedge_orders << " hedge orders, " << r.hedge_lots_traded
      << " hedge lots traded, " << r.reorders << " re-orders, " << r.waits
      << " waits for the account, " << r.unhedged << " unhedged reports, " << r.events_while_down
      << " sample orders while down; " << r.seconds << " s\n  faults:";
  for (const auto& [kind, count] : r.faults) out << " " << kind << " " << count << ";";
  out << "\n";
  if (!r.setup_error.empty()) out << "  SETUP: " << r.setup_error << "\n";
  out << "  divergences: " << r.divergences.size() << "\n";
  for (const std::string& d : r.divergences) out << "  DIVERGENCE " << d << "\n";
  return out.str();
}

}  // namespace chaos

// copytrade_demo: copy trading from end to end in one run.
//
// Starts the simulated broker in this process on a free loopback port (its controls act
// as another terminal), makes a temporary program folder linking this program's libraries,
// logs a sample account and an order account in through Tradehub.so and their adapters
// (BA_CTP.so for both unless --sample or --order names another back end), starts
// Followcore with one link and acts as another terminal on the sample account: a buy that
// rests (hedged, then re-ordered until it fills at market), a sell that closes the position
// with a trade, and a cancel. It prints the engine's 900203 texts as they come and the
// hedge orders at the broker, and exits 0 when every step was seen.
//
// Domestic back ends follow each other on a DCE contract; a ZhiDa or Esunny order account
// follows the Hang Seng index future (the Esunny one through a contract map line, as its
// text differs). A ZhiDa or Esunny sample is followed onto a ZhiDa or Esunny order account
// only: those back ends mark every order as an open, so a CTP-style order account would
// open where the sample closed (docs/copytrade.md).
//
// The libraries' log lines (which also go to standard output) are sent to
// log/console.txt in the program folder; --verbose leaves them on standard output.
//
// Usage: copytrade_demo [--keep] [--verbose] [--sample <adapter>] [--order <adapter>]
//   --keep leaves the program folder (log/ holds every library's log) in /tmp.
//   <adapter>: CTP, KSB2C0, KSB2C, XT, ZDWP or YSWP.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "common/platform.h"
#include "common/text_helpers.h"
#include "copytrade/demo/copytrade_rig.h"
#include "sim/broker/sim_broker.h"

namespace {

using copytrade_rig::LinkRow;
using copytrade_rig::Terminal;

constexpr const char* kSample = "000101";
constexpr const char* kOrder = "000201";
constexpr int kTimeoutMs = 30000;

// A back end the demo can log an account in through.
struct BackEnd {
  const char* intf_id;
  const char* adapter;              // its library in the program folder
  std::vector<const char*> vendor;  // the stand-in libraries it loads
  const char* front_prefix;         // before "127.0.0.1:<port>"
  bool authenticate;                // its server entry carries auth1 and auth2
  bool net;                         // a net back end (marks every order an open)
  bool answers_instruments;         // false: its login asks no instruments
  bool orders_need_depth;           // takes an order's exchange from depth records
  const char* hsi_text;             // how it writes the demo's foreign contract
};

const BackEnd kBackEnds[] = {
    {"CTP", "BA_CTP.so", {"thosttraderapi.so"}, "", true, false, true, false, ""},
    {"KSB2C0", "BA_KSB2C0.so", {"KSInterB2C.so"}, "tcp://", false, false, true, false, ""},
    {"KSB2C",
     "BA_KSB2C.so",
     {"KSTradeAPI.so", "KSMarketDataAPI.so"},
     "",
     true,
     false,
     true,
     false,
     ""},
    {"XT", "BA_XT.so", {"XtTraderApi.so"}, "", false, false, false, true, ""},
    {"ZDWP", "BA_ZDWP.so", {"ShZdTradeLib.so"}, "", false, true, true, false, "HSI"},
    {"YSWP",
     "BA_YSWP.so",
     {"ForeignTradeApi.so", "EsunnyQuot.so", "TapQuoteAPI.so"},
     "",
     true,
     true,
     true,
     false,
     "HKEX HSI "},
};

const BackEnd* find_back_end(const std::string& id) {
  for (const BackEnd& b : kBackEnds)
    if (id == b.intf_id) return &b;
  return nullptr;
}

copytrade_rig::AccountLogin login_of(const BackEnd& b, const char* account, const char* password) {
  copytrade_rig::AccountLogin login;
  login.account = account;
  login.password = password;
  login.intf_id = b.intf_id;
  if (!b.authenticate) login.auth1 = login.auth2 = "";
  login.answers_instruments = b.answers_instruments;
  return login;
}

// The demo's own output; standard output may be taken over by the libraries' log lines.
FILE* g_out = stdout;

// Prints the 900203 texts that came since the last call.
class ReportPrinter {
 public:
  explicit ReportPrinter(const Terminal& terminal) : terminal_(terminal) {}
  void Flush() {
    std::vector<std::string> reports = terminal_.Reports();
    for (; printed_ < reports.size(); ++printed_)
      std::fprintf(g_out, "  [900203] %s\n", reports[printed_].c_str());
    std::fflush(g_out);
  }
  size_t Count(const std::string& part) const {
    return copytrade_rig::CountContaining(terminal_.Reports(), part);
  }

 private:
  const Terminal& terminal_;
  size_t printed_ = 0;
};

void PrintHedges(const simbroker::SimBroker& broker) {
  std::fprintf(g_out, "Hedge orders of %s at the broker:\n", kOrder);
  for (const simbroker::Order& o : broker.GetOrders(kOrder)) {
    std::fprintf(g_out, "  seq=%d %s %s%s vol=%d price=%s%.3f tc=%c traded=%d status=%c\n",
                 o.broker_order_seq, o.req.instrument_id.c_str(),
                 o.req.direction == '0' ? "buy" : "sell", o.req.offset == '0' ? "-open" : "-close",
                 o.req.volume, o.req.price_type == '1' ? "market/" : "", o.req.limit_price,
                 o.req.time_condition, o.volume_traded, o.status);
  }
  std::fflush(g_out);
}

bool Step(bool ok, const char* what) {
  std::fprintf(g_out, "%s %s\n", ok ? "ok  " : "FAIL", what);
  std::fflush(g_out);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool keep = false;
  bool verbose = false;
  std::string sample_id = "CTP", order_id = "CTP";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--keep") {
      keep = true;
    } else if (arg == "--verbose") {
      verbose = true;
    } else if ((arg == "--sample" || arg == "--order") && i + 1 < argc) {
      (arg == "--sample" ? sample_id : order_id) = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: copytrade_demo [--keep] [--verbose] [--sample <adapter>] "
                   "[--order <adapter>]\n");
      return 2;
    }
  }
  const BackEnd* sample_end = find_back_end(sample_id);
  const BackEnd* order_end = find_back_end(order_id);
  if (!sample_end || !order_end) {
    std::fprintf(stderr, "unknown adapter %s: CTP, KSB2C0, KSB2C, XT, ZDWP or YSWP\n",
                 (!sample_end ? sample_id : order_id).c_str());
    return 2;
  }
  if (sample_end->net && !order_end->net) {
    std::fprintf(stderr,
                 "a %s sample is followed correctly only onto a ZDWP or YSWP order account: "
                 "it marks every order as an open, so %s would open where the sample closes "
                 "(docs/copytrade.md)\n",
                 sample_id.c_str(), order_id.c_str());
    return 2;
  }
  // The demo shortens the engine's and the adapter's intervals tenfold, so a 3 s
  // re-order interval takes 300 ms.
  setenv("CORVANE_TIME_DIVISOR", "10", 0);

  // A program folder of our own: links to this program's libraries, its own log/.
  const std::string bin = module_dir();
  std::string folder = (std::filesystem::temp_directory_path() / "copytrade-demo-XXXXXX").string();
  if (!mkdtemp(folder.data())) return 1;
  folder += "/";
  std::vector<const char*> libraries = {"Tradehub.so", "thostmduserapi.so", "Followcore.so"};
  for (const BackEnd* b : {sample_end, order_end}) {
    libraries.push_back(b->adapter);
    libraries.insert(libraries.end(), b->vendor.begin(), b->vendor.end());
  }
  for (const char* lib : libraries) {
    std::error_code ec;
    if (std::filesystem::exists(folder + lib)) continue;  // both accounts' back end
    if (!std::filesystem::exists(bin + lib)) {
      std::fprintf(stderr, "missing %s%s (not built)\n", bin.c_str(), lib);
      return 1;
    }
    std::filesystem::create_symlink(bin + lib, folder + lib, ec);
    if (ec) {
      std::fprintf(stderr, "missing %s%s\n", bin.c_str(), lib);
      return 1;
    }
  }
  if (chdir(folder.c_str()) != 0) return 1;
  setenv("CORVANE_PROGRAM_DIR", folder.c_str(), 1);
  if (!verbose) {
    // Standard output becomes log/console.txt; the demo keeps a copy of the old one.
    std::filesystem::create_directories(folder + "log");
    int console = open((folder + "log/console.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    int saved = dup(STDOUT_FILENO);
    if (console >= 0 && saved >= 0) {
      std::fflush(stdout);
      g_out = fdopen(saved, "w");
      dup2(console, STDOUT_FILENO);
      close(console);
    }
  }
  std::fprintf(g_out, "Program folder %s\n", folder.c_str());

  // A net order account follows the Hang Seng index future (its sample trades it too),
  // the domestic ones a DCE contract.
  const bool foreign = order_end->net;
  simbroker::SimBrokerConfig config = simbroker::SimBrokerConfig::Defaults();
  config.quote_interval_ms = 0;
  if (foreign) {
    for (const auto& spec : simbroker::ForeignInstruments(config.ResolvedTradingDay()))
      config.instruments.push_back(spec);
    for (auto& account : config.accounts) account.currencies = {{"HKD", 500000}};
  }
  std::string instrument;
  double tick = 1, mid = 0;
  for (const simbroker::InstrumentSpec& spec : config.instruments) {
    if (spec.product == (foreign ? "HSI" : "m")) {
      instrument = spec.id;
      tick = spec.tick;
      mid = spec.round_to_tick(spec.pre_settlement);
      break;
    }
  }
  // What each back end calls it; a pair that writes it differently gets a map line.
  auto text_of = [&](const BackEnd& b) {
    if (!*b.hsi_text || !foreign) return instrument;
    return std::string(b.hsi_text) + instrument.substr(3);  // "HSI" + "2701"
  };
  const std::string sample_text = text_of(*sample_end);
  const std::string hedge_text = text_of(*order_end);
  if (sample_text != hedge_text) {
    std::filesystem::create_directories(folder + "dat");
    FILE* map = std::fopen((folder + "dat/contractpair.dat").c_str(), "wb");
    if (!map) return 1;
    std::fprintf(map, "%s=%s\r\n", sample_text.c_str(), hedge_text.c_str());
    std::fclose(map);
    std::fprintf(g_out, "Contract map: %s=%s\n", sample_text.c_str(), hedge_text.c_str());
  }
  if (foreign) {
    std::FILE* ini = std::fopen((folder + "config.ini").c_str(), "wb");
    if (!ini) return 1;
    // Esunny's quote side names HKEX's contracts under HKFE; its settings file holds the
    // trade side's authentication and the quote login.
    std::fprintf(ini,
                 "[ZDHQ]\r\nEXCH=HKEX\r\n[ESHQ]\r\nEXCH=HKEX\r\nEYHQMODE=EsunnyQuot\r\n"
                 "EXCHTRANSFORM=HKFE=HKEX\r\n");
    std::fclose(ini);
    std::FILE* ys = std::fopen((folder + "YSConfig.ini").c_str(), "wb");
    if (!ys) return 1;
    std::fprintf(ys,
                 "[APP]\r\nAppID=simclient\r\nCer=0000000000000000\r\nHQLoginName=%s\r\n"
                 "HQPassword=x\r\nAuthCode=tap\r\nsecretKey=key\r\n",
                 kOrder);
    std::fclose(ys);
  }
  simbroker::SimBroker broker(config);
  if (!broker.Start(0)) {
    std::fprintf(stderr, "the simulated broker did not start\n");
    return 1;
  }
  simbroker::Quote book;
  book.last = mid;
  for (int i = 0; i < simbroker::kLevels; ++i) {
    book.bid[i] = mid - (10 + i) * tick;
    book.ask[i] = mid + (10 + i) * tick;
    book.bid_volume[i] = book.ask_volume[i] = 100;
  }
  broker.SetQuote(instrument, book);
  std::fprintf(g_out, "Simulated broker on 127.0.0.1:%u, %s quoted %.0f/%.0f\n", broker.port(),
               instrument.c_str(), book.bid[0], book.ask[0]);

  Terminal terminal;
  ReportPrinter printer(terminal);
  std::string error;
  bool ok = true;
  if (!terminal.Load(folder, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  ok &= Step(!terminal.Start().empty(), "Tradehub, the adapters and Followcore started");
  const std::string front = "127.0.0.1:" + std::to_string(broker.port());
  ok &= Step(terminal.LogIn(login_of(*sample_end, kSample, "sim101"),
                            sample_end->front_prefix + front, kTimeoutMs, &error),
             (std::string("sample account 000101 logged in through ") + sample_id).c_str());
  ok &= ok && Step(terminal.LogIn(login_of(*order_end, kOrder, "sim201"),
                                  order_end->front_prefix + front, kTimeoutMs, &error),
                   (std::string("order account 000201 logged in through ") + order_id).c_str());
  if (ok && foreign) {
    // A net back end orders once it knows the contract's currency account.
    ok &= Step(Terminal::WaitFor(
                   [&] {
                     for (const st_cpack& r : terminal.Received(TID_ReqQryTradingAccount, kOrder)) {
                       CThostFtdcTradingAccountField funds{};
                       get_body(r, &funds);
                       if (r.rec_count == 1 && std::string(funds.CurrencyID) == "HKD") return true;
                     }
                     return false;
                   },
                   kTimeoutMs),
               "the order account's HKD account reported");
  }
  if (ok && order_end->orders_need_depth) {
    // The terminal subscribes before it trades: XT takes the exchange from the depth.
    ok &= Step(
        terminal.LogInMarketData(login_of(*order_end, kOrder, "sim201"), front, kTimeoutMs, &error),
        "market data logged in");
    st_cpack sub;
    clear_cpack(sub);
    sub.rt = TID_SubscribeMarketData;
    copy_field(sub.account, kOrder);
    copy_field(sub.intf_id, order_end->intf_id);
    copy_field(sub.body.vsvarstr0, instrument.c_str());
    sub.body.lserial0 = 1;
    ok &=
        ok && terminal.Request(&sub) == 0 &&
        Step(Terminal::WaitFor([&] { return !terminal.Received(TID_OnRtnDepthMarketData).empty(); },
                               kTimeoutMs),
             (instrument + " subscribed").c_str());
  }
  if (!ok) {
    std::fprintf(stderr, "%s\n", error.c_str());
    terminal.Stop();
    return 1;
  }

  LinkRow row;
  row.order_account = kOrder;
  row.sample_account = kSample;
  row.open_mode = 0;  // follow orders
  row.open_interval = 3;
  row.open_reorder_ticks = 20;
  row.open_reorder_limit = 2;
  row.close_mode = 2;    // follow every trade
  row.close_ticks = 60;  // priced through the book, so the close fills at once
  if (order_end->net) {
    // A net back end's returns carry no offset, so the engine re-orders its resting
    // hedges as closes: they get the open side's re-order settings too.
    row.close_interval = row.open_interval;
    row.close_reorder_ticks = row.open_reorder_ticks;
    row.close_reorder_limit = row.open_reorder_limit;
  }
  ok &= Step(terminal.StartFollowing({row}),
             "000201 follows 000101 (open: orders, re-order every 3 s by 20 ticks, twice; "
             "close: every trade, 60 ticks through)");

  auto count_orders = [&](size_t n) {
    return Terminal::WaitFor([&] { return broker.GetOrders(kOrder).size() >= n; }, kTimeoutMs);
  };

  // 1. A resting buy: hedged, re-ordered further, the last time at market.
  simbroker::TerminalOrder buy;
  buy.investor_id = kSample;
  buy.instrument_id = instrument;
  buy.direction = '0';
  buy.offset = '0';
  buy.price = mid - 50 * tick;
  buy.volume = 1;
  std::fprintf(g_out, "\nAnother terminal buys 1 %s at %.0f on %s\n", instrument.c_str(), buy.price,
               kSample);
  simbroker::Order placed;
  broker.InsertOrderAs(buy, &placed);
  ok &= Step(
      count_orders(3) &&
          Terminal::WaitFor([&] { return broker.GetOrders(kOrder)[2].status == '0'; }, kTimeoutMs),
      "hedge re-ordered twice and filled at market");
  printer.Flush();

  // The sample's buy fills later: it was followed already, nothing more happens.
  broker.FillOrder(placed.broker_order_seq, buy.price, 0);

  // 2. A sell that closes the sample's position: the close trade is hedged.
  simbroker::TerminalOrder sell = buy;
  sell.direction = '1';
  sell.offset = '1';
  sell.price = mid + 50 * tick;
  std::fprintf(g_out, "\nAnother terminal sells 1 %s at %.0f to close, filled by the broker\n",
               instrument.c_str(), sell.price);
  broker.InsertOrderAs(sell, &placed);
  broker.FillOrder(placed.broker_order_seq, mid + 40 * tick, 1);
  // A net sample marks its close as an open: it is followed as an order (re-ordered until
  // it fills) instead of as a trade; either way one sell lot fills on the order account.
  auto sold = [&] {
    int lots = 0;
    for (const simbroker::Order& o : broker.GetOrders(kOrder))
      if (o.req.direction == '1') lots += o.volume_traded;
    return lots;
  };
  ok &= Step(Terminal::WaitFor([&] { return sold() == 1; }, kTimeoutMs),
             sample_end->net ? "close (marked an open) hedged and filled"
                             : "close trade hedged and filled");
  printer.Flush();

  // 3. A buy that is cancelled: its hedge is cancelled too.
  std::fprintf(g_out, "\nAnother terminal buys 1 %s at %.0f and cancels it\n", instrument.c_str(),
               buy.price);
  const size_t hedges_before = broker.GetOrders(kOrder).size();
  broker.InsertOrderAs(buy, &placed);
  ok &= Step(
      count_orders(hedges_before + 1) &&
          Terminal::WaitFor([&] { return broker.GetOrders(kOrder)[hedges_before].status == '3'; },
                            kTimeoutMs),
      "hedge resting");
  simbroker::TerminalCancel cancel;
  cancel.investor_id = kSample;
  cancel.broker_order_seq = placed.broker_order_seq;
  broker.CancelOrderAs(cancel);
  ok &= Step(Terminal::WaitFor(
                 [&] { return broker.GetOrders(kOrder)[hedges_before].status == '5'; }, kTimeoutMs),
             "hedge cancelled after the sample's cancel");
  Terminal::WaitFor([&] { return printer.Count("正在撤单") > 0; }, kTimeoutMs);
  printer.Flush();

  std::fprintf(g_out, "\n");
  PrintHedges(broker);
  terminal.Stop();
  broker.Stop();
  if (!keep && ok) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  } else {
    std::fprintf(g_out, "Program folder kept: %s (log/)\n", folder.c_str());
  }
  std::fprintf(g_out, "%s\n", ok ? "Demo finished: every step seen." : "Demo FAILED.");
  return ok ? 0 : 1;
}

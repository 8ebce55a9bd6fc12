/*
 * Turns the words of one control command into calls on SimBroker and appends the answer as plain
 * text to the caller's string. ExecuteControl builds a Runner for a single command; Run separates
 * options from positional words, picks a handler by the command and its word count, and the
 * handler checks its words before it asks the broker to do anything. Malformed words give
 * kControlUsage with the help text, a well-formed command that cannot be carried out gives
 * kControlRefused, and the rest give kControlDone. Nothing parsed outlives the command, so the
 * lasting state is the broker's.
 */
#include "sim/broker/control.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "sim/broker/bank.h"
#include "sim/broker/records.h"
#include "sim/broker/sim_broker.h"

namespace simbroker {

namespace {

// The flavour column of the sessions command.
const char* FlavourName(uint8_t flavour) {
  // The position in the table is the flavour number, so entries must keep their order and new ones
  // go at the end. With eight names, 7 gives "tap-quote" and 8 gives "?".
  static const char* const kNames[] = {"ctp",   "kingstar-api", "b2c",          "xt",
                                       "zhida", "esunny-trade", "esunny-quote", "tap-quote"};
  return flavour < sizeof(kNames) / sizeof(kNames[0]) ? kNames[flavour] : "?";
}

// Printed as it stands, both for help and after each usage error. Nothing ties it to the dispatch
// in Run, so a command or option changed there has to be changed here by hand.
const char* kHelp =
    R"(Commands (ACCOUNT is an investor id, SEQ an order's BrokerOrderSeq, SESSION a SessionID
as the sessions command shows it):

Looking
  sessions                     every connection: SessionID, FrontID, kind, flavour (the
                               vendor API its library stands in for), library, account,
                               state and delay
  accounts                     every account with balance, available funds, orders and trades
  instruments [PRODUCT]        instruments with tick, multiplier, price limits and the touch
  funds ACCOUNT                the account's funds
  positions ACCOUNT            positions (one row per date bucket on SHFE/INE) and open lots
  orders ACCOUNT               orders in time order
  trades ACCOUNT               trades in time order
  banks ACCOUNT                registered bank accounts with balances, and the transfer serial
  statement ACCOUNT            the settlement statement of the trading day

Acting as another terminal on an account (RequestID 0, its own FrontID and SessionID)
  terminal ACCOUNT             the FrontID and SessionID the commands below act under
  insert ACCOUNT INSTRUMENT buy|sell open|close|closetoday|closeyesterday PRICE|any VOLUME
         [--ref ORDERREF] [--unit BUSINESSUNIT] [--user USERID] [--ioc]
         [--front FRONTID --session SESSIONID]
                               place an order; "any" is an any-price order (immediate or
                               cancel); --ioc makes a limit order immediate or cancel
  cancel ACCOUNT SEQ           cancel an order by its BrokerOrderSeq
  cancel ACCOUNT --sys ORDERSYSID [--exchange EXCHANGE]
  cancel ACCOUNT --ref ORDERREF [--front FRONTID --session SESSIONID]
                               cancel by OrderSysID, or by OrderRef of a terminal (default:
                               the account's other terminal)

The market
  fill SEQ PRICE [VOLUME]      fill a working order (VOLUME lots, default all that is left)
                               at PRICE, whatever the quote says
  quote INSTRUMENT [--last PRICE] [--bid PRICE:VOLUME[,PRICE:VOLUME...]]
        [--ask PRICE:VOLUME[,...]]
                               set the quote (up to five levels a side) and match resting
                               orders against it
  hold INSTRUMENT|all          stop an instrument's random walk
  release INSTRUMENT|all       let it walk again
  step                         move every walking instrument one step now
  replay start|stop            start the quote replay from its first row, or stop it

Faults
  refuse KIND ERROR [ACCOUNT]  refuse the next request of KIND (a request code: 600009 order
                               insert, 600012 cancel, 600005 login, 600014 settlement
                               confirm, 600028 settlement query, 600042/600043 transfers,
                               600044 bank balance, ...) with error number ERROR, from any
                               session or only from ACCOUNT's
  delay SESSION MS             hold back everything sent to a session by MS milliseconds
                               (0: no more delay)
  drop SESSION                 close a session's connection, as a network failure would
  drop-account ACCOUNT         close every connection of an account
  trade-first ACCOUNT|all on|off
                               send a fill's trade return before its order return (on) or
                               after it (off, the default)
)";

// Appends printf-style text.
void out(std::string* text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One call adds at most 1023 bytes: vsnprintf cuts longer text to the buffer, and its closing
// newline goes with the tail. Texts of unbounded length, such as the help and the settlement
// statement, are therefore appended with += instead.
void out(std::string* text, const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  *text += buffer;
}

// Strict parse: the whole text must be one decimal number, so "12x" and "" fail, while strtol's
// leading blanks and sign ("+5") pass. *value is written only on success.
bool to_int(const std::string& text, int* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // The end check catches trailing characters. The range check keeps the cast to int exact; where
  // long has 64 bits, strtol's clamped result for a huge number falls outside the range too.
  if (*end != '\0' || v < -2147483647L || v > 2147483647L) return false;
  *value = static_cast<int>(v);
  return true;
}

// Same contract as to_int, for whatever strtod reads, including forms like "1e3".
bool to_double(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // strtod accepts "inf" and "nan" and turns "1e999" into infinity; isfinite keeps all of these
  // from reaching the broker as a price.
  if (*end != '\0' || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// Positional words and "--name value" / "--flag" options of one command.
struct Args {
  // The words after the command that are not options, in typing order; the command word itself is
  // not among them.
  std::vector<std::string> positional;
  // Keyed by name without the dashes. A repeated option keeps its last value, and iteration runs
  // in name order, not typing order.
  std::map<std::string, std::string> options;
};

// Splits words[1..]; `flags` name the options that take no value. False when an option
// lacks its value.
bool split_args(const std::vector<std::string>& words, const std::vector<std::string>& flags,
                Args* args) {
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    // A lone "--" and a word with a single dash, such as "-5", stay positional, so negative
    // numbers reach the number checks of the handlers.
    if (w.size() > 2 && w.compare(0, 2, "--") == 0) {
      std::string name = w.substr(2);
      bool is_flag = false;
      for (const std::string& f : flags) is_flag = is_flag || f == name;
      if (is_flag) {
        // The value only marks the flag as present; callers test it with count().
        args->options[name] = std::string(1, '1');
      } else if (i + 1 < words.size()) {
        // The next word is taken whatever it looks like, so in "--ref --ioc" the value of ref is
        // "--ioc" and no ioc flag is set. Advancing i keeps the value from being read again as a
        // word of its own.
        args->options[name] = words[++i];
      } else {
        return false;
      }
    } else {
      args->positional.push_back(w);
    }
  }
  return true;
}

// Serves one command: args_ is filled by Run and never cleared, so a second Run on the same object
// would still see the first command's words and options.
class Runner {
 public:
  Runner(SimBroker* broker, std::string* output) : broker_(broker), out_(output) {}

  // Commands with a fixed number of words are matched together with that number here, so their
  // handlers may index the words freely. Handlers called without arguments check their own counts.
  ControlStatus Run(const std::vector<std::string>& words) {
    if (words.empty()) return Usage("no command");
    const std::string& command = words[0];
    // Comes before the option split, so help is printed even when the rest of the line could not
    // be parsed.
    if (command == "help" || command == "--help") {
      *out_ += ControlHelp();
      return kControlDone;
    }
    // Any option not listed here consumes the following word. A new option without a value must be
    // added, or it would swallow the next positional word.
    std::vector<std::string> flags = {"ioc"};
    if (!split_args(words, flags, &args_)) return Usage("an option lacks its value");
    const auto& p = args_.positional;
    if (command == "sessions" && p.empty()) return Sessions();
    if (command == "accounts" && p.empty()) return Accounts();
    if (command == "instruments" && p.size() <= 1 && args_.options.empty()) {
      return Instruments(p.empty() ? "" : p[0]);
    }
    // These handlers take no options; with one present the block is skipped and the command ends
    // in the usage error at the bottom.
    if (p.size() == 1 && args_.options.empty()) {
      if (command == "funds") return Funds(p[0]);
      if (command == "positions") return Positions(p[0]);
      if (command == "orders") return Orders(p[0]);
      if (command == "trades") return Trades(p[0]);
      if (command == "banks") return Banks(p[0]);
      if (command == "statement") return Statement(p[0]);
      if (command == "terminal") return Terminal(p[0]);
      if (command == "drop-account") return DropAccount(p[0]);
      if (command == "drop") return Drop(p[0]);
      if (command == "hold" || command == "release") return Hold(p[0], command == "hold");
      if (command == "replay") return Replay(p[0]);
    }
    if (command == "step" && p.empty()) {
      broker_->StepWalk();
      *out_ += "stepped\n";
      return kControlDone;
    }
    // From insert to refuse the word count varies or options matter, so each handler checks its
    // own shape and can give a more precise usage message.
    if (command == "insert") return Insert();
    if (command == "cancel") return Cancel();
    if (command == "fill") return Fill();
    if (command == "quote") return SetQuote();
    if (command == "refuse") return Refuse();
    if (command == "delay" && p.size() == 2) return Delay(p[0], p[1]);
    if (command == "trade-first" && p.size() == 2) return TradeFirst(p[0], p[1]);
    // Also reached by a known command with the wrong number of words, such as "funds" without an
    // account.
    return Usage("unknown command or wrong arguments: " + command);
  }

 private:
  ControlStatus Usage(const std::string& why) {
    *out_ += why + "\n\n" + ControlHelp();
    return kControlUsage;
  }
  // Takes the broker's nonzero error number; callers treat 0 as success and never come here with
  // it.
  ControlStatus Refused(int error) {
    out(out_, "refused: %d %s\n", error, ErrorText(error));
    return kControlRefused;
  }
  ControlStatus NoAccount(const std::string& id) {
    *out_ += "no account " + id + "\n";
    return kControlRefused;
  }
  // An account counts as existing when GetFunds returns a value. The listing handlers ask this
  // before they print a header, so an unknown id yields just the one-line message.
  bool Known(const std::string& id) const { return broker_->GetFunds(id).has_value(); }
  // An absent option and one given an empty value both come back empty; where the difference
  // matters, test args_.options.count().
  std::string Opt(const std::string& name) const {
    auto it = args_.options.find(name);
    return it == args_.options.end() ? std::string() : it->second;
  }

  ControlStatus Sessions() {
    out(out_, "%-8s %-6s %-8s %-13s %-28s %-10s %-10s %s\n", "session", "front", "kind", "flavour",
        "library", "account", "state", "delay_ms");
    for (const SessionInfo& s : broker_->Sessions()) {
      const char* kind = s.client_kind == kClientTrader
                             ? "trader"
                             : (s.client_kind == kClientMd ? "md" : "control");
      // The connected flag is tested first, so a closed session reads "closed" whatever its
      // logged_in flag still holds.
      const char* state = !s.connected ? "closed" : (s.logged_in ? "logged-in" : "connected");
      out(out_, "%-8d %-6d %-8s %-13s %-28s %-10s %-10s %d\n", s.session_id, s.front_id, kind,
          FlavourName(s.flavour), s.library_name.c_str(),
          s.investor_id.empty() ? "-" : s.investor_id.c_str(), state, s.delay_ms);
    }
    return kControlDone;
  }

  ControlStatus Accounts() {
    out(out_, "%-10s %16s %16s %8s %8s\n", "account", "balance", "available", "orders", "trades");
    for (const std::string& id : broker_->AccountIds()) {
      // f is dereferenced without a test below, which relies on GetFunds knowing each id that
      // AccountIds lists.
      auto f = broker_->GetFunds(id);
      out(out_, "%-10s %16.2f %16.2f %8zu %8zu\n", id.c_str(), f->balance, f->available,
          broker_->GetOrders(id).size(), broker_->GetTrades(id).size());
    }
    return kControlDone;
  }

  ControlStatus Instruments(const std::string& product) {
    out(out_, "%-10s %-6s %10s %6s %12s %12s %12s %12s\n", "instrument", "exch", "tick", "mult",
        "lower", "upper", "bid", "ask");
    for (const InstrumentSpec& s : broker_->config().instruments) {
      // The filter is an exact, case-sensitive match on the product code: "cu" selects cu2501,
      // "CU" does not. An empty product lists everything.
      if (!product.empty() && product != s.product) continue;
      // An instrument without a quote is still listed, with 0.000 in both the bid and ask columns.
      auto q = broker_->GetQuote(s.id);
      out(out_, "%-10s %-6s %10g %6d %12.3f %12.3f %12.3f %12.3f\n", s.id.c_str(),
          s.exchange.c_str(), s.tick, s.multiplier, s.lower_limit(), s.upper_limit(),
          q ? q->bid[0] : 0.0, q ? q->ask[0] : 0.0);
    }
    return kControlDone;
  }

  ControlStatus Funds(const std::string& id) {
    auto f = broker_->GetFunds(id);
    // The empty result already tells that the account is unknown, so no separate Known call is
    // needed.
    if (!f) return NoAccount(id);
    out(out_, "account %s\n", id.c_str());
    out(out_, "  pre_balance       %16.2f\n", f->pre_balance);
    out(out_, "  deposit           %16.2f\n", f->deposit);
    out(out_, "  withdraw          %16.2f\n", f->withdraw);
    out(out_, "  close_profit      %16.2f\n", f->close_profit);
    out(out_, "  position_profit   %16.2f\n", f->position_profit);
    out(out_, "  commission        %16.2f\n", f->commission);
    out(out_, "  balance           %16.2f\n", f->balance);
    out(out_, "  curr_margin       %16.2f\n", f->curr_margin);
    out(out_, "  frozen_margin     %16.2f\n", f->frozen_margin);
    out(out_, "  frozen_commission %16.2f\n", f->frozen_commission);
    out(out_, "  available         %16.2f\n", f->available);
    return kControlDone;
  }

  ControlStatus Positions(const std::string& id) {
    if (!Known(id)) return NoAccount(id);
    out(out_, "%-10s %-6s %-5s %-4s %8s %8s %8s %8s %14s %14s\n", "instrument", "exch", "dir",
        "date", "position", "today", "yd", "frozen", "margin", "profit");
    for (const PositionRow& r : broker_->GetPositions(id)) {
      // Rows code the direction as '2' for long, whereas the open lots further down use the order
      // codes, '0' for buy. The two tests must not be swapped. The frozen column adds up both
      // sides.
      out(out_, "%-10s %-6s %-5s %-4s %8d %8d %8d %8d %14.2f %14.2f\n", r.instrument.c_str(),
          r.exchange.c_str(), r.direction == '2' ? "long" : "short",
          r.position_date == '1' ? "today" : "yd", r.position, r.today_position, r.yd_position,
          r.long_frozen + r.short_frozen, r.use_margin, r.position_profit);
    }
    *out_ += "open lots:\n";
    out(out_, "%-10s %-4s %-9s %-12s %8s %12s\n", "instrument", "dir", "opened", "trade", "volume",
        "open_price");
    for (const PositionDetail& d : broker_->GetPositionDetails(id)) {
      out(out_, "%-10s %-4s %-9s %-12s %8d %12.3f\n", d.instrument.c_str(),
          d.direction == '0' ? "buy" : "sell", d.open_date.c_str(),
          d.trade_id.empty() ? "-" : d.trade_id.c_str(), d.volume, d.open_price);
    }
    return kControlDone;
  }

  ControlStatus Orders(const std::string& id) {
    if (!Known(id)) return NoAccount(id);
    out(out_, "%-6s %-5s %-7s %-8s %-10s %-4s %-3s %12s %5s %6s %-6s %-12s %-6s %s\n", "seq",
        "front", "session", "ref", "instrument", "dir", "off", "price", "vol", "traded", "status",
        "sysid", "unit", "request");
    // The seq column is the number that "cancel ACCOUNT SEQ" and "fill" expect; front, session and
    // ref together are what "cancel --ref" needs to name the same order.
    for (const Order& o : broker_->GetOrders(id)) {
      out(out_, "%-6d %-5d %-7d %-8s %-10s %-4s %-3c %12.3f %5d %6d %-6c %-12s %-6s %d\n",
          o.broker_order_seq, o.front_id, o.session_id, o.req.order_ref.c_str(),
          o.req.instrument_id.c_str(), o.req.direction == '0' ? "buy" : "sell", o.req.offset,
          o.req.limit_price, o.req.volume, o.volume_traded, o.status, o.order_sys_id.c_str(),
          o.req.business_unit.empty() ? "-" : o.req.business_unit.c_str(), o.req.request_id);
    }
    return kControlDone;
  }

  ControlStatus Trades(const std::string& id) {
    if (!Known(id)) return NoAccount(id);
    out(out_, "%-12s %-6s %-10s %-4s %-3s %12s %5s %-9s %-12s %14s\n", "trade", "seq", "instrument",
        "dir", "off", "price", "vol", "time", "sysid", "close_profit");
    // seq is the order's BrokerOrderSeq, so it joins a trade to its row in the orders table; an
    // order filled in parts shows the same seq on several trades.
    for (const Trade& t : broker_->GetTrades(id)) {
      out(out_, "%-12s %-6d %-10s %-4s %-3c %12.3f %5d %-9s %-12s %14.2f\n", t.trade_id.c_str(),
          t.broker_order_seq, t.instrument_id.c_str(), t.direction == '0' ? "buy" : "sell",
          t.offset, t.price, t.volume, t.trade_time.c_str(), t.order_sys_id.c_str(),
          t.close_profit);
    }
    return kControlDone;
  }

  ControlStatus Banks(const std::string& id) {
    if (!Known(id)) return NoAccount(id);
    out(out_, "%-5s %-14s %-24s %16s\n", "bank", "name", "account", "balance");
    // b.spec is the configured bank account and also carries the bank password, which is
    // deliberately not a column; keep it out when adding one.
    for (const BankState& b : broker_->GetBanks(id)) {
      out(out_, "%-5s %-14s %-24s %16.2f\n", b.spec.bank_id.c_str(), BankName(b.spec.bank_id),
          b.spec.account.c_str(), b.balance);
    }
    *out_ += "transfers:\n";
    out(out_, "%-7s %-8s %-7s %-5s %14s %-9s %s\n", "serial", "date", "code", "bank", "amount",
        "time", "result");
    for (const BankResult& t : broker_->GetTransfers(id)) {
      out(out_, "%-7d %-8s %-7s %-5s %14.2f %-9s %d %s\n", t.plate_serial, t.trade_date.c_str(),
          t.req.trade_code.c_str(), t.req.bank_id.c_str(), t.req.amount, t.trade_time.c_str(),
          t.error_id, ErrorText(t.error_id));
    }
    return kControlDone;
  }

  ControlStatus Statement(const std::string& id) {
    auto text = broker_->SettlementStatement(id);
    if (!text) return NoAccount(id);
    *out_ += *text;
    return kControlDone;
  }

  ControlStatus Terminal(const std::string& id) {
    TerminalId t = broker_->OtherTerminal(id);
    // Session 0 stands for "no such terminal", which here means an unknown account.
    if (t.session_id == 0) return NoAccount(id);
    out(out_, "front %d session %d\n", t.front_id, t.session_id);
    return kControlDone;
  }

  // --front and --session, both or neither; false (usage) otherwise.
  bool TerminalOption(TerminalId* t) {
    // With neither option, *t keeps the caller's defaults, which stand for the account's other
    // terminal.
    bool front = args_.options.count("front"), session = args_.options.count("session");
    if (!front && !session) return true;
    // Both must be present and numeric, and session 0 is rejected because it means no terminal. A
    // failure may leave *t half filled, so callers must give up on false.
    return front && session && to_int(Opt("front"), &t->front_id) &&
           to_int(Opt("session"), &t->session_id) && t->session_id != 0;
  }

  // Checks everything typed first, then the account, and only then places the order. For example,
  // "insert 000101 cu2501 buy open 75000 2 --ioc" has six positional words and becomes direction
  // '0', offset '0', price 75000, volume 2 and time condition '1'.
  ControlStatus Insert() {
    const auto& p = args_.positional;
    if (p.size() != 6) return Usage("insert takes 6 words after the command");
    TerminalOrder o;
    o.investor_id = p[0];
    o.instrument_id = p[1];
    if (p[2] == "buy") {
      o.direction = '0';
    } else if (p[2] == "sell") {
      o.direction = '1';
    } else {
      return Usage("direction must be buy or sell");
    }
    // CTP offset flags. The gap is real: '2' is CTP's forced close, which has no word here.
    static const std::map<std::string, char> kOffsets = {
        {"open", '0'}, {"close", '1'}, {"closetoday", '3'}, {"closeyesterday", '4'}};
    auto offset = kOffsets.find(p[3]);
    if (offset == kOffsets.end())
      return Usage("offset must be open, close, closetoday or closeyesterday");
    o.offset = offset->second;
    // An any-price order carries no price, so o.price keeps its default, and it is immediate or
    // cancel by itself; adding --ioc then changes nothing.
    if (p[4] == "any") {
      o.price_type = '1';
      o.time_condition = '1';
    } else if (!to_double(p[4], &o.price)) {
      return Usage("price must be a number or any");
    }
    if (!to_int(p[5], &o.volume) || o.volume <= 0) return Usage("volume must be a positive number");
    if (args_.options.count("ioc")) o.time_condition = '1';
    o.order_ref = Opt("ref");
    o.business_unit = Opt("unit");
    o.user_id = Opt("user");
    // split_args accepts any option name, so without this loop a misspelt one such as "--uint"
    // would be dropped silently and the order placed without it.
    for (const auto& [name, value] : args_.options) {
      if (name != "ref" && name != "unit" && name != "user" && name != "ioc" && name != "front" &&
          name != "session") {
        return Usage("unknown option --" + name);
      }
    }
    if (!TerminalOption(&o.terminal)) return Usage("--front and --session go together");
    if (!Known(o.investor_id)) return NoAccount(o.investor_id);
    Order placed;
    int error = broker_->InsertOrderAs(o, &placed);
    // placed is read only after this test, when the broker reported success.
    if (error) return Refused(error);
    // The quotes around sysid keep an empty one visible in the line.
    out(out_, "order %d placed: front %d session %d ref %s sysid '%s' status %c traded %d\n",
        placed.broker_order_seq, placed.front_id, placed.session_id, placed.req.order_ref.c_str(),
        placed.order_sys_id.c_str(), placed.status, placed.volume_traded);
    return kControlDone;
  }

  // Three exclusive ways to name the order: BrokerOrderSeq, OrderSysID or OrderRef. Just the
  // fields of the chosen way are set in c; the others keep their defaults.
  ControlStatus Cancel() {
    const auto& p = args_.positional;
    TerminalCancel c;
    if (p.empty()) return Usage("cancel needs an account");
    c.investor_id = p[0];
    // Requiring no options keeps a line that names the order twice, by SEQ and by --sys, from
    // being taken as a plain SEQ cancel.
    if (p.size() == 2 && args_.options.empty()) {
      if (!to_int(p[1], &c.broker_order_seq) || c.broker_order_seq <= 0) {
        return Usage("SEQ must be a BrokerOrderSeq");
      }
    } else if (p.size() == 1 && args_.options.count("sys")) {
      c.order_sys_id = Opt("sys");
      c.exchange_id = Opt("exchange");
      // Counts options to find strays: "--sys X --ref Y" has two options but an empty exchange, so
      // one is expected and the command is rejected. An --exchange with an empty value fails the
      // same way.
      if (args_.options.size() != (c.exchange_id.empty() ? 1u : 2u)) {
        return Usage("cancel --sys takes only --exchange besides");
      }
    } else if (p.size() == 1 && args_.options.count("ref")) {
      c.order_ref = Opt("ref");
      if (!TerminalOption(&c.terminal)) return Usage("--front and --session go together");
    } else {
      return Usage("cancel ACCOUNT SEQ, --sys ORDERSYSID or --ref ORDERREF");
    }
    if (!Known(c.investor_id)) return NoAccount(c.investor_id);
    int error = broker_->CancelOrderAs(c);
    if (error) return Refused(error);
    *out_ += "cancelled\n";
    return kControlDone;
  }

  ControlStatus Fill() {
    const auto& p = args_.positional;
    int seq = 0, volume = 0;
    double price = 0;
    // The size tests stand first so that p[0], p[1] and p[2] are read only when they exist. A
    // typed volume must be positive, which leaves 0 to mean that none was given and all that is
    // left is filled.
    if (p.size() < 2 || p.size() > 3 || !args_.options.empty() || !to_int(p[0], &seq) ||
        !to_double(p[1], &price) || (p.size() == 3 && (!to_int(p[2], &volume) || volume <= 0))) {
      return Usage("fill SEQ PRICE [VOLUME]");
    }
    int error = broker_->FillOrder(seq, price, volume);
    if (error) return Refused(error);
    out(out_, "order %d filled at %.3f\n", seq, price);
    return kControlDone;
  }

  // "PRICE:VOLUME[,PRICE:VOLUME...]" into up to five levels.
  static bool Levels(const std::string& text, double* prices, int* volumes) {
    // Cuts one item per comma and that item at its colon. "75000:5,74990:3" gives prices[0] =
    // 75000 and volumes[0] = 5, then at moves to 8 and the second item fills level 1. Levels not
    // named are left as they were.
    size_t at = 0;
    int level = 0;
    // The <= lets an empty text or a trailing comma run the loop once more on an empty item, which
    // has no colon and is rejected.
    while (at <= text.size()) {
      size_t comma = text.find(',', at);
      std::string item =
          text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      size_t colon = item.find(':');
      // The level test must come first: the parses after it write straight into prices[level] and
      // volumes[level], which would run past the arrays on a sixth item. A volume of 0 is allowed,
      // a price of 0 is not.
      if (level >= kLevels || colon == std::string::npos ||
          !to_double(item.substr(0, colon), &prices[level]) ||
          !to_int(item.substr(colon + 1), &volumes[level]) || prices[level] <= 0 ||
          volumes[level] < 0) {
        return false;
      }
      ++level;
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    return true;
  }

  ControlStatus SetQuote() {
    const auto& p = args_.positional;
    if (p.size() != 1 || args_.options.empty())
      return Usage("quote INSTRUMENT and at least one of --last, --bid, --ask");
    Quote q;
    // A bad option returns before the broker is called, so a command changes the quote with all
    // its options or not at all. Unknown names fall through to false.
    for (const auto& [name, value] : args_.options) {
      bool ok = name == "last"  ? to_double(value, &q.last) && q.last > 0
                : name == "bid" ? Levels(value, q.bid, q.bid_volume)
                : name == "ask" ? Levels(value, q.ask, q.ask_volume)
                                : false;
      if (!ok) return Usage("bad --" + name + " " + value);
    }
    if (!broker_->SetQuote(p[0], q)) {
      *out_ += "no instrument " + p[0] + "\n";
      return kControlRefused;
    }
    *out_ += "quote set\n";
    return kControlDone;
  }

  ControlStatus Hold(const std::string& instrument, bool hold) {
    // "all" is taken as a keyword before any lookup, so it can never name an instrument.
    if (instrument == "all") {
      broker_->HoldAllWalks(hold);
    } else if (!broker_->HoldWalk(instrument, hold)) {
      *out_ += "no instrument " + instrument + "\n";
      return kControlRefused;
    }
    *out_ += hold ? "held\n" : "released\n";
    return kControlDone;
  }

  ControlStatus Replay(const std::string& what) {
    if (what == "start") {
      if (!broker_->StartReplay()) {
        *out_ += "no replay file is configured\n";
        return kControlRefused;
      }
      *out_ += "replay started\n";
      return kControlDone;
    }
    if (what == "stop") {
      // No result is looked at, so "replay stopped" is also the answer when no replay was running.
      broker_->StopReplay();
      *out_ += "replay stopped\n";
      return kControlDone;
    }
    return Usage("replay start|stop");
  }

  ControlStatus Refuse() {
    const auto& p = args_.positional;
    int kind = 0, error = 0;
    // Error 0 is rejected because it means success and would refuse nothing.
    if (p.size() < 2 || p.size() > 3 || !args_.options.empty() || !to_int(p[0], &kind) ||
        !to_int(p[1], &error) || error == 0) {
      return Usage("refuse KIND ERROR [ACCOUNT]");
    }
    // The local int kind does not hide the namespace, as a name before :: is looked up among
    // namespaces and types only. The range test comes before the cast, so a negative number never
    // becomes a large code; the size test then drops codes inside the range that have no request
    // record.
    if (kind < static_cast<int>(kind::kFirstTraderRequest) ||
        kind > static_cast<int>(kind::kLastTraderRequest) ||
        RequestRecordSize(static_cast<uint32_t>(kind)) == 0) {
      return Usage("KIND must be a trader request code (600000-600045)");
    }
    // An empty account means that a request from any session is refused. A named one must exist,
    // so a typing error does not set up a refusal that could never match.
    std::string account = p.size() == 3 ? p[2] : "";
    if (!account.empty() && !Known(account)) return NoAccount(account);
    broker_->RefuseNext(static_cast<uint32_t>(kind), error, account);
    out(out_, "the next request %d%s%s is refused with %d\n", kind, account.empty() ? "" : " of ",
        account.c_str(), error);
    return kControlDone;
  }

  ControlStatus Delay(const std::string& session, const std::string& ms) {
    int id = 0, delay = 0;
    // 0 is valid and ends an earlier delay; a negative one is a usage error.
    if (!to_int(session, &id) || !to_int(ms, &delay) || delay < 0) return Usage("delay SESSION MS");
    if (!broker_->DelaySession(id, delay)) {
      out(out_, "no open session %d\n", id);
      return kControlRefused;
    }
    out(out_, "session %d delayed by %d ms\n", id, delay);
    return kControlDone;
  }

  ControlStatus Drop(const std::string& session) {
    int id = 0;
    if (!to_int(session, &id)) return Usage("drop SESSION");
    // The sessions command lists closed sessions too, so an id copied from there can still end in
    // this refusal.
    if (!broker_->DropSession(id)) {
      out(out_, "no open session %d\n", id);
      return kControlRefused;
    }
    out(out_, "session %d dropped\n", id);
    return kControlDone;
  }

  ControlStatus DropAccount(const std::string& id) {
    if (!Known(id)) return NoAccount(id);
    // Having no open connection is not a failure: the command then reports 0 and still returns
    // kControlDone.
    out(out_, "%d connections dropped\n", broker_->DropConnections(id));
    return kControlDone;
  }

  ControlStatus TradeFirst(const std::string& id, const std::string& state) {
    if (state != "on" && state != "off") return Usage("trade-first ACCOUNT|all on|off");
    // The broker takes an empty id for all accounts, so the word "all" is translated here, while
    // the answer below echoes what was typed.
    if (!broker_->SetTradeFirst(id == "all" ? "" : id, state == "on")) return NoAccount(id);
    out(out_, "trade returns %s order returns for %s\n", state == "on" ? "before" : "after",
        id.c_str());
    return kControlDone;
  }

  // Borrowed, like out_: the caller owns both, and they must outlive the Runner.
  SimBroker* broker_;
  std::string* out_;
  Args args_;
};

}  // namespace

// The string is built on the first call and never deleted, so the returned reference stays valid
// until the process ends, even while other static objects are being destroyed.
const std::string& ControlHelp() {
  static const std::string* help = new std::string(kHelp);
  return *help;
}

// A fresh Runner per call starts with empty arguments. The answer is appended to *output without
// clearing it, so a caller that reuses the string empties it first.
ControlStatus ExecuteControl(SimBroker* broker, const std::vector<std::string>& words,
                             std::string* output) {
  return Runner(broker, output).Run(words);
}

}  // namespace simbroker

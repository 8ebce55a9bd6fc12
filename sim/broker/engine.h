// The simulated broker's trading logic without sockets: accounts, quotes, orders and
// their matching, positions, funds and the private flow of each account.
//
// Not thread-safe: the owner (SimBroker) calls it under its one mutex. Texts are UTF-8
// here; the record layer converts them to GBK.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "sim/broker/config.h"

namespace simbroker {

constexpr int kLevels = 5;

struct Quote {
  double last = 0;
  double bid[kLevels] = {};
  int bid_volume[kLevels] = {};
  double ask[kLevels] = {};
  int ask_volume[kLevels] = {};
  double open = 0, high = 0, low = 0;
  int volume = 0;       // traded today
  double turnover = 0;  // traded today
  double open_interest = 0;
  std::string update_time;  // "HH:MM:SS"
  int update_millisec = 0;
};

// An order request as the trader sends it (the fields the broker looks at).
struct OrderRequest {
  std::string broker_id, investor_id, instrument_id, order_ref, user_id, business_unit;
  std::string exchange_id;  // may be empty: taken from the instrument
  char price_type = '2';    // '1' any price, '2' limit
  char direction = '0';     // '0' buy, '1' sell
  char offset = '0';        // '0' open, '1' close, '3' close today, '4' close yesterday
  char hedge = '1';
  char time_condition = '3';    // '1' immediate-or-cancel, '3' good for the day
  char volume_condition = '1';  // '1' any volume, '2' minimum volume, '3' all volume
  char contingent_condition = '1';
  char force_close_reason = '0';
  double limit_price = 0;
  int volume = 0;
  int min_volume = 0;
  int request_id = 0;
};

// A cancel request: by FrontID + SessionID + OrderRef or by ExchangeID + OrderSysID.
struct ActionRequest {
  std::string broker_id, investor_id, user_id, instrument_id;
  std::string order_ref, exchange_id, order_sys_id;
  int front_id = 0, session_id = 0;
  int order_action_ref = 0;
  int request_id = 0;
  char action_flag = '0';  // '0' delete
};

struct Order {
  OrderRequest req;  // as sent, with BrokerID, ExchangeID and OrderRef completed
  int front_id = 0, session_id = 0;
  int broker_order_seq = 0;
  std::string order_sys_id;    // right-aligned in 12 characters
  std::string order_local_id;  // right-aligned in 12 characters
  char submit_status = '0';
  char status = 'a';
  int volume_traded = 0;
  std::string status_msg;  // UTF-8
  std::string insert_date, insert_time, update_time, cancel_time;
  int sequence_no = 0;
  // Reserved for this order while it works.
  double frozen_margin = 0, frozen_commission = 0;
  int frozen_today = 0, frozen_yesterday = 0;  // close orders: volumes held back

  int volume_left() const { return req.volume - volume_traded; }
  bool working() const { return status == '1' || status == '3' || status == 'a'; }
};

struct Trade {
  std::string broker_id, investor_id, instrument_id, exchange_id, order_ref, user_id;
  std::string trade_id, order_sys_id, order_local_id;  // right-aligned
  char direction = '0', offset = '0', hedge = '1';
  double price = 0;
  int volume = 0;
  std::string trade_date, trade_time;
  int broker_order_seq = 0;
  int sequence_no = 0;
  // Closing trades: the profit by date (yesterday's lots against the previous
  // settlement, today's against their open price) and the lots' average open price.
  double close_profit = 0;
  double open_price = 0;
  double commission = 0;
};

// One open lot of a position: a yesterday position or today's opening trade, as the
// position details report it. Closes take the oldest lots of the bucket they close.
struct PositionDetail {
  std::string instrument, exchange, trade_id, open_date;
  char direction = '0';  // the opening trade's direction: '0' buy (long), '1' sell (short)
  bool today = false;
  int volume = 0;  // still open
  double open_price = 0;
  int close_volume = 0;
  double close_amount = 0, close_profit = 0;
};

// A bank-futures transfer or bank balance query as the futures side asks for it.
struct BankRequest {
  enum class Type { kBankToFuture, kFutureToBank, kQueryBalance } type = Type::kBankToFuture;
  std::string trade_code, bank_id, bank_branch_id, bank_account, account_id, user_id;
  std::string currency;
  std::string bank_password, password;  // checked only: cleared before anything is kept
  double amount = 0;
  int request_id = 0, session_id = 0, install_id = 0;
};

// The broker's record of a bank request: the transfer serial keeps the transfers.
struct BankResult {
  BankRequest req;            // passwords cleared
  std::string bank_account;   // the registered account the request was served from
  std::string customer_name;  // UTF-8
  int plate_serial = 0, future_serial = 0;
  std::string bank_serial;
  std::string trade_date, trade_time;
  double bank_balance = 0;    // the bank balance after it
  double withdraw_quota = 0;  // the futures account's withdrawable money after it
  int error_id = 0;           // 0: done
};

// A registered bank account and its current balance.
struct BankState {
  BankAccountSpec spec;
  double balance = 0;
};

// An order action as the flow reports a refused one.
struct ActionRecord {
  ActionRequest req;
  std::string action_date, action_time;
  std::string status_msg;
};

// One record of an account's private flow, kept as it was when it happened. Only the
// payload of its kind is stored, so a long day's flow stays small.
struct FlowRecord {
  enum class Kind { kOrder, kTrade, kErrOrderInsert, kErrOrderAction, kBank } kind = Kind::kOrder;
  // kOrder: the order; kErrOrderInsert: the refused order (its req); kTrade: the trade;
  // kErrOrderAction: the refused cancel; kBank: a transfer or balance return, or its
  // error return (error_id).
  std::variant<Order, Trade, ActionRecord, BankResult> data;
  int error_id = 0;

  const Order& order() const { return std::get<Order>(data); }
  const Trade& trade() const { return std::get<Trade>(data); }
  const ActionRecord& action() const { return std::get<ActionRecord>(data); }
  const BankResult& bank() const { return std::get<BankResult>(data); }
};

// One direction of one instrument of one account; both date buckets.
struct PositionState {
  std::string instrument;
  char direction = '2';  // '2' long, '3' short
  int today = 0, yesterday = 0;
  int yesterday_at_start = 0;                 // YdPosition: yesterday's volume when the day began
  double today_cost = 0, yesterday_cost = 0;  // basis price x volume x multiplier
  double today_open_cost = 0, yesterday_open_cost = 0;  // open price x volume x multiplier
  double today_margin = 0, yesterday_margin = 0;
  int frozen_today = 0, frozen_yesterday = 0;  // volumes held by working close orders
  int open_volume = 0, close_volume = 0;
  double open_amount = 0, close_amount = 0;
  double commission = 0;
  double close_profit = 0;
};

// A position row as the position query reports it (one per date bucket on SHFE/INE,
// one per direction elsewhere).
struct PositionRow {
  std::string instrument, exchange;
  char direction = '2';
  char position_date = '1';  // '1' today, '2' yesterday
  int position = 0, yd_position = 0, today_position = 0;
  int long_frozen = 0, short_frozen = 0;
  int open_volume = 0, close_volume = 0;
  double open_amount = 0, close_amount = 0;
  double position_cost = 0, open_cost = 0, use_margin = 0;
  double commission = 0, close_profit = 0, position_profit = 0;
  double pre_settlement = 0, settlement = 0;
};

struct Funds {
  double pre_balance = 0, deposit = 0, withdraw = 0;
  double curr_margin = 0, frozen_margin = 0, frozen_commission = 0;
  double commission = 0, close_profit = 0, position_profit = 0;
  double balance = 0, available = 0;
};

// What a currency other than CNY has earned and paid today.
struct CurrencyMoney {
  double commission = 0, close_profit = 0;
};

struct Account {
  AccountSpec spec;
  double deposit = 0, withdraw = 0;
  double commission = 0, close_profit = 0;                          // CNY
  std::map<std::string, CurrencyMoney> other_money;                 // by currency, never "CNY"
  std::map<std::pair<std::string, char>, PositionState> positions;  // (instrument, direction)
  std::vector<PositionDetail> details;                              // open lots, oldest first
  std::vector<int> orders;  // broker order seqs, in time order
  std::set<int> working;    // broker order seqs of the orders still working
  // Accepted orders by (FrontID, SessionID, OrderRef) and by trimmed OrderSysID.
  std::map<std::tuple<int, int, std::string>, int> by_ref;
  std::multimap<std::string, int> by_sys_id;
  std::vector<Trade> trades;
  std::deque<FlowRecord> flow;  // private flow: sequence = index + 1
  std::vector<BankState> banks;
  std::vector<BankResult> transfers;  // the transfer serial, refused ones included
  bool settlement_confirmed = false;
  std::string confirm_date, confirm_time;
  // The highest numeric OrderRef of the day (wider than an OrderRef may be, so that a
  // reference past the largest int is kept and the next automatic one refused).
  int64_t max_order_ref = 0;
  bool trade_first = false;  // a fill's trade return goes before its order return
};

// The numbering of a trading day: what must continue, not start again, after a restart.
struct DayCounters {
  int next_broker_order_seq = 1;
  int next_trade_id = 1;
  int next_local_id = 1;
  int next_plate_serial = 1;
  int next_session_id = 1;                     // kept by the owner (SimBroker)
  std::map<std::string, int> exchange_sys_id;  // last OrderSysID per exchange
};

class Engine {
 public:
  explicit Engine(const SimBrokerConfig& config);

  const std::string& trading_day() const { return trading_day_; }
  const SimBrokerConfig& config() const { return config_; }

  Account* FindAccount(const std::string& investor_id);
  const Account* FindAccount(const std::string& investor_id) const;
  const InstrumentSpec* FindInstrument(const std::string& id) const;
  const std::vector<InstrumentSpec>& instruments() const { return config_.instruments; }

  // Returns 0 or an err:: number. The auth code must match when the account has one.
  int Authenticate(const std::string& broker_id, const std::string& user_id,
                   const std::string& app_id, const std::string& auth_code);
  // Returns 0 or an err:: number; `authenticated`: the session passed Authenticate.
  int Login(const std::string& broker_id, const std::string& user_id, const std::string& password,
            bool authenticated);
  void ConfirmSettlement(Account* account, const std::string& date, const std::string& time);

  // Places an order for a logged-in session. Returns 0 when accepted (its returns are on
  // the account's flow), else an err:: number with an error return on the flow and
  // *error_msg set (UTF-8).
  int InsertOrder(Account* account, OrderRequest req, int front_id, int session_id,
                  std::string* error_msg);
  // Records the refusal of an order the caller rejected itself (error return on the flow).
  void RefuseOrder(Account* account, OrderRequest req, int error);
  // Cancels a working order. Same result rules as InsertOrder.
  int CancelOrder(Account* account, ActionRequest req, int front_id, int session_id,
                  std::string* error_msg);
  // Records the refusal of a cancel the caller rejected itself (error return on the flow).
  void RefuseAction(Account* account, ActionRequest req, int front_id, int session_id, int error);
  // Fills `volume` lots of a working order at `price`, whatever the quote says (the
  // quote's volume is not consumed). Returns 0, err::kOrderNotFound, err::kOrderFinished,
  // or err::kOrderFieldError for a volume above what is left or a price off the tick
  // grid or outside the price limits.
  int FillOrder(int broker_order_seq, double price, int volume);

  // Serves a transfer or bank balance query for the account. forced_error (non-zero)
  // refuses it with that error. Returns 0 or an err:: number; the result (also for a
  // refusal) is on the account's flow and, for transfers, in its transfer serial.
  // Passwords of the request are checked and never kept.
  int Bank(Account* account, BankRequest req, int forced_error, BankResult* result);

  // Quotes.
  const Quote* GetQuote(const std::string& instrument) const;
  // Replaces the quote (levels with price 0 or volume 0 are empty) and matches the
  // instrument's resting orders against it. False for an unknown instrument.
  bool SetQuote(const std::string& instrument, const Quote& quote);
  // Holds (true) or releases an instrument's random walk. False when unknown.
  bool HoldWalk(const std::string& instrument, bool hold);
  // Moves every walking instrument one step and matches resting orders.
  void StepWalk();
  // Instruments whose quote changed since the last call (for the depth pushes).
  std::vector<std::string> TakeChangedQuotes();

  const Order* FindOrder(int broker_order_seq) const;
  std::vector<PositionRow> Positions(const Account& account) const;
  // The funds of one currency: its opening funds, and the margin, fees, frozen money and
  // profit of its instruments. Deposits and withdrawals are CNY's.
  Funds GetFunds(const Account& account, const std::string& currency = "CNY") const;
  // The currencies an account holds funds in: CNY first, then the configured ones.
  std::vector<std::string> Currencies(const Account& account) const;
  // Withdrawable money: the available funds, never below 0.
  double WithdrawQuota(const Account& account) const;
  // The price positions are valued at: the last price, else the previous settlement.
  double MarkPrice(const InstrumentSpec& spec) const;
  std::vector<std::string> AccountIds() const;

  // The day's numbering (next_session_id is left 0: the owner's).
  DayCounters counters() const;
  void set_counters(const DayCounters& counters);
  // Puts a stored order of the day back with its account's indexes; for restoring a day.
  // False when its account is unknown or its BrokerOrderSeq is taken.
  bool RestoreOrder(const Order& order);
  // The accounts whose state changed since the last call (flow records, confirmations).
  std::vector<std::string> TakeChangedAccounts();

  // Set by the owner: time of day "HH:MM:SS" used in returns (tests may fix it).
  void set_clock(std::string (*now_hms)()) { now_hms_ = now_hms; }
  // Returns true when the order time is inside the trading hours (or hours are off).
  bool InTradingHours(const InstrumentSpec& spec) const;

 private:
  struct Book {
    Quote quote;
    bool held = false;
    double mid = 0;  // the walk's centre price
  };

  Order* FindWorking(const Account& account, const ActionRequest& req, std::string* why);
  int CheckClose(Account* account, const InstrumentSpec& spec, Order* order, std::string* why);
  void Refuse(Account* account, const OrderRequest& req, int error, const std::string& why);
  // The error return of a refused cancel, on the account's flow.
  void Refuse(Account* account, const ActionRequest& req, int error);
  void Emit(Account* account, const Order& order);
  // Appends to the account's private flow and marks the account changed.
  void Append(Account* account, FlowRecord record);
  void MatchOrder(Account* account, Order* order, bool immediate_only);
  // Takes `volume` lots off the oldest open lots of one bucket; returns their open
  // amount (price x lots) and adds their profit by date at `price`.
  double CloseLots(Account* account, const InstrumentSpec& spec, char position_direction,
                   bool today, int volume, double price);
  void MatchInstrument(const std::string& instrument);
  void Fill(Account* account, Order* order, double price, int volume);
  // The position side of a fill: `trade` opens (offset '0') or closes `trade->volume` lots.
  // close_yesterday/close_today: how a close takes the buckets.
  void BookTrade(Account* account, const InstrumentSpec& spec, Trade* trade, int close_yesterday,
                 int close_today);
  void AddMoney(Account* account, const InstrumentSpec& spec, double fee, double profit);
  void Finish(Account* account, Order* order, char status, const std::string& msg);
  void ReleaseFrozen(Account* account, Order* order, int volume);
  PositionState& Position(Account* account, const std::string& instrument, char direction);
  double Commission(const InstrumentSpec& spec, char offset, bool today, double price,
                    int volume) const;
  void BuildLevels(const InstrumentSpec& spec, Book* book);
  std::string Now() const;

  SimBrokerConfig config_;
  std::string trading_day_;
  std::map<std::string, Account> accounts_;
  std::map<std::string, size_t> instrument_index_;
  std::map<std::string, Book> books_;
  std::map<int, Order> orders_;                 // by BrokerOrderSeq
  std::map<std::string, int> exchange_sys_id_;  // last OrderSysID per exchange
  std::set<std::string> changed_;
  std::set<std::string> changed_accounts_;
  int next_broker_order_seq_ = 1;
  int next_trade_id_ = 1;
  int next_local_id_ = 1;
  int next_plate_serial_ = 1;
  std::mt19937 rng_;
  std::string (*now_hms_)() = nullptr;
};

// The number an OrderRef holds (leading blanks allowed); 0 when it holds anything but
// digits.
int64_t OrderRefNumber(const std::string& order_ref);
// "%12d": the exchanges' right-aligned numbering of OrderSysID, TradeID and OrderLocalID.
std::string RightAligned(int number);
// Compares a password or secret with its setting; the time does not depend on where
// they differ.
bool SameSecret(const std::string& given, const std::string& expected);

}  // namespace simbroker

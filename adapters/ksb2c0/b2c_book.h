// The Kingstar B2C adapter's library-wide tables: the order table (order number ->
// B2COrder) with the origin of every order this adapter placed, the instrument table
// (exchange letter and volume multiple), each account's trading codes and positions, the
// trades the trade query saw, the keys of the trades pushed, and the last quote of every
// instrument. Order answers, queries and pushed records fill them; they live as long as
// the library (stop_tradeapi keeps them).
//
// One leaf mutex guards every table: it is held only while a table is read or changed,
// never while a record is posted, queued or sent. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "adapters/ksb2c0/b2c_order.h"
#include "adapters/ksb2c0/b2c_trade.h"
#include "api/ctp/ctp_fields.h"

struct OrderOrigin {
  int order_number = 0;
  int request_id = 0;
  std::string order_ref;
};

// An order this adapter sent whose answer it has not posted yet, kept by its account and
// OrderRef (the 6021 text carries the OrderRef, a push returns it; an insert that timed
// out never learns the order number).
struct PendingOrder {
  std::string account;
  std::string order_ref;
  uint32_t rid = 0;                   // the request's record id
  CThostFtdcInputOrderField input{};  // the request as sent
  std::string instrument;
  char direction = 0;  // B2C letters, as sent
  char offset = 0;
  int volume = 0;
  double price = 0;
  // 0 while the insert waits for its answer; after a time-out, when the order query may
  // decide (clock_now_ms).
  uint64_t due_ms = 0;
  bool ambiguous = false;  // the order query found more than one candidate
};

// True when an order of the back end is the pending one as sent: same instrument, side,
// offset and volume, and the same price (to the 3 decimals sent; any price for a market
// order).
bool order_answers(const PendingOrder& pending, const B2COrder& order);

struct TradingCode {
  std::string client_id;
  std::string broker_id;
};

struct Closeable {
  int total = 0;
  int today = 0;
};

// What the order path needs of an instrument.
struct B2cInstrument {
  char exchange = '-';  // B2C letter
  int multiple = 1;     // volume multiple
};

class B2cBook {
 public:
  // ---- orders ----
  void StoreOrder(const B2COrder& order);
  bool FindOrder(int order_number, B2COrder* out) const;
  // Runs change on a copy of the stored entry of order_number (known true), or on an
  // empty entry (known false), under the book's lock, and stores the entry as change left
  // it unless change returns false. Returns that entry. change must not call the book.
  B2COrder UpdateOrder(int order_number,
                       const std::function<bool(B2COrder& entry, bool known)>& change);
  void StoreOrigin(const OrderOrigin& origin);
  // True when the order is tied to a request of this adapter; out (when not null) gets it.
  bool FindOrigin(int order_number, OrderOrigin* out) const;

  // ---- orders sent and not answered yet, by account and OrderRef ----
  void AddPending(const PendingOrder& order);
  // Removes and returns the pending order: whoever takes it posts its answer, once.
  bool TakePending(const std::string& account, const std::string& order_ref, PendingOrder* out);
  // Takes the pending order only when accepts(it) is true (under the book's lock:
  // accepts must not call the book).
  bool TakePendingIf(const std::string& account, const std::string& order_ref,
                     const std::function<bool(const PendingOrder&)>& accepts, PendingOrder* out);
  // Sets when the order query may decide a timed-out order.
  void SetPendingDue(const std::string& account, const std::string& order_ref, uint64_t due_ms);
  void MarkPendingAmbiguous(const std::string& account, const std::string& order_ref);
  // The account's timed-out orders whose time has come (not ambiguous).
  std::vector<PendingOrder> DuePending(const std::string& account, uint64_t now_ms) const;
  // True when any account has a timed-out order whose time has come.
  bool AnyPendingDue(uint64_t now_ms) const;
  // The earliest time (clock_now_ms) at which a timed-out order (not ambiguous) may be
  // decided; 0 when none waits.
  uint64_t NextPendingDue() const;

  // ---- instruments ----
  void SetInstrumentExchange(const std::string& instrument, char exchange);
  // Replaces the whole table at once (a complete instrument answer), so an order sent
  // meanwhile never sees it empty; merge: add to it instead (an answer cut short).
  void ReplaceInstruments(const std::map<std::string, B2cInstrument>& table, bool merge);
  // The exchange letter, or '-' for an unknown instrument.
  char ExchangeOf(const std::string& instrument) const;
  // The volume multiple, 1 for an unknown instrument.
  int MultipleOf(const std::string& instrument) const;

  // ---- trading codes of an account, by exchange letter ----
  void SetTradingCode(const std::string& account, char exchange, const TradingCode& code);
  // Replaces the account's whole list (a complete trading-code answer).
  void ReplaceTradingCodes(const std::string& account, const std::map<char, TradingCode>& codes);
  // The account's code on that exchange; empty texts when there is none.
  TradingCode TradingCodeOf(const std::string& account, char exchange) const;

  // ---- positions of an account, keyed "account-instrument--direction-hedge" with the
  // system's position direction ('2' long, '3' short) and hedge flag ('1', '3') ----
  void SetPosition(const std::string& account, const std::string& instrument, char direction,
                   char hedge, int position, int today);
  // Applies a complete position answer of an account: entries it holds replace theirs; an
  // entry it no longer holds is returned once with zero quantities and dropped. Returns
  // what to post, in key order. Other accounts' entries stay.
  std::vector<CThostFtdcInvestorPositionField> ApplyPositions(
      const std::string& account, const std::vector<CThostFtdcInvestorPositionField>& answer);
  // The stored positions of an account in key order.
  std::vector<CThostFtdcInvestorPositionField> PositionsOf(const std::string& account) const;

  // What an account may close of an instrument: its position less the working orders of
  // that account and instrument on the closing side (close-today orders also off today's
  // part).
  Closeable CloseableVolume(const std::string& account, const std::string& instrument,
                            char position_direction, char hedge) const;

  // ---- trades ----
  // Stores a trade the trade query returned; false when the same trade is stored with the
  // same values (nothing to post).
  bool StoreQueriedTrade(const B2CTrade& trade);
  // Notes a pushed trade's key; false when it was pushed before.
  bool NotePushedTrade(const B2CTrade& trade);

  // ---- quotes: the last depth record built from an instrument's quote pushes ----
  CThostFtdcDepthMarketDataField QuoteOf(const std::string& instrument) const;
  void StoreQuote(const CThostFtdcDepthMarketDataField& quote);
  std::vector<std::string> QuotedInstruments() const;

  // Empties every table (tests).
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::map<int, B2COrder> orders_;
  std::map<int, OrderOrigin> origins_;
  std::map<std::pair<std::string, std::string>, PendingOrder> pending_;
  std::map<std::string, B2cInstrument> instruments_;
  std::map<std::string, std::map<char, TradingCode>> trading_codes_;
  std::map<std::string, CThostFtdcInvestorPositionField> positions_;
  std::map<std::string, B2CTrade> trades_;
  std::set<std::string> pushed_trades_;
  std::map<std::string, CThostFtdcDepthMarketDataField> quotes_;
};

// The position key of a record: "%s-%s-%c-%c-%c" of InvestorID, InstrumentID,
// PositionDate (none here), PosiDirection and HedgeFlag, e.g. 8001-cu1105--2-1.
std::string position_key(const CThostFtdcInvestorPositionField& position);

// The library's one book.
B2cBook& b2c_book();

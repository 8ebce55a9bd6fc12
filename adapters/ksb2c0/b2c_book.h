// The Kingstar B2C adapter's library-wide tables: the order table (order number ->
// B2COrder) with the origin of every order this adapter placed, and what the order path
// reads of the query answers: the instrument's exchange letter, each account's trading
// codes and each account's positions. Order answers, queries and pushed records fill
// them; they live as long as the library (stop_tradeapi keeps them).
//
// One leaf mutex guards every table: it is held only while a table is read or changed,
// never while a record is posted, queued or sent. Any thread.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "adapters/ksb2c0/b2c_order.h"

struct OrderOrigin {
  int order_number = 0;
  int request_id = 0;
  std::string order_ref;
};

struct TradingCode {
  std::string client_id;
  std::string broker_id;
};

struct Closeable {
  int total = 0;
  int today = 0;
};

class B2cBook {
 public:
  // ---- orders ----
  void StoreOrder(const B2COrder& order);
  bool FindOrder(int order_number, B2COrder* out) const;
  void StoreOrigin(const OrderOrigin& origin);
  bool FindOrigin(int order_number, OrderOrigin* out) const;

  // ---- instruments: the back end's exchange letter of an instrument ----
  void SetInstrumentExchange(const std::string& instrument, char exchange);
  // The exchange letter, or '-' for an unknown instrument.
  char ExchangeOf(const std::string& instrument) const;

  // ---- trading codes of an account, by exchange letter ----
  void SetTradingCode(const std::string& account, char exchange, const TradingCode& code);
  // The account's code on that exchange; empty texts when there is none.
  TradingCode TradingCodeOf(const std::string& account, char exchange) const;

  // ---- positions: Position and TodayPosition of an account's instrument, by the
  // position direction ('2' long, '3' short) and hedge flag of the system ----
  void SetPosition(const std::string& account, const std::string& instrument, char direction,
                   char hedge, int position, int today);

  // What an account may close of an instrument: its position less the working orders of
  // that account and instrument on the closing side (close-today orders also off today's
  // part).
  Closeable CloseableVolume(const std::string& account, const std::string& instrument,
                            char position_direction, char hedge) const;

  // Empties every table (tests).
  void Clear();

 private:
  using PositionKey = std::tuple<std::string, std::string, char, char>;
  mutable std::mutex mutex_;
  std::map<int, B2COrder> orders_;
  std::map<int, OrderOrigin> origins_;
  std::map<std::string, char> exchanges_;
  std::map<std::pair<std::string, char>, TradingCode> trading_codes_;
  std::map<PositionKey, Closeable> positions_;
};

// The library's one book.
B2cBook& b2c_book();

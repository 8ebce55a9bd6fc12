// The byte encoding of the trading day's state in the day store (day_store.h): orders,
// trades, flow records, positions, open lots and bank balances.
//
// Numbers are little-endian, texts are a 32-bit length and their bytes. A decoder never
// reads past its input: a short or malformed blob decodes as false, so a damaged store is
// refused instead of being half-read.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/broker/engine.h"

namespace simbroker {

// What of an account's state is not a list the store appends to: money, confirmation,
// order references, positions, open lots and bank balances.
struct AccountDayState {
  double deposit = 0, withdraw = 0, commission = 0, close_profit = 0;
  bool settlement_confirmed = false;
  std::string confirm_date, confirm_time;
  int64_t max_order_ref = 0;
  std::vector<PositionState> positions;
  std::vector<PositionDetail> details;
  std::vector<double> bank_balances;  // in the order of the account's banks
  // Fees and profit of currencies other than CNY. Stored after the bank balances; a
  // record written before currencies existed ends before it and reads as none.
  std::map<std::string, CurrencyMoney> other_money;
};

AccountDayState TakeDayState(const Account& account);
// False when the state does not fit the account (another number of banks).
bool PutDayState(const AccountDayState& state, Account* account);

std::string EncodeDayState(const AccountDayState& state);
bool DecodeDayState(const std::string& bytes, AccountDayState* out);
std::string EncodeOrder(const Order& order);
bool DecodeOrder(const std::string& bytes, Order* out);
std::string EncodeTrade(const Trade& trade);
bool DecodeTrade(const std::string& bytes, Trade* out);
std::string EncodeBankResult(const BankResult& result);
bool DecodeBankResult(const std::string& bytes, BankResult* out);
std::string EncodeFlowRecord(const FlowRecord& record);
bool DecodeFlowRecord(const std::string& bytes, FlowRecord* out);
std::string EncodeCounters(const DayCounters& counters);
bool DecodeCounters(const std::string& bytes, DayCounters* out);

// One row the day store writes: which table, its key and its record. Rows go to the
// store's journal first (one frame per commit) and into the tables later.
struct StoreRow {
  enum Table : uint8_t { kDay, kAccount, kFlow, kOrder, kTrade, kTransfer };
  Table table = kDay;
  std::string investor;           // kDay: empty
  int64_t n = 0;                  // kFlow/kTrade/kTransfer: the number; kOrder: BrokerOrderSeq;
                                  // kDay: the next SessionID
  std::string record;             // the encoded record (counters, account state, ...)
  int64_t counts[3] = {0, 0, 0};  // kAccount: flow, trades, transfers
};
std::string EncodeRows(const std::vector<StoreRow>& rows);
bool DecodeRows(const std::string& bytes, std::vector<StoreRow>* out);

}  // namespace simbroker

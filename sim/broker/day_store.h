// DayStore: the trading day's state of the simulated broker in an SQLite file, so that a
// restart (a crash or kill -9 included) continues the day instead of starting it again.
//
// Commits are cheap enough for every pass of the broker's loop: each is one frame appended
// to a journal beside the file (one write, in the page cache before anything of the pass
// is sent, so a killed process loses nothing it told a client), and the journal is taken
// into the SQLite tables in one transaction a little later (ApplyIfDue) and at Close; a
// restart takes what the journal still holds into the tables first.
//
// It keeps, per trading day: the numbering (BrokerOrderSeq, TradeID, OrderSysID per
// exchange, transfer serials, SessionIDs), and per account its money, positions, open
// lots, bank balances, orders, trades, transfer serial and private flow. Lists only grow
// within a day, so a commit appends what is new and rewrites only the changed orders and
// the small state of the accounts that changed.
//
// Not thread-safe: the owner (SimBroker) calls it under its mutex. The file is opened
// exclusively: a second broker on the same file is refused.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/broker/day_codec.h"
#include "sim/broker/engine.h"

struct sqlite3;
struct sqlite3_stmt;

namespace simbroker {

class DayStore {
 public:
  DayStore() = default;
  ~DayStore();
  DayStore(const DayStore&) = delete;
  DayStore& operator=(const DayStore&) = delete;

  // Opens (creating when missing) the store at path, checks it and loads the engine's
  // trading day into *engine and *next_session_id. False with a reason in *error when the
  // file cannot be opened, is in use by another broker, or is damaged: the broker must
  // not start then, and the file is left as it is.
  bool Open(const std::string& path, Engine* engine, int* next_session_id, std::string* error);
  bool is_open() const { return db_ != nullptr; }
  // Writes what changed since the last commit to the journal. False (and *error) when it
  // could not; what failed is tried again by the next commit.
  bool Commit(Engine* engine, int next_session_id, std::string* error);
  // Takes the journal into the tables when enough waits or it waited long enough.
  bool ApplyIfDue(std::string* error);
  // Takes the journal into the tables now.
  bool ApplyNow(std::string* error) { return Apply(error); }
  // When the journal falls due (clock_now_ms), UINT64_MAX when it is empty.
  uint64_t next_apply_ms() const;
  // Takes the journal into the tables, then closes.
  void Close();

 private:
  struct Kept {  // what the file holds of an account
    size_t flow = 0, trades = 0, transfers = 0;
  };
  bool Exec(const char* sql, std::string* error);
  bool Prepare(std::string* error);
  bool Load(Engine* engine, int* next_session_id, std::string* error);
  void CollectAccount(Engine* engine, const Account& account, std::vector<StoreRow>* rows);
  bool ApplyRows(const std::vector<StoreRow>& rows, std::string* error);
  bool Apply(std::string* error);
  bool ReplayJournal(std::string* error);

  sqlite3* db_ = nullptr;
  std::string day_;
  std::map<std::string, Kept> kept_;
  std::set<std::string> pending_;  // changed accounts not yet written
  int kept_session_id_ = 0;
  DayCounters kept_counters_;
  std::string journal_path_;
  int journal_fd_ = -1;
  size_t journal_bytes_ = 0;
  bool journal_broken_ = false;
  std::vector<StoreRow> unapplied_;  // in the journal, not yet in the tables
  uint64_t first_unapplied_ms_ = 0;
  sqlite3_stmt* put_day_ = nullptr;
  sqlite3_stmt* put_account_ = nullptr;
  sqlite3_stmt* put_flow_ = nullptr;
  sqlite3_stmt* put_order_ = nullptr;
  sqlite3_stmt* put_trade_ = nullptr;
  sqlite3_stmt* put_transfer_ = nullptr;
};

}  // namespace simbroker

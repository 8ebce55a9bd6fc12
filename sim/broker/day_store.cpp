#include "sim/broker/day_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "common/log.h"
#include "sim/broker/day_codec.h"

namespace simbroker {

namespace {

// The layout of the file; a file of a later layout is refused, never rewritten.
constexpr int kLayoutVersion = 1;

constexpr const char* kSchema = R"sql(
CREATE TABLE days(day TEXT PRIMARY KEY, counters BLOB NOT NULL, next_session_id INTEGER NOT NULL);
CREATE TABLE accounts(day TEXT NOT NULL, investor TEXT NOT NULL, state BLOB NOT NULL,
  flow_count INTEGER NOT NULL, trade_count INTEGER NOT NULL, transfer_count INTEGER NOT NULL,
  PRIMARY KEY(day, investor));
CREATE TABLE flow(day TEXT NOT NULL, investor TEXT NOT NULL, seq INTEGER NOT NULL,
  record BLOB NOT NULL, PRIMARY KEY(day, investor, seq));
CREATE TABLE orders(day TEXT NOT NULL, seq INTEGER NOT NULL, investor TEXT NOT NULL,
  record BLOB NOT NULL, PRIMARY KEY(day, seq));
CREATE TABLE trades(day TEXT NOT NULL, investor TEXT NOT NULL, n INTEGER NOT NULL,
  record BLOB NOT NULL, PRIMARY KEY(day, investor, n));
CREATE TABLE transfers(day TEXT NOT NULL, investor TEXT NOT NULL, n INTEGER NOT NULL,
  record BLOB NOT NULL, PRIMARY KEY(day, investor, n));
PRAGMA user_version = 1;
)sql";

// A prepared statement for one use; finalized when it goes out of scope.
class Query {
 public:
  Query(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Query() { sqlite3_finalize(stmt_); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  bool ok() const { return rc_ == SQLITE_OK; }
  sqlite3_stmt* get() { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

std::string column_text(sqlite3_stmt* s, int i) {
  const unsigned char* p = sqlite3_column_text(s, i);
  return p ? std::string(reinterpret_cast<const char*>(p),
                         static_cast<size_t>(sqlite3_column_bytes(s, i)))
           : std::string();
}

std::string column_blob(sqlite3_stmt* s, int i) {
  const void* p = sqlite3_column_blob(s, i);
  return p ? std::string(static_cast<const char*>(p),
                         static_cast<size_t>(sqlite3_column_bytes(s, i)))
           : std::string();
}

void bind_text(sqlite3_stmt* s, int i, const std::string& text) {
  sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void bind_blob(sqlite3_stmt* s, int i, const std::string& bytes) {
  sqlite3_bind_blob(s, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

bool same_numbering(const DayCounters& a, const DayCounters& b) {
  return a.next_broker_order_seq == b.next_broker_order_seq && a.next_trade_id == b.next_trade_id &&
         a.next_local_id == b.next_local_id && a.next_plate_serial == b.next_plate_serial &&
         a.exchange_sys_id == b.exchange_sys_id;
}

}  // namespace

DayStore::~DayStore() { Close(); }

void DayStore::Close() {
  for (sqlite3_stmt** s :
       {&put_day_, &put_account_, &put_flow_, &put_order_, &put_trade_, &put_transfer_}) {
    sqlite3_finalize(*s);
    *s = nullptr;
  }
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

bool DayStore::Exec(const char* sql, std::string* error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  *error = message ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  return false;
}

bool DayStore::Open(const std::string& path, Engine* engine, int* next_session_id,
                    std::string* error) {
  Close();
  day_ = engine->trading_day();
  kept_.clear();
  pending_.clear();
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    *error = "cannot open " + path + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
    Close();
    return false;
  }
  auto fail = [&](const std::string& what) {
    *error = path + ": " + what;
    Close();
    return false;
  };
  std::string why;
  // One broker per file: the lock is taken by the first transaction and kept. Nothing is
  // written before the file has been checked, so a file that is not ours stays as it is.
  if (!Exec("PRAGMA locking_mode=EXCLUSIVE", &why)) return fail("cannot be opened (" + why + ")");
  if (!Exec("BEGIN IMMEDIATE", &why)) {
    if (sqlite3_errcode(db_) == SQLITE_BUSY || sqlite3_errcode(db_) == SQLITE_LOCKED) {
      return fail("in use by another broker");
    }
    return fail("not a store of the broker, or damaged (" + why + ")");
  }
  {
    Query check(db_, "PRAGMA quick_check");
    if (!check.ok()) return fail(std::string("damaged (") + sqlite3_errmsg(db_) + ")");
    int rc = sqlite3_step(check.get());
    std::string verdict = rc == SQLITE_ROW ? column_text(check.get(), 0) : sqlite3_errmsg(db_);
    if (verdict != "ok") return fail("damaged (" + verdict + ")");
  }
  int version = 0;
  {
    Query v(db_, "PRAGMA user_version");
    if (!v.ok() || sqlite3_step(v.get()) != SQLITE_ROW) return fail("damaged (no layout version)");
    version = sqlite3_column_int(v.get(), 0);
  }
  if (version == 0) {
    Query any(db_, "SELECT count(*) FROM sqlite_master");
    if (!any.ok() || sqlite3_step(any.get()) != SQLITE_ROW) return fail("damaged (no tables)");
    if (sqlite3_column_int(any.get(), 0) != 0) return fail("a database of something else");
    if (!Exec(kSchema, &why)) return fail("cannot create the tables (" + why + ")");
  } else if (version != kLayoutVersion) {
    return fail("layout " + std::to_string(version) + " of a later broker");
  }
  if (!Exec("COMMIT", &why)) return fail("cannot write (" + why + ")");
  // WAL with normal synchronisation: a commit is in the file when the broker dies (kill -9
  // included); only a power loss can cost the last commits.
  if (!Exec("PRAGMA journal_mode=WAL", &why) || !Exec("PRAGMA synchronous=NORMAL", &why)) {
    return fail("cannot write (" + why + ")");
  }
  if (!Prepare(&why)) return fail("damaged (" + why + ")");
  if (!Load(engine, next_session_id, &why)) return fail("damaged (" + why + ")");
  return true;
}

bool DayStore::Prepare(std::string* error) {
  struct {
    sqlite3_stmt** stmt;
    const char* sql;
  } statements[] = {
      {&put_day_, "INSERT OR REPLACE INTO days VALUES(?1, ?2, ?3)"},
      {&put_account_, "INSERT OR REPLACE INTO accounts VALUES(?1, ?2, ?3, ?4, ?5, ?6)"},
      {&put_flow_, "INSERT INTO flow VALUES(?1, ?2, ?3, ?4)"},
      {&put_order_, "INSERT OR REPLACE INTO orders VALUES(?1, ?2, ?3, ?4)"},
      {&put_trade_, "INSERT INTO trades VALUES(?1, ?2, ?3, ?4)"},
      {&put_transfer_, "INSERT INTO transfers VALUES(?1, ?2, ?3, ?4)"},
  };
  for (auto& s : statements) {
    if (sqlite3_prepare_v3(db_, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.stmt, nullptr) !=
        SQLITE_OK) {
      *error = sqlite3_errmsg(db_);
      return false;
    }
  }
  return true;
}

bool DayStore::Load(Engine* engine, int* next_session_id, std::string* error) {
  kept_counters_ = engine->counters();
  kept_session_id_ = 0;
  Query day(db_, "SELECT counters, next_session_id FROM days WHERE day = ?1");
  if (!day.ok()) return *error = sqlite3_errmsg(db_), false;
  bind_text(day.get(), 1, day_);
  if (sqlite3_step(day.get()) != SQLITE_ROW) {
    print_log("simbroker: the store has no trading day %s yet: the day starts", day_.c_str());
    return true;
  }
  DayCounters counters;
  if (!DecodeCounters(column_blob(day.get(), 0), &counters)) {
    *error = "the day's numbering does not decode";
    return false;
  }
  int session_id = static_cast<int>(sqlite3_column_int64(day.get(), 1));

  // Accounts first: rows of accounts the configuration no longer has stay in the file.
  std::map<std::string, Kept> expected;
  {
    Query q(db_,
            "SELECT investor, state, flow_count, trade_count, transfer_count FROM accounts "
            "WHERE day = ?1");
    bind_text(q.get(), 1, day_);
    int rc;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
      std::string investor = column_text(q.get(), 0);
      Account* account = engine->FindAccount(investor);
      if (!account) {
        print_log("simbroker: the store's account %s is not configured: left as it is",
                  investor.c_str());
        continue;
      }
      AccountDayState state;
      if (!DecodeDayState(column_blob(q.get(), 1), &state) || !PutDayState(state, account)) {
        *error = "the state of account " + investor + " does not decode";
        return false;
      }
      Kept& k = expected[investor];
      k.flow = static_cast<size_t>(sqlite3_column_int64(q.get(), 2));
      k.trades = static_cast<size_t>(sqlite3_column_int64(q.get(), 3));
      k.transfers = static_cast<size_t>(sqlite3_column_int64(q.get(), 4));
    }
    if (rc != SQLITE_DONE) return *error = sqlite3_errmsg(db_), false;
  }

  int max_seq = 0, max_session = 0;
  {
    Query q(db_, "SELECT seq, investor, record FROM orders WHERE day = ?1 ORDER BY seq");
    bind_text(q.get(), 1, day_);
    int rc;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
      std::string investor = column_text(q.get(), 1);
      if (!expected.count(investor)) continue;
      Order order;
      int seq = sqlite3_column_int(q.get(), 0);
      if (!DecodeOrder(column_blob(q.get(), 2), &order) || order.broker_order_seq != seq ||
          order.req.investor_id != investor || !engine->RestoreOrder(order)) {
        *error = "order " + std::to_string(seq) + " does not decode";
        return false;
      }
      max_seq = std::max(max_seq, seq);
      max_session = std::max(max_session, order.session_id);
    }
    if (rc != SQLITE_DONE) return *error = sqlite3_errmsg(db_), false;
  }

  // The lists of each account, in their order, without gaps.
  struct ListTable {
    const char* sql;
    const char* what;
    std::function<bool(const std::string&, Account*)> add;
    size_t (*count)(const Account&);
  };
  const ListTable tables[] = {
      {"SELECT investor, seq, record FROM flow WHERE day = ?1 ORDER BY investor, seq",
       "private flow record",
       [](const std::string& b, Account* a) {
         FlowRecord r;
         if (!DecodeFlowRecord(b, &r)) return false;
         a->flow.push_back(std::move(r));
         return true;
       },
       [](const Account& a) { return a.flow.size(); }},
      {"SELECT investor, n, record FROM trades WHERE day = ?1 ORDER BY investor, n", "trade",
       [](const std::string& b, Account* a) {
         Trade t;
         if (!DecodeTrade(b, &t)) return false;
         a->trades.push_back(std::move(t));
         return true;
       },
       [](const Account& a) { return a.trades.size(); }},
      {"SELECT investor, n, record FROM transfers WHERE day = ?1 ORDER BY investor, n", "transfer",
       [](const std::string& b, Account* a) {
         BankResult t;
         if (!DecodeBankResult(b, &t)) return false;
         a->transfers.push_back(std::move(t));
         return true;
       },
       [](const Account& a) { return a.transfers.size(); }},
  };
  for (const ListTable& t : tables) {
    Query q(db_, t.sql);
    bind_text(q.get(), 1, day_);
    int rc;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
      std::string investor = column_text(q.get(), 0);
      if (!expected.count(investor)) continue;
      Account* account = engine->FindAccount(investor);
      int64_t n = sqlite3_column_int64(q.get(), 1);
      if (n != static_cast<int64_t>(t.count(*account)) + 1 ||
          !t.add(column_blob(q.get(), 2), account)) {
        *error = std::string(t.what) + " " + std::to_string(n) + " of account " + investor +
                 " is missing or does not decode";
        return false;
      }
    }
    if (rc != SQLITE_DONE) return *error = sqlite3_errmsg(db_), false;
  }
  for (const auto& [investor, k] : expected) {
    const Account* a = engine->FindAccount(investor);
    if (a->flow.size() != k.flow || a->trades.size() != k.trades ||
        a->transfers.size() != k.transfers) {
      *error = "the lists of account " + investor + " are incomplete";
      return false;
    }
  }
  if (counters.next_broker_order_seq <= max_seq) {
    *error = "the order numbering is behind its orders";
    return false;
  }
  engine->set_counters(counters);
  engine->TakeChangedAccounts();  // what was loaded is in the file already
  kept_ = expected;
  kept_counters_ = counters;
  kept_session_id_ = std::max(session_id, max_session + 1);
  *next_session_id = std::max(*next_session_id, kept_session_id_);
  size_t orders = 0, flow = 0;
  for (const auto& [investor, k] : expected) flow += k.flow;
  orders = static_cast<size_t>(max_seq);
  print_log(
      "simbroker: trading day %s continues from the store: %zu accounts, %zu orders, "
      "%zu flow records",
      day_.c_str(), expected.size(), orders, flow);
  return true;
}

bool DayStore::CommitAccount(Engine* engine, const Account& account, std::string* error) {
  const std::string& investor = account.spec.investor_id;
  Kept& k = kept_[investor];
  auto step = [&](sqlite3_stmt* s) {
    bool ok = sqlite3_step(s) == SQLITE_DONE;
    if (!ok) *error = sqlite3_errmsg(db_);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return ok;
  };
  std::set<int> orders;
  for (size_t i = k.flow; i < account.flow.size(); ++i) {
    const FlowRecord& r = account.flow[i];
    if (r.kind == FlowRecord::Kind::kOrder) orders.insert(r.order().broker_order_seq);
    if (r.kind == FlowRecord::Kind::kTrade) orders.insert(r.trade().broker_order_seq);
    bind_text(put_flow_, 1, day_);
    bind_text(put_flow_, 2, investor);
    sqlite3_bind_int64(put_flow_, 3, static_cast<int64_t>(i + 1));
    bind_blob(put_flow_, 4, EncodeFlowRecord(r));
    if (!step(put_flow_)) return false;
  }
  for (int seq : orders) {
    const Order* o = engine->FindOrder(seq);
    if (!o) continue;
    bind_text(put_order_, 1, day_);
    sqlite3_bind_int64(put_order_, 2, seq);
    bind_text(put_order_, 3, investor);
    bind_blob(put_order_, 4, EncodeOrder(*o));
    if (!step(put_order_)) return false;
  }
  for (size_t i = k.trades; i < account.trades.size(); ++i) {
    bind_text(put_trade_, 1, day_);
    bind_text(put_trade_, 2, investor);
    sqlite3_bind_int64(put_trade_, 3, static_cast<int64_t>(i + 1));
    bind_blob(put_trade_, 4, EncodeTrade(account.trades[i]));
    if (!step(put_trade_)) return false;
  }
  for (size_t i = k.transfers; i < account.transfers.size(); ++i) {
    bind_text(put_transfer_, 1, day_);
    bind_text(put_transfer_, 2, investor);
    sqlite3_bind_int64(put_transfer_, 3, static_cast<int64_t>(i + 1));
    bind_blob(put_transfer_, 4, EncodeBankResult(account.transfers[i]));
    if (!step(put_transfer_)) return false;
  }
  bind_text(put_account_, 1, day_);
  bind_text(put_account_, 2, investor);
  bind_blob(put_account_, 3, EncodeDayState(TakeDayState(account)));
  sqlite3_bind_int64(put_account_, 4, static_cast<int64_t>(account.flow.size()));
  sqlite3_bind_int64(put_account_, 5, static_cast<int64_t>(account.trades.size()));
  sqlite3_bind_int64(put_account_, 6, static_cast<int64_t>(account.transfers.size()));
  return step(put_account_);
}

bool DayStore::Commit(Engine* engine, int next_session_id, std::string* error) {
  if (!db_) return true;
  for (const std::string& id : engine->TakeChangedAccounts()) pending_.insert(id);
  DayCounters counters = engine->counters();
  counters.next_session_id = next_session_id;
  if (pending_.empty() && same_numbering(counters, kept_counters_)) return true;

  std::map<std::string, Kept> before = kept_;
  auto fail = [&]() {
    kept_ = before;
    std::string ignored;
    Exec("ROLLBACK", &ignored);
    return false;
  };
  if (!Exec("BEGIN", error)) return false;
  for (const std::string& id : pending_) {
    const Account* account = engine->FindAccount(id);
    if (!account) continue;
    if (!CommitAccount(engine, *account, error)) return fail();
    kept_[id] = {account->flow.size(), account->trades.size(), account->transfers.size()};
  }
  bind_text(put_day_, 1, day_);
  bind_blob(put_day_, 2, EncodeCounters(counters));
  sqlite3_bind_int64(put_day_, 3, next_session_id);
  bool ok = sqlite3_step(put_day_) == SQLITE_DONE;
  if (!ok) *error = sqlite3_errmsg(db_);
  sqlite3_reset(put_day_);
  if (!ok || !Exec("COMMIT", error)) return fail();
  pending_.clear();
  kept_counters_ = counters;
  kept_session_id_ = next_session_id;
  return true;
}

}  // namespace simbroker

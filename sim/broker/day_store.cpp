/*
 * Keeps the broker's trading day in an SQLite file, with an append-only journal beside it that
 * takes each commit first. Commit gathers what changed since the last commit, writes it to the
 * journal as one frame and queues the same rows in memory; Apply later puts the queue into the
 * tables in one transaction and empties the journal. Open runs the other way: it checks the file,
 * replays a leftover journal into the tables and then loads the day into the engine. The counts in
 * kept_ link the two directions, since they tell how much of each account's lists is already
 * stored.
 */
#include "sim/broker/day_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "common/clock.h"
#include "common/log.h"
#include "sim/broker/day_codec.h"

namespace simbroker {

namespace {

// The layout of the file; a file of a later layout is refused, never rewritten.
constexpr int kLayoutVersion = 1;

// Runs inside the transaction Open has begun, so the tables and the version number appear together
// or not at all. The primary keys matter beyond lookup: the INSERT OR REPLACE statements rely on
// them to overwrite a row that is written twice. Orders are keyed without the investor, so an
// order's number must be unique across the accounts of a day.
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
  // A failed prepare leaves stmt_ null. Finalizing null does nothing, and stepping it returns an
  // error code, so a loop that ends on anything but SQLITE_DONE also catches a statement that was
  // never prepared.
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

// The text is fetched before its length, because the fetch may convert the value and so change the
// byte count. SQL NULL reads as an empty string.
std::string column_text(sqlite3_stmt* s, int i) {
  const unsigned char* p = sqlite3_column_text(s, i);
  return p ? std::string(reinterpret_cast<const char*>(p),
                         static_cast<size_t>(sqlite3_column_bytes(s, i)))
           : std::string();
}

// SQLite returns a null pointer for a zero-length blob as well as for NULL; both become an empty
// string, and it is left to the decoder to refuse it.
std::string column_blob(sqlite3_stmt* s, int i) {
  const void* p = sqlite3_column_blob(s, i);
  return p ? std::string(static_cast<const char*>(p),
                         static_cast<size_t>(sqlite3_column_bytes(s, i)))
           : std::string();
}

// SQLITE_TRANSIENT makes SQLite take its own copy, so the string may change or die before the
// statement is stepped. Parameter numbers start at 1, while the column numbers of the readers
// above start at 0.
void bind_text(sqlite3_stmt* s, int i, const std::string& text) {
  sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// An empty string still has a non-null data pointer, so it is bound as a zero-length blob and not
// as NULL, which the NOT NULL columns would reject.
void bind_blob(sqlite3_stmt* s, int i, const std::string& bytes) {
  sqlite3_bind_blob(s, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

// The journal's frames: "SBJ1", uint32 payload length, uint64 checksum, payload.
constexpr char kJournalMagic[4] = {'S', 'B', 'J', '1'};
// 4 bytes of magic, 4 of length and 8 of checksum: the payload starts at byte 16 of its frame.
constexpr size_t kFrameHead = 16;
// The journal is taken into the tables once this much is in it, or this long after its
// first frame, outside the passes that send.
constexpr size_t kApplyBytes = 1u << 20;
constexpr uint64_t kApplyAfterMs = 200;

// FNV-1a, 64 bits: enough to tell a damaged frame from a whole one.
uint64_t checksum(const std::string& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Goes on after a short write and after an interrupting signal. On false, errno tells the reason
// and a first part of the bytes may already be in the file, which the caller has to undo.
bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Leaves next_session_id out: a new session number alone does not make Commit write a frame. It is
// stored along with the next change of an account or of the numbers compared here.
bool same_numbering(const DayCounters& a, const DayCounters& b) {
  return a.next_broker_order_seq == b.next_broker_order_seq && a.next_trade_id == b.next_trade_id &&
         a.next_local_id == b.next_local_id && a.next_plate_serial == b.next_plate_serial &&
         a.exchange_sys_id == b.exchange_sys_id;
}

}  // namespace

DayStore::~DayStore() { Close(); }

// Can be called repeatedly, and Open calls it both first and on failure. Apply comes first because
// it needs the connection, the prepared statements and the journal's descriptor. If it fails,
// logging is enough: the journal has not been emptied, so the next Open takes the rows from there.
void DayStore::Close() {
  if (db_ && !journal_broken_) {
    std::string error;
    if (!Apply(&error)) print_log("simbroker: the day's store: %s", error.c_str());
  }
  if (journal_fd_ >= 0) close(journal_fd_);
  journal_fd_ = -1;
  unapplied_.clear();
  for (sqlite3_stmt** s :
       {&put_day_, &put_account_, &put_flow_, &put_order_, &put_trade_, &put_transfer_}) {
    sqlite3_finalize(*s);
    *s = nullptr;
  }
  // close_v2: statements still open in a caller's scope release the connection later.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// Sets the error text on failure and leaves it alone on success. The message belongs to SQLite and
// must be released with sqlite3_free, after it has been copied.
bool DayStore::Exec(const char* sql, std::string* error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  *error = message ? message : sqlite3_errmsg(db_);
  sqlite3_free(message);
  return false;
}

// Expects an engine with its trading day set and its accounts configured but their lists still
// empty, since Load appends to them and counts from 1. On false the store is closed again, but the
// engine may already hold part of the day and should not be used to continue it.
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
  // Callers may build the text from sqlite3_errmsg(db_): the argument is complete before Close
  // sets db_ to null.
  auto fail = [&](const std::string& what) {
    *error = path + ": " + what;
    Close();
    return false;
  };
  std::string why;
  // One broker per file: the lock is taken by the first transaction and kept. Nothing is
  // written before the file has been checked, so a file that is not ours stays as it is.
  if (!Exec("PRAGMA locking_mode=EXCLUSIVE", &why)) return fail("cannot be opened (" + why + ")");
  // IMMEDIATE takes the write lock now and not at the first write, so a second broker is turned
  // away before it reads or creates anything.
  if (!Exec("BEGIN IMMEDIATE", &why)) {
    if (sqlite3_errcode(db_) == SQLITE_BUSY || sqlite3_errcode(db_) == SQLITE_LOCKED) {
      return fail("in use by another broker");
    }
    return fail("not a store of the broker, or damaged (" + why + ")");
  }
  {
    // A single row "ok" means no damage; otherwise the first row describes the problem. One step
    // leaves the statement active, so the braces matter: they finalize it before the switch to WAL
    // below, which SQLite refuses while another statement is running.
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
  // A fresh file has version 0, but so does another program's database that never set one. An
  // empty sqlite_master tells them apart, and the schema then sets version 1, so this branch is
  // not taken again.
  if (version == 0) {
    Query any(db_, "SELECT count(*) FROM sqlite_master");
    if (!any.ok() || sqlite3_step(any.get()) != SQLITE_ROW) return fail("damaged (no tables)");
    if (sqlite3_column_int(any.get(), 0) != 0) return fail("a database of something else");
    if (!Exec(kSchema, &why)) return fail("cannot create the tables (" + why + ")");
  } else if (version != kLayoutVersion) {
    return fail("layout " + std::to_string(version) + " of a later broker");
  }
  // The transaction has to end here, because SQLite cannot change to WAL inside one.
  if (!Exec("COMMIT", &why)) return fail("cannot write (" + why + ")");
  // WAL with normal synchronisation: a commit is in the file when the broker dies (kill -9
  // included); only a power loss can cost the last commits.
  if (!Exec("PRAGMA journal_mode=WAL", &why) || !Exec("PRAGMA synchronous=NORMAL", &why)) {
    return fail("cannot write (" + why + ")");
  }
  if (!Prepare(&why)) return fail("damaged (" + why + ")");
  // Commits go to the journal beside the file first (one write each, in the pass that
  // makes them) and into the tables later; what a killed broker left there goes in now.
  journal_path_ = path + ".journal";
  // With O_APPEND each frame lands at the current end, also after the file has been cut to zero.
  // ReplayJournal reads with explicit offsets and so does not depend on the file position.
  journal_fd_ = open(journal_path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (journal_fd_ < 0) return fail("cannot open its journal: " + std::string(std::strerror(errno)));
  // Must come after Prepare, whose statements it uses, and before Load, which reads the tables
  // alone and would otherwise miss the last commits.
  if (!ReplayJournal(&why)) return fail(why);
  if (!Load(engine, next_session_id, &why)) return fail("damaged (" + why + ")");
  return true;
}

// The statements name no columns, so the parameters must follow the column order of kSchema.
// REPLACE lets a newer state of an order or account overwrite the older one and lets a journal be
// replayed twice. After a failure halfway, Close finalizes those already prepared.
bool DayStore::Prepare(std::string* error) {
  struct {
    sqlite3_stmt** stmt;
    const char* sql;
  } statements[] = {
      {&put_day_, "INSERT OR REPLACE INTO days VALUES(?1, ?2, ?3)"},
      {&put_account_, "INSERT OR REPLACE INTO accounts VALUES(?1, ?2, ?3, ?4, ?5, ?6)"},
      {&put_flow_, "INSERT OR REPLACE INTO flow VALUES(?1, ?2, ?3, ?4)"},
      {&put_order_, "INSERT OR REPLACE INTO orders VALUES(?1, ?2, ?3, ?4)"},
      {&put_trade_, "INSERT OR REPLACE INTO trades VALUES(?1, ?2, ?3, ?4)"},
      {&put_transfer_, "INSERT OR REPLACE INTO transfers VALUES(?1, ?2, ?3, ?4)"},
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

// Restores the accounts' states, then the orders, then the lists, and compares the totals before
// it sets the engine's counters. A day that is not in the store is no error: kept_ stays empty, so
// the first commit of an account writes its lists from the start.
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
      // PutDayState also refuses a state with another number of banks, so an account whose banks
      // were changed in the configuration during the day stops the load.
      if (!DecodeDayState(column_blob(q.get(), 1), &state) || !PutDayState(state, account)) {
        *error = "the state of account " + investor + " does not decode";
        return false;
      }
      // From here on, expected decides which investors are loaded: rows of others are skipped in
      // the queries below.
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
      // The key columns repeat what is inside the record, so a row filed under the wrong number or
      // investor is refused even though its blob decodes.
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
      // The next row must carry the number after those already loaded. With two trades in the
      // list, row 3 is accepted; row 4 means that 3 is missing.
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
    // The check per row cannot see a missing end. If the account row says 5 trades and rows 1 to 4
    // exist, each of them passes above and the difference shows up here.
    if (a->flow.size() != k.flow || a->trades.size() != k.trades ||
        a->transfers.size() != k.transfers) {
      *error = "the lists of account " + investor + " are incomplete";
      return false;
    }
  }
  // The next number must lie above the highest one in use. With order 7 loaded, 8 is the lowest
  // accepted value; 7 would let a new order replace the stored one.
  if (counters.next_broker_order_seq <= max_seq) {
    *error = "the order numbering is behind its orders";
    return false;
  }
  engine->set_counters(counters);
  engine->TakeChangedAccounts();  // what was loaded is in the file already
  kept_ = expected;
  kept_counters_ = counters;
  // Takes the higher of the stored number and the one after the highest session seen in an order:
  // stored 10 and an order of session 12 give 13. The caller's value is raised to this if it is
  // lower, but not reduced.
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

// Turns what is new in an account into rows. It relies on the lists only growing: entries below
// the kept counts are not looked at again. An account without an entry gets one with zero counts,
// so its full lists are taken.
void DayStore::CollectAccount(Engine* engine, const Account& account, std::vector<StoreRow>* rows) {
  const std::string& investor = account.spec.investor_id;
  const Kept& k = kept_[investor];
  auto row = [&](StoreRow::Table table, int64_t n, std::string record) {
    StoreRow r;
    r.table = table;
    r.investor = investor;
    r.n = n;
    r.record = std::move(record);
    rows->push_back(std::move(r));
  };
  // An order is stored when a new flow record mentions it, so a change to an order that leaves no
  // flow record is not picked up here. The set writes an order once, in its present state, however
  // many records name it.
  std::set<int> orders;
  for (size_t i = k.flow; i < account.flow.size(); ++i) {
    const FlowRecord& r = account.flow[i];
    if (r.kind == FlowRecord::Kind::kOrder) orders.insert(r.order().broker_order_seq);
    if (r.kind == FlowRecord::Kind::kTrade) orders.insert(r.trade().broker_order_seq);
    // Stored numbers start at 1, as Load expects: with 3 records kept and 5 in the list, indexes 3
    // and 4 become rows 4 and 5.
    row(StoreRow::kFlow, static_cast<int64_t>(i + 1), EncodeFlowRecord(r));
  }
  for (int seq : orders) {
    if (const Order* o = engine->FindOrder(seq)) row(StoreRow::kOrder, seq, EncodeOrder(*o));
  }
  for (size_t i = k.trades; i < account.trades.size(); ++i) {
    row(StoreRow::kTrade, static_cast<int64_t>(i + 1), EncodeTrade(account.trades[i]));
  }
  for (size_t i = k.transfers; i < account.transfers.size(); ++i) {
    row(StoreRow::kTransfer, static_cast<int64_t>(i + 1), EncodeBankResult(account.transfers[i]));
  }
  row(StoreRow::kAccount, 0, EncodeDayState(TakeDayState(account)));
  // Fills in the row just added, so no other row may be pushed in between. Load compares these
  // counts with the lists it has read.
  rows->back().counts[0] = static_cast<int64_t>(account.flow.size());
  rows->back().counts[1] = static_cast<int64_t>(account.trades.size());
  rows->back().counts[2] = static_cast<int64_t>(account.transfers.size());
}

bool DayStore::Commit(Engine* engine, int next_session_id, std::string* error) {
  if (!db_) return true;
  // Taking the changed accounts clears them in the engine, so they are remembered in pending_
  // until a write succeeds. After a failed commit, the next one collects them again.
  for (const std::string& id : engine->TakeChangedAccounts()) pending_.insert(id);
  DayCounters counters = engine->counters();
  counters.next_session_id = next_session_id;
  if (pending_.empty() && same_numbering(counters, kept_counters_)) return true;

  std::vector<StoreRow> rows;
  for (const std::string& id : pending_) {
    if (const Account* account = engine->FindAccount(id)) CollectAccount(engine, *account, &rows);
  }
  StoreRow day;
  day.table = StoreRow::kDay;
  day.n = next_session_id;
  day.record = EncodeCounters(counters);
  rows.push_back(std::move(day));

  // One frame: magic, payload length, checksum, payload. A single write, so a broker
  // killed in the middle leaves at most a short last frame, which was never sent.
  std::string payload = EncodeRows(rows);
  // Offsets 0, 4, 8 and 16 hold magic, length, checksum and payload; ReplayJournal must read the
  // same ones. A payload of 100 bytes makes a frame of 116.
  std::string frame(kFrameHead, '\0');
  uint32_t length = static_cast<uint32_t>(payload.size());
  uint64_t sum = checksum(payload);
  std::memcpy(frame.data(), kJournalMagic, 4);
  std::memcpy(frame.data() + 4, &length, 4);
  std::memcpy(frame.data() + 8, &sum, 8);
  frame += payload;
  if (!write_all(journal_fd_, frame)) {
    *error = journal_path_ + ": " + std::strerror(errno);
    // A part of the frame may be in the file: cut it off so the next frame follows a
    // whole one.
    if (ftruncate(journal_fd_, static_cast<off_t>(journal_bytes_)) != 0) journal_broken_ = true;
    return false;
  }
  // Counts whole frames only, which makes it the length to cut back to after a failed write: 300
  // good bytes and 40 of a broken frame go back to 300.
  journal_bytes_ += frame.size();
  // Set for the first waiting commit only, so a steady stream of commits cannot keep pushing the
  // apply time back.
  if (unapplied_.empty()) first_unapplied_ms_ = clock_now_ms();
  for (StoreRow& r : rows) unapplied_.push_back(std::move(r));
  // The kept counts move on only after the frame is written. Moving them earlier would make a
  // retry after a failed write skip the records that were lost.
  for (const std::string& id : pending_) {
    if (const Account* a = engine->FindAccount(id)) {
      kept_[id] = {a->flow.size(), a->trades.size(), a->transfers.size()};
    }
  }
  pending_.clear();
  kept_counters_ = counters;
  kept_session_id_ = next_session_id;
  return true;
}

// The caller opens and ends the transaction. Rows must come in the order they were committed,
// because a later row for the same order or account replaces the earlier one.
bool DayStore::ApplyRows(const std::vector<StoreRow>& rows, std::string* error) {
  auto step = [&](sqlite3_stmt* s) {
    // The error text is read before the reset. The reset makes the shared statement ready for its
    // next row, and clearing the bindings frees the copies it holds.
    bool ok = sqlite3_step(s) == SQLITE_DONE;
    if (!ok) *error = sqlite3_errmsg(db_);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return ok;
  };
  for (const StoreRow& r : rows) {
    sqlite3_stmt* s = nullptr;
    switch (r.table) {
      case StoreRow::kDay:
        s = put_day_;
        bind_text(s, 1, day_);
        bind_blob(s, 2, r.record);
        sqlite3_bind_int64(s, 3, r.n);
        break;
      case StoreRow::kAccount:
        s = put_account_;
        bind_text(s, 1, day_);
        bind_text(s, 2, r.investor);
        bind_blob(s, 3, r.record);
        for (int i = 0; i < 3; ++i) sqlite3_bind_int64(s, 4 + i, r.counts[i]);
        break;
      case StoreRow::kOrder:
        s = put_order_;
        bind_text(s, 1, day_);
        sqlite3_bind_int64(s, 2, r.n);
        bind_text(s, 3, r.investor);
        bind_blob(s, 4, r.record);
        break;
      case StoreRow::kFlow:
      case StoreRow::kTrade:
      case StoreRow::kTransfer:
        // These three tables have the same column layout, so one set of bindings serves them.
        s = r.table == StoreRow::kFlow ? put_flow_
                                       : (r.table == StoreRow::kTrade ? put_trade_ : put_transfer_);
        bind_text(s, 1, day_);
        bind_text(s, 2, r.investor);
        sqlite3_bind_int64(s, 3, r.n);
        bind_blob(s, 4, r.record);
        break;
    }
    if (!step(s)) return false;
  }
  return true;
}

// If the transaction fails, the rows stay both in the queue and in the journal, so a later call
// can try again. The journal is cut only after COMMIT; the other way round, a kill in between
// would lose commits.
bool DayStore::Apply(std::string* error) {
  if (!db_ || unapplied_.empty()) return true;
  if (!Exec("BEGIN", error)) return false;
  if (!ApplyRows(unapplied_, error) || !Exec("COMMIT", error)) {
    // The rollback gets its own string so that it does not overwrite the error that caused it.
    std::string ignored;
    Exec("ROLLBACK", &ignored);
    return false;
  }
  unapplied_.clear();
  // The tables hold everything now; a broker killed before this truncation replays the
  // journal into them again, which writes the same rows.
  if (ftruncate(journal_fd_, 0) == 0) {
    journal_bytes_ = 0;
  } else {
    *error = journal_path_ + ": " + std::strerror(errno);
    // The rows are in the tables by now although the result is false. journal_bytes_ keeps its
    // value, since the old frames are still in the file and new ones go behind them.
    return false;
  }
  return true;
}

bool DayStore::ApplyIfDue(std::string* error) {
  if (unapplied_.empty()) return true;
  // Either limit is enough. A first commit at 1000 ms is due at 1200 ms, or sooner once the
  // journal reaches 1048576 bytes.
  if (journal_bytes_ < kApplyBytes && clock_now_ms() < first_unapplied_ms_ + kApplyAfterMs) {
    return true;
  }
  return Apply(error);
}

// The time by which a caller should call ApplyIfDue; UINT64_MAX when nothing is waiting. It
// follows the time limit alone, so the size limit may make the work due earlier.
uint64_t DayStore::next_apply_ms() const {
  return unapplied_.empty() ? UINT64_MAX : first_unapplied_ms_ + kApplyAfterMs;
}

// Reads and checks the whole journal before the first row goes into the tables, then applies the
// rows in one transaction. A journal found damaged is left as it is and Open fails.
bool DayStore::ReplayJournal(std::string* error) {
  std::string bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = pread(journal_fd_, buffer, sizeof(buffer), static_cast<off_t>(bytes.size()))) > 0) {
    bytes.append(buffer, static_cast<size_t>(n));
  }
  if (n < 0) {
    *error = journal_path_ + ": " + std::strerror(errno);
    return false;
  }
  size_t at = 0, frames = 0;
  std::vector<StoreRow> rows;
  while (bytes.size() - at >= kFrameHead) {
    uint32_t length = 0;
    uint64_t sum = 0;
    std::memcpy(&length, bytes.data() + at + 4, 4);
    std::memcpy(&sum, bytes.data() + at + 8, 8);
    if (std::memcmp(bytes.data() + at, kJournalMagic, 4) != 0) {
      *error = "the journal " + journal_path_ + " is damaged at byte " + std::to_string(at);
      return false;
    }
    // The loop condition guarantees a full head, so the subtraction cannot wrap. With 60 bytes
    // left there is room for a payload of 44; a length of 100 ends the loop.
    if (length > bytes.size() - at - kFrameHead) break;  // the last write, cut short
    std::string payload = bytes.substr(at + kFrameHead, length);
    std::vector<StoreRow> frame_rows;
    if (checksum(payload) != sum || !DecodeRows(payload, &frame_rows)) {
      *error = "the journal " + journal_path_ + " is damaged at byte " + std::to_string(at);
      return false;
    }
    for (StoreRow& r : frame_rows) rows.push_back(std::move(r));
    at += kFrameHead + length;
    ++frames;
  }
  if (at < bytes.size()) {
    print_log("simbroker: the journal ends in a frame cut short (%zu bytes): it was never sent",
              bytes.size() - at);
  }
  if (frames > 0) {
    if (!Exec("BEGIN", error)) return false;
    if (!ApplyRows(rows, error) || !Exec("COMMIT", error)) {
      std::string ignored;
      Exec("ROLLBACK", &ignored);
      return false;
    }
    print_log("simbroker: %zu commits of the journal taken into the store", frames);
  }
  // This also removes a short last frame, so the next commit does not end up behind a fragment. It
  // has to follow the COMMIT above, for until then the journal is the one place that holds these
  // rows.
  if (ftruncate(journal_fd_, 0) != 0) {
    *error = journal_path_ + ": " + std::strerror(errno);
    return false;
  }
  journal_bytes_ = 0;
  return true;
}

}  // namespace simbroker

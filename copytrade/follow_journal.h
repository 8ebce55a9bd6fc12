// The follow journal: what one link (order account, sample account) has hedged on one
// trading day, so that neither a stop and start of following nor a restart of the program
// hedges a sample event a second time.
//
// One file per link and trading day in the program's dat/ folder,
// "follow_<order>_<sample>_<YYYYMMDD>.jnl" (see docs/copytrade.md for the record format).
// A record is appended with one write() before its hedge request is sent, so a crash of
// the process loses nothing written; the file is synced to disk at least every second.
//
// Dispatch thread only; nothing here takes a lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The kinds of journal record after the header.
enum class JournalKind : char {
  kHedge = 'H',        // a hedge request, journalled before it is sent
  kOrderNumber = 'O',  // the broker's number of a hedge's order, from its first return
};

// One record of a link's journal: a hedge request (every field), or the broker's order
// number of the hedge of request_id (key, request_id, instrument, direction and the two
// order fields only; volume 0).
struct JournalEntry {
  JournalKind kind = JournalKind::kHedge;
  std::string key;         // the follow key the hedge belongs to
  int request_id = 0;      // the hedge's request id (600009)
  std::string instrument;  // the order account's contract
  char direction = '0';    // of the hedge
  char offset = '0';       // of the hedge
  double price = 0.0;      // as sent (0: any price)
  int volume = 0;          // as sent
  uint32_t interval = 0;   // seconds before re-ordering (0: never)
  int32_t reorder_ticks = 0;
  int32_t reorder_count = 0;  // re-orders before this one in its chain
  int32_t reorder_limit = 0;  // re-orders allowed for its offset
  int32_t market = 0;
  double price_tick = 0.0;
  // Mode 1 ("成交") coverage of the key after this hedge: sample lots covered, hedge lots
  // sent, whether the hedges were sized from the sample order's volume, and the keys of
  // the sample trades counted, separated by '\n' (empty: none).
  int sample_lots = 0;
  int hedge_lots = 0;
  bool order_known = false;
  std::string trade_keys;
  // kOrderNumber: the order's BrokerOrderSeq and OrderSysID (may be empty) as its first
  // return with a number named them.
  int broker_order_seq = 0;
  std::string order_sys_id;
};

// The journal of one link on one trading day.
struct JournalId {
  std::string order_account;
  std::string sample_account;
  std::string trading_day;  // YYYYMMDD
  bool operator<(const JournalId& other) const;
};

// What reading one journal file found.
struct JournalLoad {
  std::vector<JournalEntry> entries;  // every valid record before the first damage
  bool damaged = false;
  std::string problem;  // what was wrong and on which line (damaged only)
};

// The file name of a journal: every byte of the accounts outside [A-Za-z0-9-] is written
// as %XX, so a name can neither leave the folder nor be confused with the separators.
std::string JournalFileName(const JournalId& id);
// The id a journal file name stands for; false when the name is not a journal's.
bool ParseJournalFileName(const std::string& name, JournalId* id);

// One line of a journal (with its newline): "<crc32 as 8 hex digits> <fields>\n", the
// fields separated by tabs, every byte below 0x21, '%', 0x7f and above escaped as %XX.
std::string EncodeHeader(const JournalId& id);
std::string EncodeEntry(const std::string& trading_day, const JournalEntry& entry);

// Reads a journal file. A missing file is an empty journal, not damage. Damage: a record
// whose checksum, fields or numbers are wrong, a last record without its newline (a torn
// write), a header that is missing or names another link or day.
JournalLoad ReadJournal(const std::string& path, const JournalId& id);

// An open journal file of one link and day, appending.
class JournalFile {
 public:
  ~JournalFile();
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  // Opens path for appending (mode 0600), creating it with its header when it is new or
  // empty. Null (and *error) when it cannot.
  static std::unique_ptr<JournalFile> Open(const std::string& path, const JournalId& id,
                                           std::string* error);
  // Appends one record with a single write(). False (and *error) when it was not written
  // whole.
  bool Append(const std::string& line, std::string* error);
  // Writes the file's data to disk when something was appended since the last sync.
  bool Sync(std::string* error);
  const std::string& path() const { return path_; }

 private:
  JournalFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
  bool dirty_ = false;
};

// Every journal of the program's dat/ folder, by link and day: loading a trading day's
// journals, appending records, syncing them.
class FollowJournal {
 public:
  // folder: the dat/ folder with a trailing '/'.
  explicit FollowJournal(std::string folder);
  ~FollowJournal();

  // Reads every journal of trading_day in the folder (once per day). A damaged journal is
  // renamed to "<file>.bad", its valid records are written to a fresh journal in its
  // place, and its problem is put into *problems (one text per file). Journals of other
  // days are not read.
  std::map<JournalId, std::vector<JournalEntry>> LoadDay(const std::string& trading_day,
                                                         std::vector<std::string>* problems);
  // Appends one entry to the link's journal of its day, opening (creating) it first.
  // False (and *error) when the record was not written.
  bool Append(const JournalId& id, const JournalEntry& entry, std::string* error);
  // Syncs every file appended to since its last sync (the timer pass calls this every
  // 500 ms, which keeps the promise of "on disk within a second"). Failures go to
  // *problems.
  void Sync(std::vector<std::string>* problems);
  // Syncs and closes every open file.
  void Close();

  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  std::map<JournalId, std::unique_ptr<JournalFile>> open_;
  std::vector<std::string> loaded_days_;
};

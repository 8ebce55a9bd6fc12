// What the stand-in account service keeps: users and their passwords, live sessions and
// each user's broker server entries, in one small file of its own (mode 0600).
//
// Texts are GBK bytes, as they travel. The file is rewritten whole and atomically after
// every change; it stays small because a user has at most one session (a new login
// replaces the old one) and idle sessions are dropped. Not thread-safe: the service has
// one thread. Times come from clock_now_ms (common/clock.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace accountsvc {

// One broker server entry, in the order the service's records carry it.
struct ServerEntry {
  std::string name;
  std::string interface_type;
  std::string broker_id;
  std::string add1;  // trade fronts
  std::string add2;  // market-data fronts
  std::string auth3;
  std::string auth1;
  std::string auth2;
};

class ServiceState {
 public:
  // path: the state file; "" keeps everything in memory.
  explicit ServiceState(std::string path = "");

  // Reads the file when it exists. false (and *error) when it exists but cannot be read
  // or holds a line it does not understand.
  bool Load(std::string* error);
  // Adds a user unless it is known already (the file's password wins over a seed).
  void SeedUser(const std::string& user, const std::string& password);

  bool CheckPassword(const std::string& user, const std::string& password) const;
  bool HasUser(const std::string& user) const;
  // false when the user is unknown.
  bool SetPassword(const std::string& user, const std::string& password);

  // session id -> user
  bool SessionBelongsTo(int session, const std::string& user) const;
  // A new session for user, replacing the user's earlier one: a random id not in use,
  // 1000..999999.
  int OpenSession(const std::string& user);
  bool CloseSession(int session);
  // The session was used now (its idle time starts again).
  void TouchSession(int session);
  // Drops the sessions nobody used for idle_ms; returns how many.
  size_t DropIdleSessions(uint64_t idle_ms);
  size_t session_count() const { return sessions_.size(); }

  // The user's entries in name order.
  std::vector<ServerEntry> Entries(const std::string& user) const;
  // Adds or replaces the entry of the same name.
  void SaveEntry(const std::string& user, const ServerEntry& entry);
  // false when there is no such entry.
  bool DeleteEntry(const std::string& user, const std::string& name);

  // Writes the file (temporary file, fsync, rename; mode 0600). false when it fails.
  bool Save(std::string* error) const;

 private:
  std::string path_;
  std::map<std::string, std::string> passwords_;
  struct Session {
    std::string user;
    uint64_t last_used_ms = 0;  // clock_now_ms of its last use; not kept in the file
  };
  std::map<int, Session> sessions_;
  std::map<std::string, std::map<std::string, ServerEntry>> entries_;
};

// %XX for '%', '|', CR, LF and other control bytes, so a value stays one item of one line.
std::string escape_item(const std::string& text);
std::string unescape_item(const std::string& text);

}  // namespace accountsvc

/*
 * Holds the service's users, sessions and entries in three maps and mirrors them in a text file of
 * '|'-separated, %XX-escaped lines. Load fills the maps and Save writes them all out, so the two
 * must agree on each line's item order and count. The methods that change a map never save; the
 * caller has to call Save afterwards. With an empty path both Load and Save succeed without
 * touching a file.
 */
#include "sim/accountsvc/service_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "common/atomic_file.h"
#include "common/clock.h"

namespace accountsvc {

namespace {

// Returns at least one item, so Load may read items[0] unchecked.
std::vector<std::string> split(const std::string& line, char delimiter) {
  std::vector<std::string> items;
  size_t start = 0;
  while (true) {
    const size_t end = line.find(delimiter, start);
    items.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return items;
    start = end + 1;
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string escape_item(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The byte must be unsigned: as a negative char, a GBK byte of 0x80 or more would pass the c <
  // 0x20 test. '|' is 0x7C and becomes "%7C", from 7 and 12.
  for (unsigned char c : text) {
    if (c == '%' || c == '|' || c < 0x20 || c == 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string unescape_item(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it stays as it is, so "100%" comes back unchanged, while
    // "%7C" gives 7 * 16 + 12 = 124, which is '|'.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

ServiceState::ServiceState(std::string path) : path_(std::move(path)) {}

bool ServiceState::Load(std::string* error) {
  if (path_.empty()) return true;
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    if (access(path_.c_str(), F_OK) != 0) return true;  // a first start
    *error = "cannot read " + path_;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> items = split(line, '|');
    // Unescapes only after the split, since a decoded '|' would otherwise cut an item in two.
    for (std::string& item : items) item = unescape_item(item);
    if (items[0] == "user" && items.size() == 3) {
      passwords_[items[1]] = items[2];
    } else if (items[0] == "session" && items.size() == 3) {
      // Kept sessions start their idle time at the load.
      sessions_[std::atoi(items[1].c_str())] = Session{items[2], clock_now_ms()};
    } else if (items[0] == "entry" && items.size() == 10) {
      ServerEntry entry{items[2], items[3], items[4], items[5],
                        items[6], items[7], items[8], items[9]};
      entries_[items[1]][entry.name] = entry;
    } else {
      *error = path_ + ": line " + std::to_string(number) + " not understood";
      // Lines before this one stay loaded, so a Save after a failed Load would replace the file
      // with only that part.
      return false;
    }
  }
  return true;
}

void ServiceState::SeedUser(const std::string& user, const std::string& password) {
  // emplace keeps a known user's password, and Load assigns over a seeded one, so the file wins in
  // either order.
  passwords_.emplace(user, password);
}

bool ServiceState::CheckPassword(const std::string& user, const std::string& password) const {
  auto it = passwords_.find(user);
  return it != passwords_.end() && it->second == password;
}

bool ServiceState::HasUser(const std::string& user) const { return passwords_.count(user) != 0; }

bool ServiceState::SetPassword(const std::string& user, const std::string& password) {
  auto it = passwords_.find(user);
  if (it == passwords_.end()) return false;
  it->second = password;
  return true;
}

bool ServiceState::SessionBelongsTo(int session, const std::string& user) const {
  auto it = sessions_.find(session);
  return it != sessions_.end() && it->second.user == user;
}

int ServiceState::OpenSession(const std::string& user) {
  // One session per user: a new login ends the earlier one.
  std::erase_if(sessions_, [&](const auto& s) { return s.second.user == user; });
  // Seeded once per process and shared by all instances.
  static std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<int> ids(1000, 999999);
  int id = ids(rng);
  while (sessions_.count(id)) id = ids(rng);
  sessions_[id] = Session{user, clock_now_ms()};
  return id;
}

void ServiceState::TouchSession(int session) {
  auto it = sessions_.find(session);
  if (it != sessions_.end()) it->second.last_used_ms = clock_now_ms();
}

size_t ServiceState::DropIdleSessions(uint64_t idle_ms) {
  const uint64_t now = clock_now_ms();
  // Strictly more: with idle_ms 60000, a session idle for 60000 ms stays and one idle for 60001 ms
  // goes.
  return std::erase_if(sessions_,
                       [&](const auto& s) { return now - s.second.last_used_ms > idle_ms; });
}

bool ServiceState::CloseSession(int session) { return sessions_.erase(session) != 0; }

std::vector<ServerEntry> ServiceState::Entries(const std::string& user) const {
  std::vector<ServerEntry> list;
  auto it = entries_.find(user);
  if (it == entries_.end()) return list;
  for (const auto& [name, entry] : it->second) list.push_back(entry);
  return list;
}

void ServiceState::SaveEntry(const std::string& user, const ServerEntry& entry) {
  // Replaces the entry as a whole; the user is not checked against passwords_.
  entries_[user][entry.name] = entry;
}

bool ServiceState::DeleteEntry(const std::string& user, const std::string& name) {
  auto it = entries_.find(user);
  // Deleting the last entry leaves an empty inner map behind, for which Entries returns an empty
  // list and Save writes no line.
  return it != entries_.end() && it->second.erase(name) != 0;
}

bool ServiceState::Save(std::string* error) const {
  if (path_.empty()) return true;
  std::ostringstream text;
  text << "# accountsvcd state: users, sessions, server entries (GBK, %XX-escaped)\n";
  for (const auto& [user, password] : passwords_)
    text << "user|" << escape_item(user) << '|' << escape_item(password) << '\n';
  for (const auto& [id, session] : sessions_)
    text << "session|" << id << '|' << escape_item(session.user) << '\n';
  for (const auto& [user, list] : entries_) {
    for (const auto& [name, e] : list) {
      // One line has ten items: the word, the user and the entry's eight fields. Load checks for
      // exactly that count, so a new field must be added in both places.
      text << "entry|" << escape_item(user);
      for (const std::string* item : {&e.name, &e.interface_type, &e.broker_id, &e.add1, &e.add2,
                                      &e.auth3, &e.auth1, &e.auth2})
        text << '|' << escape_item(*item);
      text << '\n';
    }
  }

  // The file holds passwords: owner only, whatever the umask says.
  return write_file_atomically(path_, text.str(), 0600, error);
}

}  // namespace accountsvc

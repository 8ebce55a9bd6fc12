/*
 * Turns hedge records into checksummed text lines and back, and manages the files that hold them.
 * On the way out, EncodeEntry builds an escaped, tab-separated payload, Line puts its checksum in
 * front, and JournalFile appends the result. On the way in, ReadJournal undoes these steps in
 * reverse and stops at the first bad line. A day has to be loaded before anything is appended to
 * it: LoadDay may rename a damaged file, and a descriptor opened earlier would go on writing to
 * the renamed one. EncodeEntry and the Decode functions share the field positions, so they change
 * together.
 */
#include "copytrade/follow_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/atomic_file.h"
#include "common/platform.h"

namespace {

constexpr const char* kMagic = "corvane-follow-journal";
constexpr const char* kVersion = "1";
constexpr const char* kPrefix = "follow_";
constexpr const char* kSuffix = ".jnl";
// Counts the tag and the day too: "H", the day and 17 values. A record with any other count is
// refused, so adding a field makes existing journals read as damaged at their first hedge record.
constexpr size_t kEntryFields = 19;
constexpr size_t kOrderNumberFields = 8;

// The common reflected CRC-32, as in zlib: it starts from all ones and inverts the result.
// "123456789" gives CBF43926.
uint32_t Crc32(const std::string& data) {
  // Built once, on the first call, and never freed, so it can still be used by destructors that
  // run at exit.
  static const auto* table = [] {
    auto* t = new uint32_t[256];
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

const char kHex[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// %XX for every byte keep() refuses.
template <class Keep>
std::string Escape(const std::string& text, Keep keep) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (keep(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// False when a '%' is not followed by two hex digits; *out then holds what was decoded so far.
// "a%09b" becomes a, tab, b.
bool Unescape(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    // With "%4" at the end, i + 2 equals the size and the text is refused before text[i + 2] is
    // read.
    if (i + 2 >= text.size()) return false;
    int hi = HexValue(text[i + 1]);
    int lo = HexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

// Tab and newline are among the refused bytes, so a raw tab in a payload is always a separator and
// a raw newline always ends a record. The newlines inside trade_keys are written as %0A.
bool KeptInField(unsigned char c) { return c > 0x20 && c != '%' && c < 0x7f; }

std::string FieldEscape(const std::string& text) { return Escape(text, KeptInField); }

// Builds one payload in place: the follow path writes a record before every hedge, so
// nothing here allocates more than the payload itself.
class PayloadWriter {
 public:
  PayloadWriter() { payload_.reserve(256); }
  PayloadWriter& Text(const std::string& text) {
    Separate();
    for (unsigned char c : text) {
      if (KeptInField(c)) {
        payload_ += static_cast<char>(c);
      } else {
        payload_ += '%';
        payload_ += kHex[c >> 4];
        payload_ += kHex[c & 15];
      }
    }
    return *this;
  }
  PayloadWriter& Char(char c) { return Text(std::string(1, c)); }
  // The digits, signs, points and exponents that to_chars writes are all bytes KeptInField
  // accepts, so they go in without escaping. 32 bytes hold any 64-bit integer and the shortest
  // form of any double (at most 24 characters).
  template <class Number>
  PayloadWriter& Num(Number value) {
    Separate();
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    payload_.append(buffer, result.ptr);
    return *this;
  }
  const std::string& payload() const { return payload_; }

 private:
  // Uses a flag rather than testing payload_ for emptiness: an empty first field would otherwise
  // lose the tab after it and shift every later field.
  void Separate() {
    if (!first_) payload_ += '\t';
    first_ = false;
  }
  std::string payload_;
  bool first_ = true;
};

// '_' is escaped as well, since it separates the parts of a file name: account "88_1" becomes
// "88%5F1".
std::string NameEscape(const std::string& text) {
  return Escape(text, [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// The 10 extra bytes are eight digits, the space and the newline. Digits are taken from the top
// four bits down, which keeps leading zeros; they must be upper case, as ReadJournal compares them
// as text.
std::string Line(const std::string& payload) {
  std::string line;
  line.reserve(payload.size() + 10);
  const uint32_t crc = Crc32(payload);
  for (int shift = 28; shift >= 0; shift -= 4) line += kHex[(crc >> shift) & 15];
  line += ' ';
  line += payload;
  line += '\n';
  return line;
}

std::string Join(const std::vector<std::string>& fields) {
  std::string payload;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) payload += '\t';
    payload += FieldEscape(fields[i]);
  }
  return payload;
}

bool ToLong(const std::string& text, long long low, long long high, long long* out) {
  if (text.empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an older error would make
  // a good number fail.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  *out = v;
  return true;
}

bool ToDouble(const std::string& text, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // v == v is false only for NaN. The *end test refuses text after the number, such as "1.5x".
  if (*end != '\0' || !(v == v)) return false;
  *out = v;
  return true;
}

bool OneChar(const std::string& text, char* out) {
  if (text.size() != 1) return false;
  *out = text[0];
  return true;
}

// Splits a payload at tabs and unescapes each field.
bool Fields(const std::string& payload, std::vector<std::string>* fields) {
  fields->clear();
  size_t start = 0;
  while (true) {
    // Splitting comes before unescaping, so an escaped tab inside a field does not cut it in two.
    // n tabs always give n + 1 fields, and an empty payload gives one empty field.
    size_t tab = payload.find('\t', start);
    std::string field;
    if (!Unescape(payload.substr(start, tab == std::string::npos ? tab : tab - start), &field))
      return false;
    fields->push_back(std::move(field));
    if (tab == std::string::npos) return true;
    start = tab + 1;
  }
}

// "O day key request_id instrument direction broker_order_seq order_sys_id".
bool DecodeOrderNumber(const std::vector<std::string>& f, const std::string& day, JournalEntry* e) {
  if (f.size() != kOrderNumberFields || f[1] != day) return false;
  long long rid;
  long long seq;
  if (!ToLong(f[3], 1, 2147483647, &rid) || !ToLong(f[6], 1, 2147483647, &seq)) return false;
  if (f[2].empty() || f[4].empty() || !OneChar(f[5], &e->direction)) return false;
  // Has to be set here, since a new JournalEntry starts as kHedge. DecodeEntry relies on that
  // default for "H" records and therefore needs a fresh entry.
  e->kind = JournalKind::kOrderNumber;
  e->key = f[2];
  e->request_id = static_cast<int>(rid);
  e->instrument = f[4];
  e->volume = 0;
  e->broker_order_seq = static_cast<int>(seq);
  e->order_sys_id = f[7];
  return true;
}

// On failure *e may be partly filled, so the caller must drop it.
bool DecodeEntry(const std::vector<std::string>& f, const std::string& day, JournalEntry* e) {
  if (!f.empty() && f[0] == "O") return DecodeOrderNumber(f, day, e);
  if (f.size() != kEntryFields || f[0] != "H" || f[1] != day) return false;
  long long v[9];
  const int low = -2147483647 - 1;
  const int high = 2147483647;
  // Each range is that of the member the value is cast to below, or narrower, so no cast changes a
  // number. The interval is unsigned and may reach 4294967295; volumes and lots may not be
  // negative. Fields 7 and 14 are doubles and are read separately.
  if (!ToLong(f[3], low, high, &v[0]) || !ToLong(f[8], 0, high, &v[1]) ||
      !ToLong(f[9], 0, 4294967295LL, &v[2]) || !ToLong(f[10], low, high, &v[3]) ||
      !ToLong(f[11], low, high, &v[4]) || !ToLong(f[12], low, high, &v[5]) ||
      !ToLong(f[13], low, high, &v[6]) || !ToLong(f[15], 0, high, &v[7]) ||
      !ToLong(f[16], 0, high, &v[8])) {
    return false;
  }
  long long known;
  if (!ToLong(f[17], 0, 1, &known)) return false;
  if (!OneChar(f[5], &e->direction) || !OneChar(f[6], &e->offset)) return false;
  if (!ToDouble(f[7], &e->price) || !ToDouble(f[14], &e->price_tick)) return false;
  if (f[2].empty() || f[4].empty()) return false;
  e->key = f[2];
  e->request_id = static_cast<int>(v[0]);
  e->instrument = f[4];
  e->volume = static_cast<int>(v[1]);
  e->interval = static_cast<uint32_t>(v[2]);
  e->reorder_ticks = static_cast<int32_t>(v[3]);
  e->reorder_count = static_cast<int32_t>(v[4]);
  e->reorder_limit = static_cast<int32_t>(v[5]);
  e->market = static_cast<int32_t>(v[6]);
  e->sample_lots = static_cast<int>(v[7]);
  e->hedge_lots = static_cast<int>(v[8]);
  e->order_known = known == 1;
  e->trade_keys = f[18];
  return true;
}

// Call it directly after the failing call, before anything else can change errno.
std::string ErrnoText(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

// In a map this puts the days of one link next to each other, in date order.
bool JournalId::operator<(const JournalId& other) const {
  if (order_account != other.order_account) return order_account < other.order_account;
  if (sample_account != other.sample_account) return sample_account < other.sample_account;
  return trading_day < other.trading_day;
}

std::string JournalFileName(const JournalId& id) {
  return kPrefix + NameEscape(id.order_account) + "_" + NameEscape(id.sample_account) + "_" +
         NameEscape(id.trading_day) + kSuffix;
}

bool ParseJournalFileName(const std::string& name, JournalId* id) {
  const size_t prefix = std::strlen(kPrefix);
  const size_t suffix = std::strlen(kSuffix);
  if (name.size() <= prefix + suffix || name.compare(0, prefix, kPrefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kSuffix) != 0) {
    return false;
  }
  const std::string middle = name.substr(prefix, name.size() - prefix - suffix);
  size_t first = middle.find('_');
  // When there is no first '_', second becomes npos too, so the test below covers both cases.
  // Exactly two separators are accepted.
  size_t second = first == std::string::npos ? first : middle.find('_', first + 1);
  if (second == std::string::npos || middle.find('_', second + 1) != std::string::npos)
    return false;
  JournalId parsed;
  if (!Unescape(middle.substr(0, first), &parsed.order_account) ||
      !Unescape(middle.substr(first + 1, second - first - 1), &parsed.sample_account) ||
      !Unescape(middle.substr(second + 1), &parsed.trading_day)) {
    return false;
  }
  // Encoding the parsed id again must give the same name. This refuses lower-case escapes such as
  // "%5f" and needless ones such as "%41" for 'A', so one id has one file name and two files
  // cannot compete for the same slot in LoadDay.
  if (parsed.order_account.empty() || parsed.sample_account.empty() || parsed.trading_day.empty() ||
      JournalFileName(parsed) != name) {
    return false;
  }
  *id = parsed;
  return true;
}

std::string EncodeHeader(const JournalId& id) {
  return Line(Join({"J", kMagic, kVersion, id.trading_day, id.order_account, id.sample_account}));
}

std::string EncodeEntry(const std::string& trading_day, const JournalEntry& e) {
  PayloadWriter w;
  if (e.kind == JournalKind::kOrderNumber) {
    w.Text("O").Text(trading_day).Text(e.key).Num(e.request_id).Text(e.instrument);
    w.Char(e.direction).Num(e.broker_order_seq).Text(e.order_sys_id);
    return Line(w.payload());
  }
  // Doubles in their shortest form that reads back to the same value.
  w.Text("H").Text(trading_day).Text(e.key).Num(e.request_id).Text(e.instrument);
  w.Char(e.direction).Char(e.offset).Num(e.price).Num(e.volume).Num(e.interval);
  w.Num(e.reorder_ticks).Num(e.reorder_count).Num(e.reorder_limit).Num(e.market);
  w.Num(e.price_tick).Num(e.sample_lots).Num(e.hedge_lots).Num(e.order_known ? 1 : 0);
  w.Text(e.trade_keys);
  return Line(w.payload());
}

JournalLoad ReadJournal(const std::string& path, const JournalId& id) {
  JournalLoad load;
  std::ifstream in(path, std::ios::binary);
  if (!in) return load;
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string content = buffer.str();
  // JournalFile::Open creates the file before it writes the header, so a process that ends in
  // between leaves an empty file. It counts as an empty journal, and the next Open adds the
  // header.
  if (content.empty()) return load;

  // Returns a copy of load with the entries read so far, so records before the damage are kept.
  auto damage = [&](size_t line, const char* what) {
    load.damaged = true;
    load.problem = "第" + std::to_string(line) + "行" + what;
    return load;
  };
  size_t start = 0;
  size_t line = 0;
  std::vector<std::string> fields;
  while (start < content.size()) {
    ++line;
    size_t end = content.find('\n', start);
    if (end == std::string::npos) return damage(line, "不完整(写入中断)");
    const std::string text = content.substr(start, end - start);
    start = end + 1;
    // Eight digits, a space and at least one payload byte; this also keeps text[8] within range.
    if (text.size() < 10 || text[8] != ' ') return damage(line, "格式错误");
    const std::string payload = text.substr(9);
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08" PRIX32, Crc32(payload));
    if (text.compare(0, 8, crc) != 0) return damage(line, "校验和不符");
    if (!Fields(payload, &fields)) return damage(line, "格式错误");
    if (line == 1) {
      if (fields.size() != 6 || fields[0] != "J" || fields[1] != kMagic || fields[2] != kVersion)
        return damage(line, "不是跟单日志的文件头");
      // A journal copied or renamed to another link's or day's name is refused, so its hedges are
      // not counted for the wrong link.
      if (fields[3] != id.trading_day || fields[4] != id.order_account ||
          fields[5] != id.sample_account)
        return damage(line, "文件头与文件名不符");
      continue;
    }
    JournalEntry entry;
    if (!DecodeEntry(fields, id.trading_day, &entry)) return damage(line, "字段错误");
    load.entries.push_back(std::move(entry));
  }
  return load;
}

// Closes without syncing; FollowJournal::Close syncs first.
JournalFile::~JournalFile() {
  if (fd_ >= 0) close(fd_);
}

std::unique_ptr<JournalFile> JournalFile::Open(const std::string& path, const JournalId& id,
                                               std::string* error) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = ErrnoText("无法打开", path);
    return nullptr;
  }
  // The object owns the descriptor from here on, so a failed header write below closes it through
  // the destructor.
  std::unique_ptr<JournalFile> file(new JournalFile(fd, path));
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size == 0) {
    if (!file->Append(EncodeHeader(id), error)) return nullptr;
  }
  return file;
}

bool JournalFile::Append(const std::string& line, std::string* error) {
  ssize_t n;
  // Only a call interrupted before it wrote anything is repeated.
  do {
    n = write(fd_, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(line.size())) {
    // A short write sets no errno, so one is supplied for the message.
    if (n >= 0) errno = ENOSPC;
    *error = ErrnoText("无法写入", path_);
    return false;
  }
  dirty_ = true;
  return true;
}

bool JournalFile::Sync(std::string* error) {
  if (!dirty_) return true;
  // On failure dirty_ stays set, so the next pass tries this file again.
  if (fdatasync(fd_) != 0) {
    *error = ErrnoText("无法写入磁盘", path_);
    return false;
  }
  dirty_ = false;
  return true;
}

FollowJournal::FollowJournal(std::string folder) : folder_(std::move(folder)) {}

FollowJournal::~FollowJournal() { Close(); }

std::map<JournalId, std::vector<JournalEntry>> FollowJournal::LoadDay(
    const std::string& trading_day, std::vector<std::string>* problems) {
  std::map<JournalId, std::vector<JournalEntry>> out;
  for (const std::string& day : loaded_days_) {
    // A day already loaded gives an empty map, not the records again, so the caller must keep the
    // first result. The day is noted before reading, so a load with problems is not repeated
    // either.
    if (day == trading_day) return out;
  }
  loaded_days_.push_back(trading_day);
  const std::string pattern = std::string(kPrefix) + "*_" + NameEscape(trading_day) + kSuffix;
  for (const platform::FoundFile& found : platform::find_files(folder_, pattern)) {
    JournalId id;
    // The pattern is only a first filter; the parsed name decides whether the file is a journal of
    // this day.
    if (found.is_dir || !ParseJournalFileName(found.name, &id) || id.trading_day != trading_day)
      continue;
    const std::string path = folder_ + found.name;
    JournalLoad load = ReadJournal(path, id);
    if (load.damaged) {
      // Kept aside for a person to look at; the valid records go on in a fresh journal,
      // so that what they say is not lost at the next start either.
      const std::string bad = path + ".bad";
      std::string text = "跟单日志 " + path + " 已损坏(" + load.problem + ")，已另存为 " + bad;
      // The rename comes first, and the fresh file is written only if it succeeded, so the damaged
      // content is never overwritten by the shortened journal. An older ".bad" file of the same
      // name is replaced.
      if (std::rename(path.c_str(), bad.c_str()) != 0) {
        text += "；另存失败: " + std::string(std::strerror(errno));
      } else {
        std::string content = EncodeHeader(id);
        for (const JournalEntry& e : load.entries) content += EncodeEntry(trading_day, e);
        std::string error;
        if (!write_file_atomically(path, content, 0600, &error))
          text += "；有效记录无法写回: " + error;
      }
      text += "，保留有效记录" + std::to_string(load.entries.size()) + "条";
      problems->push_back(text);
    }
    // Valid entries are returned even when the rename or the rewrite failed, so this run still
    // knows those hedges.
    out[id] = std::move(load.entries);
  }
  return out;
}

bool FollowJournal::Append(const JournalId& id, const JournalEntry& entry, std::string* error) {
  auto it = open_.find(id);
  // Files are opened at first use and stay open until Close. A failed open leaves nothing in
  // open_, so the next Append tries again.
  if (it == open_.end()) {
    platform::make_dirs(folder_);
    std::unique_ptr<JournalFile> file = JournalFile::Open(folder_ + JournalFileName(id), id, error);
    if (!file) return false;
    it = open_.emplace(id, std::move(file)).first;
  }
  return it->second->Append(EncodeEntry(id.trading_day, entry), error);
}

void FollowJournal::Sync(std::vector<std::string>* problems) {
  for (auto& [id, file] : open_) {
    std::string error;
    // One failing file does not keep the others from being synced.
    if (!file->Sync(&error)) problems->push_back(error);
  }
}

// Sync failures are dropped here. A later Append opens its file again, but loaded_days_ is kept,
// so LoadDay still returns nothing for days already read.
void FollowJournal::Close() {
  std::vector<std::string> ignored;
  Sync(&ignored);
  open_.clear();
}

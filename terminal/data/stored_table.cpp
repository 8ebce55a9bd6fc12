/*
 * Turns a Dataset into one self-checking byte string and back, and moves that string to and from
 * disk. Saving encodes the field descriptions and records through Writer, then adds a footer whose
 * CRC-32 covers what precedes it. Loading reads the whole file into memory, checks footer and
 * checksum before parsing, matches the file's fields to the dataset's by name, and hands the
 * records over only once all of them have decoded. Writer with write_value and Reader with
 * read_value must stay mirror images of each other.
 */
#include "terminal/data/stored_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/atomic_file.h"
#include "common/log.h"

namespace terminal {

namespace {

constexpr char kHead[] = "Ver";
// Compared for exact equality on load. That works because the constant's eight bytes are stored
// and read back unchanged; a new value here makes existing files count as damaged.
constexpr double kVersion = 1.91;
constexpr char kMarker[] = "CVDT";
constexpr size_t kFooter = 12;  // marker, record count, CRC-32

// Type codes of the file's field descriptions.
constexpr int16_t kText = 1;
constexpr int16_t kInt32 = 3;
constexpr int16_t kBool = 5;
constexpr int16_t kDouble = 6;
constexpr int16_t kTime = 10;
constexpr int16_t kAutoInc = 14;
constexpr int16_t kWideText = 24;
constexpr int16_t kInt64 = 25;

// The codes are stored in files, so remapping a type would make tables already saved fail their
// type check.
int16_t code_of(FieldType t) {
  switch (t) {
    case FieldType::kText:
      return kText;
    case FieldType::kWideText:
      return kWideText;
    case FieldType::kInt32:
      return kInt32;
    case FieldType::kInt64:
      return kInt64;
    case FieldType::kDouble:
      return kDouble;
    case FieldType::kBool:
      return kBool;
    case FieldType::kTime:
      return kTime;
    case FieldType::kAutoInc:
      return kAutoInc;
  }
  // Reached only by a type without a case above. known_code does not accept 0, so a file written
  // with it would be refused on load.
  return 0;
}

bool known_code(int16_t code) {
  for (int16_t c : {kText, kInt32, kBool, kDouble, kTime, kAutoInc, kWideText, kInt64}) {
    if (c == code) return true;
  }
  return false;
}

bool is_text_code(int16_t code) { return code == kText || code == kWideText; }

class Writer {
 public:
  void bytes(const void* p, size_t n) { out_.append(static_cast<const char*>(p), n); }
  void u8(uint8_t v) { out_ += static_cast<char>(v); }
  // Writes the low n bytes, least significant first, whatever the machine's byte order: 0x0102
  // with n = 2 gives 02 01.
  void le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out_ += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  void f64(double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    le(v, 8);
  }
  void text(const std::string& s) {
    le(static_cast<uint32_t>(s.size()), 4);
    out_ += s;
  }
  std::string& out() { return out_; }

 private:
  std::string out_;
};

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool at_end() const { return pos_ == data_.size(); }
  size_t position() const { return pos_; }
  bool ok() const { return ok_; }
  // On short input returns 0 and leaves the position alone, so a 0 means something only while ok()
  // holds.
  uint64_t le(int n) {
    if (!need(static_cast<size_t>(n))) return 0;
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
      v |= static_cast<uint64_t>(static_cast<unsigned char>(data_[pos_ + i])) << (8 * i);
    pos_ += static_cast<size_t>(n);
    return v;
  }
  double f64() {
    uint64_t v = le(8);
    double d;
    std::memcpy(&d, &v, 8);
    return d;
  }
  // The result points into the reader's input and is valid only as long as those bytes are.
  std::string_view bytes(size_t n) {
    if (!need(n)) return {};
    std::string_view s = data_.substr(pos_, n);
    pos_ += n;
    return s;
  }

 private:
  // Failure sticks: after one short read each later read fails too, so callers may read several
  // values and test ok() once. pos_ never passes the end, which keeps the subtraction from
  // wrapping.
  bool need(size_t n) {
    if (!ok_ || data_.size() - pos_ < n) ok_ = false;
    return ok_;
  }
  std::string_view data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// The value must be non-null and hold the alternative its field type implies, since std::get
// throws otherwise. encode_stored_table writes nulls as a bare presence byte and does not call
// this for them.
void write_value(Writer& w, FieldType type, const Value& v) {
  switch (type) {
    case FieldType::kText:
    case FieldType::kWideText:
      w.text(std::get<std::string>(v));
      break;
    case FieldType::kInt32:
    case FieldType::kAutoInc:
    case FieldType::kTime:
      // Keeps the low 32 bits. read_value widens them through int32_t, so -1 is stored as FF FF FF
      // FF and comes back as -1; a value outside the 32-bit range does not survive.
      w.le(static_cast<uint32_t>(static_cast<int32_t>(std::get<int64_t>(v))), 4);
      break;
    case FieldType::kInt64:
      w.le(static_cast<uint64_t>(std::get<int64_t>(v)), 8);
      break;
    case FieldType::kDouble:
      w.f64(std::get<double>(v));
      break;
    case FieldType::kBool:
      w.u8(std::get<bool>(v) ? 1 : 0);
      break;
  }
}

// Expects a code that passed known_code, which is why the default case can only be kBool. A text
// length larger than the remaining input allocates nothing: bytes() returns an empty view and
// marks the reader failed.
Value read_value(Reader& r, int16_t code) {
  switch (code) {
    case kText:
    case kWideText: {
      uint32_t n = static_cast<uint32_t>(r.le(4));
      return std::string(r.bytes(n));
    }
    case kInt32:
    case kAutoInc:
    case kTime:
      return static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(r.le(4))));
    case kInt64:
      return static_cast<int64_t>(r.le(8));
    case kDouble:
      return r.f64();
    default:  // kBool
      return r.le(1) != 0;
  }
}

// Folds only ASCII A-Z; other bytes, such as those of a UTF-8 name, must match exactly.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

std::string local_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// lstat does not follow links, so a dangling symlink counts as existing: loading then refuses it
// instead of reporting a missing file, and a .bad name it occupies is not reused.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

ssize_t (*g_read_file)(int, void*, size_t) = ::read;

// Reads a regular file of at most kMaxStoredTableBytes. Opened without blocking, so that a
// FIFO in a table's place is refused at once instead of waiting for a writer.
bool read_whole_file(const std::string& path, std::string* out, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *error = std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = "不是普通文件";
    ::close(fd);
    return false;
  }
  const std::string too_large =
      "超过" + std::to_string(kMaxStoredTableBytes / (1024 * 1024)) + " MiB的上限";
  if (static_cast<uint64_t>(st.st_size) > kMaxStoredTableBytes) {
    *error = too_large;
    ::close(fd);
    return false;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = g_read_file(fd, buf, sizeof buf);
    // A signal interrupted the read before any data arrived; this is no disk error, so try again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    // Appends, so the caller must pass an empty string.
    out->append(buf, static_cast<size_t>(n));
    if (out->size() > kMaxStoredTableBytes) {  // grew while being read
      *error = too_large;
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  return true;
}

std::string base_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Table-driven, one lookup per byte, low bit first. The table is built once, on the first call.
// Empty input gives 0, as the initial and final inversions cancel out.
uint32_t crc32_of(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (char ch : bytes) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string encode_stored_table(const Dataset& dataset) {
  Writer w;
  w.bytes(kHead, 3);
  w.f64(kVersion);
  w.le(static_cast<uint32_t>(dataset.field_count()), 4);
  for (const FieldDef& f : dataset.fields()) {
    w.le(static_cast<uint32_t>(f.is_text() ? f.size : 0), 4);
    w.le(static_cast<uint16_t>(code_of(f.type)), 2);
    // The stored length counts the terminating NUL, which is written too: "ID" is stored with
    // length 3. The decoder relies on both.
    w.le(static_cast<uint16_t>(f.name.size() + 1), 2);
    w.bytes(f.name.c_str(), f.name.size() + 1);
  }
  std::vector<std::vector<Value>> records = dataset.all_records();
  for (const auto& values : records) {
    for (int i = 0; i < dataset.field_count(); ++i) {
      const Value& v = values[static_cast<size_t>(i)];
      // A null is the byte 0 with nothing after it; any other value is 1 followed by its bytes.
      w.u8(is_null(v) ? 0 : 1);
      if (!is_null(v)) write_value(w, dataset.field(i).type, v);
    }
  }
  w.bytes(kMarker, 4);
  w.le(static_cast<uint32_t>(records.size()), 4);
  // The checksum is computed before its own four bytes are appended, so it covers the header,
  // records, marker and count. The decoder leaves out the same last four bytes.
  w.le(crc32_of(w.out()), 4);
  return std::move(w.out());
}

bool decode_stored_table(std::string_view bytes, const std::vector<FieldDef>& fields,
                         std::vector<std::vector<Value>>* records, std::vector<std::string>* notes,
                         std::string* error) {
  records->clear();
  // The smallest file is 27 bytes: 15 of header and 12 of footer. Below that, the offsets taken
  // from the end would wrap.
  if (bytes.size() < 3 + 8 + 4 + kFooter) {
    *error = "文件不完整";
    return false;
  }
  std::string_view footer = bytes.substr(bytes.size() - kFooter);
  Reader tail(footer.substr(4));
  uint32_t count = static_cast<uint32_t>(tail.le(4));
  uint32_t crc = static_cast<uint32_t>(tail.le(4));
  if (footer.substr(0, 4) != std::string_view(kMarker, 4)) {
    *error = "文件尾标记不对(文件不完整或不是本程序的数据文件)";
    return false;
  }
  if (crc32_of(bytes.substr(0, bytes.size() - 4)) != crc) {
    *error = "校验和不符(文件内容已损坏)";
    return false;
  }
  // The footer is cut off, so at_end() means the end of the records.
  Reader r(bytes.substr(0, bytes.size() - kFooter));
  if (r.bytes(3) != std::string_view(kHead, 3) || r.f64() != kVersion) {
    *error = "文件头或版本不对";
    return false;
  }
  uint32_t field_count = static_cast<uint32_t>(r.le(4));
  if (!r.ok() || field_count > 4096) {
    *error = "字段数不对";
    return false;
  }
  struct FileField {
    int16_t code;
    int target;
  };
  std::vector<FileField> file_fields;
  for (uint32_t i = 0; i < field_count; ++i) {
    r.le(4);  // declared size: the dataset's own size applies
    int16_t code = static_cast<int16_t>(r.le(2));
    uint16_t name_len = static_cast<uint16_t>(r.le(2));
    std::string_view name = r.bytes(name_len);
    // The order matters: a length under 2 has no character besides the NUL, and rejecting it first
    // keeps back() from being called on an empty view.
    if (!r.ok() || name_len < 2 || name.back() != '\0' || !known_code(code)) {
      *error = "字段说明不对";
      return false;
    }
    name.remove_suffix(1);
    int target = -1;
    for (size_t k = 0; k < fields.size(); ++k) {
      if (same_name(fields[k].name, name)) target = static_cast<int>(k);
    }
    if (target < 0) {
      notes->push_back("文件中的字段" + std::string(name) + "在表中没有，已跳过");
    } else {
      int16_t want = code_of(fields[static_cast<size_t>(target)].type);
      // Both text types are stored alike, as a length and bytes, so one may be read into the
      // other. Any other difference is refused.
      if (want != code && !(is_text_code(want) && is_text_code(code))) {
        *error = "字段" + std::string(name) + "的类型与表不同";
        return false;
      }
    }
    // Fields the table lacks are kept with target -1, because their bytes must still be read past
    // in each record.
    file_fields.push_back({code, target});
  }
  // Every record takes at least its presence bytes, one per field of the file: a layout
  // without fields cannot hold a record, and the count must fit in what is left.
  const uint64_t left = bytes.size() - kFooter - r.position();
  if (field_count == 0 && left > 0) {
    *error = "没有字段的文件带有记录内容";
    return false;
  }
  // Checked before any record is built. With 3 fields and 10 bytes left, a count of 4 needs at
  // least 12 bytes and is refused. The product is taken in 64 bits so it cannot overflow.
  if (static_cast<uint64_t>(count) * field_count > left) {
    *error = "记录数超出文件内容";
    return false;
  }
  // Nulls make a record larger in memory than in the file, so the table's own width is bounded
  // too: with 20 fields, 209715 records pass and 209716 do not. A table without fields counts as
  // one wide.
  if (static_cast<uint64_t>(count) * std::max<size_t>(fields.size(), 1) > kMaxStoredTableCells) {
    *error = "记录数超过上限";
    return false;
  }
  while (!r.at_end()) {
    if (records->size() == count) {
      *error = "记录数与文件尾不符";
      records->clear();
      return false;
    }
    // Starts with nulls, so table fields the file lacks stay null.
    std::vector<Value> values(fields.size());
    for (const FileField& f : file_fields) {
      uint64_t present = r.le(1);
      if (present > 1) {
        *error = "记录内容不对";
        return false;
      }
      // Read even when the field has no target, to move on to the next one.
      Value v = present ? read_value(r, f.code) : Value();
      if (f.target >= 0) values[static_cast<size_t>(f.target)] = std::move(v);
    }
    // One test covers the whole record, since a failed read sticks.
    if (!r.ok()) {
      *error = "记录不完整";
      return false;
    }
    records->push_back(std::move(values));
  }
  // The loop stops surplus records; this catches too few.
  if (records->size() != count) {
    *error = "记录数与文件尾不符";
    records->clear();
    return false;
  }
  return true;
}

bool save_stored_table(const Dataset& dataset, const std::string& path, std::string* error) {
  bool secret = false;
  for (const FieldDef& f : dataset.fields()) secret |= f.secret;
  std::string err;
  if (!write_file_atomically(path, encode_stored_table(dataset), secret ? 0600 : 0644, &err)) {
    write_log(kLogLevelError, 0, "保存数据文件%s失败: %s", path.c_str(), err.c_str());
    if (error) *error = err;
    return false;
  }
  return true;
}

void set_stored_table_read_for_test(ssize_t (*read)(int fd, void* buffer, size_t size)) {
  g_read_file = read ? read : ::read;
}

StoredTableLoad load_stored_table(Dataset& dataset, const std::string& path) {
  StoredTableLoad result;
  if (!exists(path)) return result;
  const std::string name = base_name(path);
  std::string bytes;
  std::string read_error;
  if (!read_whole_file(path, &bytes, &read_error)) {
    dataset.empty();
    result.status = StoredTableLoad::Status::kRefused;
    result.message = "数据文件" + name + "无法读取(" + read_error +
                     ")，已原样保留，本次运行不会写它，该表从空表开始";
    write_log(kLogLevelError, 0, "%s", result.message.c_str());
    return result;
  }
  std::vector<std::vector<Value>> records;
  std::vector<std::string> dropped;
  std::string reason;
  // load_records runs only if decoding succeeded, so reason comes from whichever step failed. Both
  // failures are treated as damage below.
  bool ok = decode_stored_table(bytes, dataset.fields(), &records, &result.notes, &reason) &&
            dataset.load_records(std::move(records), &reason, &dropped);
  for (const std::string& note : result.notes) {
    write_log(kLogLevelInfo, 0, "%s: %s", name.c_str(), note.c_str());
  }
  if (ok) {
    result.status = StoredTableLoad::Status::kLoaded;
    if (!dropped.empty()) {
      result.message = "数据文件" + name + "中有重复的记录，只保留了第一条，已略去:";
      for (const std::string& key : dropped) result.message += " " + key;
      write_log(kLogLevelError, 0, "%s", result.message.c_str());
    }
    return result;
  }
  // Keep the damaged file for inspection under a name no later save will touch.
  std::string kept = path + "." + local_stamp() + ".bad";
  // rename would replace an existing file, so look for a free name: the plain stamp first, then
  // -2, -3 and so on.
  for (int n = 2; exists(kept); ++n)
    kept = path + "." + local_stamp() + "-" + std::to_string(n) + ".bad";
  dataset.empty();
  result.status = StoredTableLoad::Status::kDamaged;
  if (::rename(path.c_str(), kept.c_str()) == 0) {
    result.kept_as = kept;
    result.message = "数据文件" + name + "已损坏(" + reason + ")，已改名为" + base_name(kept) +
                     "保留，该表从空表开始";
  } else {
    // The damaged file still has its own name, so the status must tell the caller not to save over
    // it.
    result.status = StoredTableLoad::Status::kRefused;  // still in its place: never saved over
    result.message = "数据文件" + name + "已损坏(" + reason + ")，且无法改名(" +
                     std::strerror(errno) + ")，已原样保留，本次运行不会写它，该表从空表开始";
  }
  write_log(kLogLevelError, 0, "%s", result.message.c_str());
  return result;
}

}  // namespace terminal

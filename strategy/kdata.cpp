/*
 * Holds the price bars of one instrument and one kind in a map ordered by a text key, and keeps
 * them in files. GetKey fixes the order, so Add and Remove go through it, while the readers count
 * back from the newest bar. Convert merges these bars into a series of a longer period.
 * LoadFromFile restores a series on construction and SaveToFile writes it as a binary and a text
 * file. Methods call each other while holding series_lock(), so that lock must be re-entrant.
 */
#include "strategy/kdata.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

#include "common/atomic_file.h"
#include "common/clock.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text_helpers.h"
#include "strategy/bar_file.h"
#include "strategy/series_lock.h"
#include "strategy/trading_day.h"

namespace {

// Relies on the numeric order of the kinds: all values from kKindDay upward are treated as day
// bars.
bool is_day_kind(int ktype) { return ktype >= kKindDay; }

// Logs once per id that its series stay in memory. REQUIRES: series_lock() held.
void log_memory_only(const char* id) {
  // Allocated once and never destroyed, so a series built during program exit can still use it.
  static std::set<std::string>* const logged = new std::set<std::string>();
  if (logged->insert(id).second) print_log("合约代码[%s]不能作为文件名，K线只保存在内存中", id);
}

// A folder standing where a file should go: the rename onto it would fail.
bool is_folder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the folder when it is not accessible, so merely asking for a file path can create it.
std::string kdata_folder() {
  std::string folder = module_dir() + "kdata/";
  if (access(folder.c_str(), R_OK | W_OK) != 0) platform::make_dirs(folder);
  return folder;
}

// The whole file; false when it cannot be opened (a missing file).
bool read_bytes(const std::string& path, std::string* out) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out->append(buffer, n);
  std::fclose(file);
  return true;
}

// Renames a damaged file to "<path>.<yyyymmdd-hhmmss>.bad" (a free name); the new path,
// or empty when the rename failed.
std::string set_aside(const std::string& path) {
  const std::tm now = local_now();
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &now);
  std::string kept = path + "." + stamp + ".bad";
  // rename would replace an existing file, so a second file set aside within the same second gets
  // "-2" before ".bad".
  for (int n = 2; access(kept.c_str(), F_OK) == 0; ++n)
    kept = path + "." + stamp + "-" + std::to_string(n) + ".bad";
  return std::rename(path.c_str(), kept.c_str()) == 0 ? kept : std::string();
}

}  // namespace

KData::KData() = default;

KData::KData(const char* id, int kind) : ktype(kind) {
  CPCritSec guard(&series_lock());
  const char* text = id ? id : "";
  copy_field(instrument, text);
  // Must be set before LoadFromFile, because FilePath returns an empty path without it. A null id
  // is treated as empty text.
  has_files = is_safe_file_id(text);
  if (!has_files && *text) log_memory_only(text);
  LoadFromFile();
}

// Copies the bars in memory and reads no file; the lock keeps other from changing halfway through.
KData::KData(const KData& other) {
  CPCritSec guard(&series_lock());
  ktype = other.ktype;
  bars = other.bars;
  std::memcpy(instrument, other.instrument, sizeof instrument);
  std::memcpy(key_text, other.key_text, sizeof key_text);
  has_files = other.has_files;
}

KData& KData::operator=(const KData& other) {
  if (this == &other) return *this;
  CPCritSec guard(&series_lock());
  ktype = other.ktype;
  bars = other.bars;
  std::memcpy(instrument, other.instrument, sizeof instrument);
  std::memcpy(key_text, other.key_text, sizeof key_text);
  has_files = other.has_files;
  return *this;
}

// Only frees the memory: bars added since the last SaveToFile are not written.
KData::~KData() { Clear(); }

// Evening bars carry the date of the following trading day, so their key uses date - 1 to sort
// before that day's morning. A tick of 20250103 at 210500 gets "20250102210500", ahead of
// "20250103090000". The subtraction is plain arithmetic: 20250201 becomes 20250200, no calendar
// day, but still sorts between 20250131 and 20250201. The text is built in the member key_text, so
// callers hold series_lock().
std::string KData::GetKey(st_kdata& bar) {
  if (ktype == kKindTick) {
    std::snprintf(key_text, sizeof key_text, "%d%06d", bar.time > 209999 ? bar.date - 1 : bar.date,
                  bar.time);
  } else if (!is_day_kind(ktype)) {
    std::snprintf(key_text, sizeof key_text, "%d%04d", bar.time >= 2100 ? bar.date - 1 : bar.date,
                  bar.time);
  } else {
    std::snprintf(key_text, sizeof key_text, "%d", bar.date);
  }
  return key_text;
}

void KData::Add(st_kdata& bar) {
  CPCritSec guard(&series_lock());
  // Changes the caller's bar as well, since it is passed by reference.
  if (ktype > kKindDay - 1) bar.time = 0;
  // A bar with an existing key replaces the old one, so repeated updates of the current bar do not
  // add entries.
  bars[GetKey(bar)] = bar;
  // Drops the smallest key, the oldest tick; a late tick older than all the others is therefore
  // dropped itself.
  if (ktype == kKindTick && bars.size() > static_cast<size_t>(kMaxTicks)) bars.erase(bars.begin());
}

void KData::Remove(st_kdata& bar) {
  CPCritSec guard(&series_lock());
  bars.erase(GetKey(bar));
}

void KData::Clear() {
  CPCritSec guard(&series_lock());
  bars.clear();
}

int KData::GetSize() {
  CPCritSec guard(&series_lock());
  return static_cast<int>(bars.size());
}

int KData::GetKType() { return ktype; }

char* KData::GetInstrument() { return instrument; }

// Index 0 is the newest bar, and the walk takes i steps. The pointer leads into the map and
// outlives the lock held here, so it is valid only until that bar is removed; GetAt copies under
// the lock instead.
st_kdata* KData::ElementAt(int i) {
  CPCritSec guard(&series_lock());
  if (i < 0 || i >= static_cast<int>(bars.size())) return nullptr;
  auto it = bars.rbegin();
  std::advance(it, i);
  return &it->second;
}

bool KData::GetAt(int i, st_kdata* out) {
  CPCritSec guard(&series_lock());
  st_kdata* bar = ElementAt(i);
  if (!bar) return false;
  if (out) *out = *bar;
  return true;
}

bool KData::GetMA(double* out, int from, int count) {
  CPCritSec guard(&series_lock());
  int size = static_cast<int>(bars.size());
  if (from < 0 || from >= size || count <= 0 || from + count >= size || count > from + 1)
    return false;
  auto it = bars.rbegin();
  // Averages the closes of count bars, starting at index from and going towards older ones. As
  // from + count is below size, the iterator stays inside the map.
  std::advance(it, from);
  double sum = 0;
  for (int n = 0; n < count; ++n, ++it) sum += static_cast<double>(it->second.close);
  if (out) *out = sum / count;
  return true;
}

// Merges runs of period bars into target and returns target's size. target must be another series,
// because it is erased from and added to while this one is being read.
int KData::Convert(KData* target, int period, int from) {
  if (period <= 1 || !target) return 0;
  CPCritSec guard(&series_lock());
  // -1 means resume: the newest target bar may be incomplete, so work restarts at the date of the
  // one before it. With fewer than two bars, from stays -1 and everything is rebuilt.
  if (from == -1 && target->bars.size() > 1) from = std::next(target->bars.rbegin())->second.date;

  // Whole dates are erased because grouping starts afresh with the first bar of each date; the
  // loop below rebuilds them from the source.
  for (auto it = target->bars.begin(); it != target->bars.end();) {
    if (it->second.date >= from)
      it = target->bars.erase(it);
    else
      ++it;
  }

  const bool day_target = is_day_kind(target->ktype);
  st_kdata acc{};
  int n = 0;
  for (auto& [key, bar] : bars) {
    if (bar.date < from) continue;
    // A change of date closes the group even when it is short, so no bar spans two trading days:
    // with period 5, a day of 7 bars gives groups of 5 and 2.
    if (n > 0 && acc.date > 0 && bar.date != acc.date) {
      target->Add(acc);
      n = 0;
    }
    ++n;
    if (n == 1) {
      // Fields not updated in the other branch keep the first bar's values. Date and time move on
      // to the last bar, so the merged bar is keyed by the end of its group.
      acc = bar;
    } else {
      acc.date = bar.date;
      acc.time = bar.time;
      acc.close = bar.close;
      acc.high = std::max(acc.high, bar.high);
      acc.low = std::min(acc.low, bar.low);
      acc.volume += bar.volume;
      acc.open_interest = bar.open_interest;
    }
    // A day target ignores period and closes a group only when the date changes.
    if (!day_target && n == period) {
      target->Add(acc);
      n = 0;
    }
  }
  // The last group is added even if unfinished; a later call with from -1 replaces it.
  if (n > 0) target->Add(acc);
  return static_cast<int>(target->bars.size());
}

std::string KData::FilePath() {
  const char* ext = bar_file_extension(ktype);
  // An empty path means the series lives in memory only: its kind has no file extension, or its id
  // cannot be a file name.
  if (!*ext || !has_files) return "";
  return kdata_folder() + instrument + "." + ext;
}

void KData::LoadFromFile() {
  CPCritSec guard(&series_lock());
  std::string path = FilePath();
  print_log("LoadFromFile %s", path.c_str());
  if (path.empty()) return;
  std::string bytes;
  if (!read_bytes(path, &bytes)) return;  // no file: the series stays as it is
  const bool day = ktype == kKindDay;
  const int latest = latest_trading_day();
  size_t loaded = 0;
  size_t damaged = 0;
  std::string first_damage;
  BarRecord rec;
  size_t at = 0;
  // Stops before an incomplete record, leaving at on the first leftover byte for the check after
  // the loop.
  for (; at + rec.size() <= bytes.size(); at += rec.size()) {
    std::memcpy(rec.data(), bytes.data() + at, rec.size());
    st_kdata bar;
    std::string why;
    const RecordRead read = day ? decode_day_record(rec, latest, &bar, &why)
                                : decode_minute_record(rec, latest, &bar, &why);
    if (read == RecordRead::kBar) {
      Add(bar);
      ++loaded;
    } else if (read == RecordRead::kDamaged && damaged++ == 0) {
      first_damage = "第" + std::to_string(at / rec.size() + 1) + "条记录" + why;
    }
  }
  if (at < bytes.size() && damaged++ == 0)
    first_damage = "末尾" + std::to_string(bytes.size() - at) + "字节不是整条记录";
  if (damaged == 0) return;
  // The damaged file is kept for inspection and the good bars are written back at once,
  // so neither the damage nor the good bars can be lost by a later save or a crash.
  const std::string kept = set_aside(path);
  write_log(kLogLevelError, 0, "K线文件%s有%zu处损坏(%s)，%s，其余%zu条K线照常使用", path.c_str(),
            damaged, first_damage.c_str(),
            kept.empty() ? "且无法改名保留，原文件不动" : ("原文件改名为" + kept + "保留").c_str(),
            loaded);
  // Saves only after the rename worked; otherwise the save would overwrite the sole copy of the
  // damaged file.
  if (!kept.empty()) SaveToFile();
}

void KData::SaveToFile() {
  CPCritSec guard(&series_lock());
  if (!instrument[0]) return;
  std::string path = FilePath();
  if (path.empty()) return;
  print_log("SaveToFile %s", path.c_str());

  const bool day = ktype == kKindDay;
  std::string binary;
  std::string text;
  binary.reserve(bars.size() * kBarRecordSize);
  for (auto& [key, bar] : bars) {
    BarRecord rec;
    // A bar that cannot be encoded is left out of both texts, so the two files list the same bars
    // in the same order.
    if (day ? encode_day_record(bar, &rec) : encode_minute_record(bar, &rec)) {
      binary.append(reinterpret_cast<const char*>(rec.data()), rec.size());
      text += bar_text_line(bar);
    } else if (!day) {
      print_log("SaveToFile %s: 日期%d时间%d不能写入分钟文件，略过", path.c_str(), bar.date,
                bar.time);
    }
  }

  // Both files are replaced together or not at all.
  std::string error;
  PendingFile binary_file;
  PendingFile text_file;
  const std::string text_path = path + ".txt";
  // Tested before anything is written: a folder at the text path would otherwise show up only
  // after the binary file had been replaced.
  if (is_folder(path) || is_folder(text_path)) {
    print_log("SaveToFile %s 失败: 文件位置被文件夹占用", path.c_str());
    return;
  }
  // Both contents are written out before the first Commit, so a failed write, such as on a full
  // disk, leaves the existing files in place.
  if (!binary_file.Write(path, binary, 0644, &error) ||
      !text_file.Write(text_path, text, 0644, &error)) {
    print_log("SaveToFile %s 失败: %s", path.c_str(), error.c_str());
    return;
  }
  if (!binary_file.Commit(&error) || !text_file.Commit(&error))
    print_log("SaveToFile %s 失败: %s", path.c_str(), error.c_str());
}

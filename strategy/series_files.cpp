/*
 * Turns a copy of a series' bars into a binary file and a text twin, and remembers which series
 * gained bars since their last copy. TakeSnapshot runs under the series lock and numbers each copy
 * it makes; Write then encodes and stores that copy under a separate file lock. The two locks
 * guard separate state: the marks and the counter belong to the first, the newest number written
 * per path to the second.
 */
#include "strategy/series_files.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <unordered_set>

#include "common/atomic_file.h"
#include "common/log.h"
#include "strategy/bar_file.h"
#include "strategy/kdata.h"

namespace {

// Never destroyed: a saver may still run while static destructors do.
std::unordered_set<const KData*>& marks() {
  static auto* const set = new std::unordered_set<const KData*>();
  return *set;
}

// Raised before use, so snapshots count from 1 and the 0 that written() gives a new path never
// blocks its first write.
uint64_t g_last_sequence = 0;  // under series_lock()

// The file lock and the newest snapshot written per path.
std::mutex& file_lock() {
  static auto* const lock = new std::mutex();
  return *lock;
}
std::map<std::string, uint64_t>& written() {
  static auto* const map = new std::map<std::string, uint64_t>();
  return *map;
}

// A folder standing where a file should go: the rename onto it would fail.
bool is_folder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool SeriesFiles::TakeSnapshot(KData& series, SeriesSnapshot* out) {
  // Cleared under the same lock as the copy below, so a bar stored later sets the mark again and
  // is caught by the next save.
  marks().erase(&series);
  if (!series.instrument[0]) return false;
  std::string path = series.FilePath();
  if (path.empty()) return false;
  out->path = std::move(path);
  out->day = series.ktype == kKindDay;
  out->bars.clear();
  out->bars.reserve(series.bars.size());
  for (const auto& [key, bar] : series.bars) out->bars.push_back(bar);
  out->sequence = ++g_last_sequence;
  return true;
}

void SeriesFiles::Write(const SeriesSnapshot& snapshot) {
  std::string binary;
  std::string text;
  binary.reserve(snapshot.bars.size() * kBarRecordSize);
  for (const st_kdata& bar : snapshot.bars) {
    BarRecord rec;
    // A bar the encoder refuses is left out of both buffers, which keeps the two files record for
    // record alike.
    if (snapshot.day ? encode_day_record(bar, &rec) : encode_minute_record(bar, &rec)) {
      binary.append(reinterpret_cast<const char*>(rec.data()), rec.size());
      text += bar_text_line(bar);
    } else if (!snapshot.day) {
      print_log("SaveToFile %s: 日期%d时间%d不能写入分钟文件，略过", snapshot.path.c_str(),
                bar.date, bar.time);
    }
  }

  std::lock_guard<std::mutex> guard(file_lock());
  uint64_t& newest = written()[snapshot.path];
  // If snapshot 8 was written before 7 got the lock, newest is 8 and 7 is dropped.
  if (newest > snapshot.sequence) return;  // newer bars are on disk already
  // Both files are replaced together or not at all.
  std::string error;
  PendingFile binary_file;
  PendingFile text_file;
  const std::string text_path = snapshot.path + ".txt";
  if (is_folder(snapshot.path) || is_folder(text_path)) {
    print_log("SaveToFile %s 失败: 文件位置被文件夹占用", snapshot.path.c_str());
    return;
  }
  if (!binary_file.Write(snapshot.path, binary, 0644, &error) ||
      !text_file.Write(text_path, text, 0644, &error)) {
    print_log("SaveToFile %s 失败: %s", snapshot.path.c_str(), error.c_str());
    return;
  }
  if (!binary_file.Commit(&error) || !text_file.Commit(&error)) {
    print_log("SaveToFile %s 失败: %s", snapshot.path.c_str(), error.c_str());
    return;
  }
  // Set after both commits, so a failed attempt does not count as written.
  newest = snapshot.sequence;
}

void SeriesFiles::NoteNewBar(KData& series) {
  if (series.has_files && *bar_file_extension(series.ktype)) marks().insert(&series);
}

bool SeriesFiles::HasNewBars(const KData& series) { return marks().count(&series) != 0; }

void SeriesFiles::Forget(const KData& series) { marks().erase(&series); }

#include "strategy/kdata.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "common/log.h"
#include "common/platform.h"
#include "common/text_helpers.h"
#include "strategy/bar_file.h"
#include "strategy/series_files.h"
#include "strategy/series_lock.h"

namespace {

bool is_day_kind(int ktype) { return ktype >= kKindDay; }

// Logs once per id that its series stay in memory. REQUIRES: series_lock() held.
void log_memory_only(const char* id) {
  static std::set<std::string>* const logged = new std::set<std::string>();
  if (logged->insert(id).second) print_log("合约代码[%s]不能作为文件名，K线只保存在内存中", id);
}

std::string kdata_folder() {
  std::string folder = module_dir() + "kdata/";
  if (access(folder.c_str(), R_OK | W_OK) != 0) platform::make_dirs(folder);
  return folder;
}

}  // namespace

KData::KData() = default;

KData::KData(const char* id, int kind) : ktype(kind) {
  CPCritSec guard(&series_lock());
  const char* text = id ? id : "";
  copy_field(instrument, text);
  has_files = is_safe_file_id(text);
  if (!has_files && *text) log_memory_only(text);
  LoadFromFile();
  SeriesFiles::Forget(*this);  // what was loaded is on disk
}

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

KData::~KData() {
  CPCritSec guard(&series_lock());
  SeriesFiles::Forget(*this);
  bars.clear();
}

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
  if (ktype > kKindDay - 1) bar.time = 0;
  if (bars.insert_or_assign(GetKey(bar), bar).second) SeriesFiles::NoteNewBar(*this);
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
  std::advance(it, from);
  double sum = 0;
  for (int n = 0; n < count; ++n, ++it) sum += static_cast<double>(it->second.close);
  if (out) *out = sum / count;
  return true;
}

int KData::Convert(KData* target, int period, int from) {
  if (period <= 1 || !target) return 0;
  CPCritSec guard(&series_lock());
  if (from == -1 && target->bars.size() > 1) from = std::next(target->bars.rbegin())->second.date;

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
    if (n > 0 && acc.date > 0 && bar.date != acc.date) {
      target->Add(acc);
      n = 0;
    }
    ++n;
    if (n == 1) {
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
    if (!day_target && n == period) {
      target->Add(acc);
      n = 0;
    }
  }
  if (n > 0) target->Add(acc);
  return static_cast<int>(target->bars.size());
}

std::string KData::FilePath() {
  const char* ext = bar_file_extension(ktype);
  if (!*ext || !has_files) return "";
  return kdata_folder() + instrument + "." + ext;
}

void KData::LoadFromFile() {
  CPCritSec guard(&series_lock());
  std::string path = FilePath();
  print_log("LoadFromFile %s", path.c_str());
  if (path.empty()) return;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return;
  const bool day = ktype == kKindDay;
  BarRecord rec;
  while (std::fread(rec.data(), 1, rec.size(), file) == rec.size()) {
    st_kdata bar;
    if (day ? decode_day_record(rec, &bar) : decode_minute_record(rec, &bar)) Add(bar);
  }
  std::fclose(file);
}

void KData::SaveToFile() {
  SeriesSnapshot snapshot;
  {
    CPCritSec guard(&series_lock());
    if (!SeriesFiles::TakeSnapshot(*this, &snapshot)) return;
  }
  print_log("SaveToFile %s", snapshot.path.c_str());
  SeriesFiles::Write(snapshot);
}

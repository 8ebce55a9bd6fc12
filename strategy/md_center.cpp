/*
 * Keeps bar series on the heap in a map under "<instrument>-<kind>" keys, creates each on first
 * request and hands out raw pointers while the map stays the owner. The map is read and changed
 * under series_lock(); saving copies a snapshot under the lock and writes it after that guard
 * ends. Clear deletes the series, so pointers obtained earlier are dead afterwards.
 */
#include "strategy/md_center.h"

#include "strategy/series_files.h"
#include "strategy/series_lock.h"

namespace {

// "<instrument>-<kind>", never cut: two long ids must not share a series.
std::string series_key(const char* instrument, int ktype) {
  return std::string(instrument) + "-" + std::to_string(ktype);
}

}  // namespace

MDCenter::MDCenter() = default;

MDCenter::MDCenter(const MDCenter& other) { CopyFrom(other); }

MDCenter& MDCenter::operator=(const MDCenter& other) {
  if (this != &other) {
    CPCritSec guard(&series_lock());
    for (auto& [key, kdata] : series_) delete kdata;
    series_.clear();
    // CopyFrom takes series_lock() again, so the lock has to be re-entrant.
    CopyFrom(other);
  }
  return *this;
}

MDCenter::~MDCenter() { Clear(); }

void MDCenter::CopyFrom(const MDCenter& other) {
  CPCritSec guard(&series_lock());
  for (const auto& [key, kdata] : other.series_) series_[key] = new KData(*kdata);
}

KData* MDCenter::GetKData(const char* instrument, int ktype) {
  if (!instrument) instrument = "";
  CPCritSec guard(&series_lock());
  auto one_minute = series_.find(series_key(instrument, kKindMinute));

  // Inserting into a std::map leaves iterators valid, so one_minute, found before the insertion,
  // can still be used below.
  KData*& slot = series_[series_key(instrument, ktype)];
  if (!slot) slot = new KData(instrument, ktype);
  KData* kdata = slot;

  if (ktype == 1 || ktype == 5 || ktype == kKindDay || one_minute == series_.end()) return kdata;
  st_kdata newest;
  // With ktype 15, an empty series gets -1 and is built from all 1-minute bars; otherwise only
  // days from its newest bar's date on are rebuilt.
  int from = kdata->GetAt(0, &newest) ? newest.date : -1;
  one_minute->second->Convert(kdata, ktype, from);
  return kdata;
}

void MDCenter::Clear() {
  std::vector<SeriesSnapshot> snapshots;
  {
    CPCritSec guard(&series_lock());
    for (auto& [key, kdata] : series_) {
      SeriesSnapshot snapshot;
      if (SeriesFiles::TakeSnapshot(*kdata, &snapshot)) snapshots.push_back(std::move(snapshot));
      delete kdata;
    }
    series_.clear();
  }
  for (const SeriesSnapshot& snapshot : snapshots) SeriesFiles::Write(snapshot);
}

int MDCenter::SaveKeys(const std::vector<std::string>& keys, bool new_bars_only) {
  int saved = 0;
  SeriesSnapshot snapshot;
  for (const std::string& key : keys) {
    {
      // One series at a time: a quote waits at most for one copy.
      CPCritSec guard(&series_lock());
      auto found = series_.find(key);
      if (found == series_.end()) continue;  // cleared meanwhile
      // Asked again because the lock was free after the keys were collected, and the series may
      // have been saved since.
      if (new_bars_only && !SeriesFiles::HasNewBars(*found->second)) continue;
      if (!SeriesFiles::TakeSnapshot(*found->second, &snapshot)) continue;
    }
    SeriesFiles::Write(snapshot);
    ++saved;
  }
  return saved;
}

int MDCenter::SaveNewBars() {
  // Keys are collected, not pointers: Clear may delete a series before its turn, and SaveKeys then
  // simply finds no entry.
  std::vector<std::string> keys;
  {
    CPCritSec guard(&series_lock());
    for (const auto& [key, kdata] : series_)
      if (SeriesFiles::HasNewBars(*kdata)) keys.push_back(key);
  }
  return SaveKeys(keys, true);
}

void MDCenter::SaveAll() {
  std::vector<std::string> keys;
  {
    CPCritSec guard(&series_lock());
    for (const auto& [key, kdata] : series_) keys.push_back(key);
  }
  SaveKeys(keys, false);
}

MDCenter* Get_mdcenter() {
  // Never destroyed: quotes may still arrive while static destructors run.
  static MDCenter* const center = new MDCenter();
  return center;
}

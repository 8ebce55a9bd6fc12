// KData: one bar series (ticks, 1-minute, N-minute or day bars) of one instrument.
//
// Bars are kept in an ordered map under a key text that sorts in time order (the night
// session before the morning of the same trading day). Position 0 is the newest bar,
// GetSize() - 1 the oldest. Every member takes series_lock(), so any thread may call any
// member; ElementAt's pointer is valid only while the caller holds that lock.
//
// Files: 1-minute, 5-minute and day series live in module_dir() + "kdata/" as
// "<instrument>.lc1", ".lc5" or ".day" (32-byte records) with a text twin "<file>.txt".
// Only an instrument id that is a safe file name gets files (bar_file.h); another id's
// series lives in memory only.
#pragma once

#include <map>
#include <string>

#include "common/export.h"
#include "strategy/st_kdata.h"

class CV_EXPORT KData {
 public:
  // At most this many ticks are kept per tick series (the oldest go first).
  static constexpr int kMaxTicks = 100000;

  // An empty series without kind or instrument (never has files).
  KData();
  // Sets both, then loads the series' file.
  KData(const char* instrument, int ktype);
  KData(const KData& other);
  KData& operator=(const KData& other);
  ~KData();

  // Stores the bar under its key, replacing a bar of the same key. A day series sets the
  // caller's time to 0 first.
  void Add(st_kdata& bar);
  // Erases the bar stored under this bar's key.
  void Remove(st_kdata& bar);
  void Clear();
  int GetSize();
  int GetKType();
  char* GetInstrument();
  // Copies the bar at position i; false (out untouched) unless 0 <= i < size.
  bool GetAt(int i, st_kdata* out);
  // Average close of positions from .. from + count - 1; false (out untouched) unless
  // 0 <= from, 0 < count <= from + 1 and from + count < size.
  bool GetMA(double* out, int from, int count);
  // Merges this series' 1-minute bars dated `from` or later (all when from is -1) into
  // period-minute bars of target, replacing target's bars of those days. from -1 with
  // more than one target bar rebuilds from the date of target's second-newest bar.
  // Returns target's size; period <= 1 returns 0 and changes nothing.
  int Convert(KData* target, int period, int from);
  // Adds the bars of the series' file (a missing file adds nothing). A file with damaged
  // records (those decode_minute_record or decode_day_record refuses, or a partial
  // record at the end) is renamed to "<file>.<yyyymmdd-hhmmss>.bad" and reported in the
  // log; its good bars are added and written back at once.
  void LoadFromFile();
  // Writes the binary file and its text twin; neither is replaced unless both were
  // written. Nothing for a series without files.
  void SaveToFile();

 protected:
  // The bar at position i, null outside 0 .. size - 1. REQUIRES: series_lock() held for
  // as long as the pointer is used.
  st_kdata* ElementAt(int i);
  // The key text of a bar (also left in key_text).
  std::string GetKey(st_kdata& bar);

  int ktype = 0;
  std::map<std::string, st_kdata> bars;
  char instrument[31] = {};
  char key_text[256] = {};
  // The full id is a safe file name: the series has files.
  bool has_files = false;

 private:
  std::string FilePath();
};

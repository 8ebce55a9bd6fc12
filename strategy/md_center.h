// MDCenter: the registry that owns every bar series of the process, by instrument and
// kind. The library's one instance (Get_mdcenter) is never destroyed; the library's
// unload saves its series through Clear. Every member takes series_lock().
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/export.h"
#include "strategy/kdata.h"

class CV_EXPORT MDCenter {
 public:
  MDCenter();
  // Copies own their own copies of the series.
  MDCenter(const MDCenter& other);
  MDCenter& operator=(const MDCenter& other);
  // Saves and deletes every series (Clear).
  virtual ~MDCenter();

  // Finds or creates (loading its file) the series of instrument and kind; never null.
  // A derived kind other than 1, 5 and day rebuilds its newest day from the 1-minute
  // series on every call. The series lives until Clear.
  KData* GetKData(const char* instrument, int ktype);
  // Saves every series to its files, deletes them and empties the registry.
  void Clear();
  // Saves the series that gained bars since they were last saved (each series' bars are
  // copied under series_lock(), one series at a time, and written after the lock is
  // released). Returns how many were saved.
  int SaveNewBars();
  // Saves every series (as SaveNewBars does) and deletes none: other threads may still
  // hold them (the library's unload).
  void SaveAll();

 private:
  void CopyFrom(const MDCenter& other);
  // Saves the series under these keys that are still registered (all of them, or those
  // with new bars); returns how many were saved.
  int SaveKeys(const std::vector<std::string>& keys, bool new_bars_only);

  std::map<std::string, KData*> series_;
};

extern "C" {
// The library's single instances.
CV_EXPORT MDCenter* Get_mdcenter();
}

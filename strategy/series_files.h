// Writing bar series to their files off the series lock, and the marks of the series
// that gained bars since they were last written.
//
// A save copies the series' bars under series_lock() (TakeSnapshot) and writes the files
// after the lock is released (Write), so a quote never waits for a file to reach the
// disk. Snapshots are numbered in the order they were taken; Write skips a snapshot when
// a newer one of the same files has been written already, so concurrent savers of one
// series never put older bars over newer ones.
//
// Locks: the marks and snapshots need series_lock(); Write takes only the file lock (a
// leaf, never held while series_lock() is awaited).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "strategy/st_kdata.h"

class KData;

// The bars of one series as they stood at one moment, and the file they go to.
struct SeriesSnapshot {
  std::string path;            // the binary file; its text twin is path + ".txt"
  bool day = false;            // day records rather than minute records
  std::vector<st_kdata> bars;  // in key order
  uint64_t sequence = 0;       // order of the snapshots
};

class SeriesFiles {
 public:
  // REQUIRES: series_lock() held. Copies the series' bars; false (nothing to write) for
  // a series without files. Clears the series' new-bar mark.
  static bool TakeSnapshot(KData& series, SeriesSnapshot* out);
  // Writes the binary file and its text twin, replacing both or neither, unless a newer
  // snapshot of the same path was written already. Any thread, no lock held.
  static void Write(const SeriesSnapshot& snapshot);

  // REQUIRES: series_lock() held. A bar was stored under a new key (a series with files
  // only).
  static void NoteNewBar(KData& series);
  // REQUIRES: series_lock() held. Whether the series gained bars since its last snapshot.
  static bool HasNewBars(const KData& series);
  // REQUIRES: series_lock() held. Drops the series' mark (the series is being destroyed,
  // or it was just loaded from its own file).
  static void Forget(const KData& series);
};

// The adapter-wide instrument cache: every instrument any reporter's instrument query
// returned (after its filter), by InstrumentID. Filled once, when the first account to
// log in asks for instruments, and kept while the library is loaded.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "api/ctp/ctp_fields.h"

class InstrumentCache {
 public:
  bool Empty() const;
  void Put(const CThostFtdcInstrumentField& instrument);
  // false when the instrument is not cached.
  bool Find(const std::string& instrument_id, CThostFtdcInstrumentField* out) const;
  // VolumeMultiple of a cached instrument; 1 when it is not cached.
  int GetVolumeMultiple(const std::string& instrument_id) const;

 private:
  mutable std::mutex mutex_;  // the instrument lock (a leaf)
  std::map<std::string, CThostFtdcInstrumentField> instruments_;
};

// The adapter's cache (never destroyed).
InstrumentCache& instrument_cache();

/*
 * Keeps instrument records in a mutex-guarded map and gives out copies, so callers hold nothing
 * that needs the lock.
 */
#include "adapters/ctp/instrument_cache.h"

#include <cstring>

bool InstrumentCache::Empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return instruments_.empty();
}

void InstrumentCache::Put(const CThostFtdcInstrumentField& instrument) {
  // The bound stops the read at the array's end when no terminating zero is present.
  std::string id(instrument.InstrumentID,
                 strnlen(instrument.InstrumentID, sizeof instrument.InstrumentID));
  std::lock_guard<std::mutex> lock(mutex_);
  instruments_[id] = instrument;
}

bool InstrumentCache::Find(const std::string& instrument_id, CThostFtdcInstrumentField* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = instruments_.find(instrument_id);
  if (it == instruments_.end()) return false;
  // A null out makes this a presence test.
  if (out) *out = it->second;
  return true;
}

int InstrumentCache::GetVolumeMultiple(const std::string& instrument_id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = instruments_.find(instrument_id);
  return it == instruments_.end() ? 1 : it->second.VolumeMultiple;
}

InstrumentCache& instrument_cache() {
  // Never deleted, so code running during process exit can still use it.
  static InstrumentCache* cache = new InstrumentCache;
  return *cache;
}

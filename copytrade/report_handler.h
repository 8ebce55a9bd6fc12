// The engine's only way to report to the GUI: the callbacks registered with
// STGF_RegOnResponse.
#pragma once

#include <cstddef>
#include <set>

#include "common/sync.h"
#include "gateway/st_cpack.h"

class ReportHandler {
 public:
  ReportHandler() = default;
  ReportHandler(const ReportHandler&) = delete;
  ReportHandler& operator=(const ReportHandler&) = delete;

  // Any thread. Adds the callback unless it is already registered (a callback is called
  // once per record however often it was registered). Null is ignored. There is no
  // removal. Takes the handler's lock.
  void Register(OnResponseCallback callback);
  // The dispatch thread. Logs the record's vsmess when its error_id is not 0, then calls
  // every registered callback with the record, in ascending callback address, while
  // holding the handler's lock (receivers copy the record and return at once).
  void Report(st_cpack* record);
  size_t CallbackCount() const;

 private:
  mutable CCritSec lock_;
  std::set<OnResponseCallback> callbacks_;
};

// The built-in strategies behind the host: the records of plugin_flag 0 and the
// built-in queue. The host runs them on ArbThread (RunTrigger, OnRecord) and calls the
// controller operations on the controller's thread. This base has no strategies: every
// controller operation answers false (nothing is answered).
#pragma once

#include "gateway/st_cpack.h"

class BuiltinStrategies {
 public:
  virtual ~BuiltinStrategies() = default;
  // 700100: starts the strategy of the request's parameter block; true when it started.
  virtual bool Start(const st_cpack& request) { return false; }
  // 700101: stops the named strategy (every one for "all"); true when one was stopped.
  virtual bool Stop(const st_cpack& request) { return false; }
  // 700103: schedules a running strategy for re-evaluation; true when it exists.
  virtual bool Trigger(const st_cpack& request) { return false; }
  // ArbThread: runs the first scheduled re-evaluation; true when there was one.
  virtual bool RunTrigger() { return false; }
  // ArbThread: one record of the built-in queue.
  virtual void OnRecord(const st_cpack& record) {}
  // ArbThread, after RunTrigger and OnRecord: work the pass left to run outside it.
  virtual void AfterPass() {}
  // The host stops (ArbThread has ended).
  virtual void StopAll() {}
};

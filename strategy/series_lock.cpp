/*
 * Creates the process-wide series lock on first use and keeps it.
 */
#include "strategy/series_lock.h"

CCritSec& series_lock() {
  static CCritSec* const lock = new CCritSec();
  return *lock;
}

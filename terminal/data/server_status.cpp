/*
 * Keeps one process-wide status record, made on first use.
 */
#include "terminal/data/server_status.h"

TServerStatus& ServerStatus() {
  static TServerStatus* status = new TServerStatus();
  return *status;
}

void ClearServerStatus() { ServerStatus() = TServerStatus(); }

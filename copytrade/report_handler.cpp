/*
 * Keeps a set of callbacks and passes each reported record to them under one lock.
 */
#include "copytrade/report_handler.h"

#include <string>

#include "common/gbk.h"
#include "common/log.h"

void ReportHandler::Register(OnResponseCallback callback) {
  if (!callback) return;
  CPCritSec guard(&lock_);
  callbacks_.insert(callback);
}

void ReportHandler::Report(st_cpack* record) {
  if (!record) return;
  if (record->error_id != 0) {
    std::string text = gbk_to_utf8(record->body.vsmess, sizeof record->body.vsmess);
    print_log("%s", text.c_str());
  }
  // Another thread's Register waits until the last callback returns, so the set cannot change
  // during the loop.
  CPCritSec guard(&lock_);
  for (OnResponseCallback callback : callbacks_) callback(record);
}

size_t ReportHandler::CallbackCount() const {
  CPCritSec guard(&lock_);
  return callbacks_.size();
}

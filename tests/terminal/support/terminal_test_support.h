// Helpers of the terminal's tests.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdint>
#include <string>

#include "common/text_helpers.h"
#include "gateway/st_cpack.h"
#include "terminal/bridge/fut_rsp_manager.h"

namespace terminal_test {

// Processes Qt events until done() holds or a generous deadline passes (readiness,
// never a fixed sleep). Returns done().
template <class Predicate>
bool process_events_until(Predicate done, int seconds = 30) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > seconds * 1000) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

inline st_cpack make_record(uint32_t rt, uint32_t rid = 0, const char* account = "") {
  st_cpack record;
  clear_cpack(record);
  record.rt = rt;
  record.rid = rid;
  copy_field(record.account, account);
  return record;
}

// The answer of the account service to a service login (1001): good or refused.
inline st_cpack service_login_answer(bool good, uint32_t rid = 0) {
  st_cpack record = make_record(TID_SvcLogin, rid);
  record.success = good ? 1 : 0;
  record.rec_count = good ? 1 : 0;
  record.error_id = good ? 0 : 1;
  return record;
}

// Marks the account service as logged in for tests that are not about it: hands a good
// 1001 answer to the bridge's callback, as the gateway would after the service answered,
// so no AMQP broker is needed. The listeners see it as they would the real answer.
inline void mark_service_logged_in(uint32_t rid = 0) {
  st_cpack answer = service_login_answer(true, rid);
  FutRspCallback(&answer);
}

}  // namespace terminal_test

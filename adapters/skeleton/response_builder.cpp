/*
 * Builds response records and hands them to those who wait or listen. post_response fills one
 * record on the stack and passes it, under the adapter lock, to the waiters and then the
 * callbacks; ReporterBase::Respond adds logging and the account. QureyObject::Request sends a
 * record, releases the adapter lock while it sleeps until OnResponse stores the matching answer,
 * then takes the lock again to collect it.
 */
#include "adapters/skeleton/response_builder.h"

#include <algorithm>
#include <cstring>

#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/adapter_state.h"
#include "common/clock.h"
#include "common/gbk.h"
#include "common/intervals.h"
#include "common/log.h"
#include "common/stage_times.h"
#include "common/text_helpers.h"

namespace {
constexpr int kRequestWaitMs = 9000;
}  // namespace

CCritSec& adapter_lock() { return skeleton::state().adapter_lock; }

void post_response(uint32_t rt, bool last, uint32_t rid, const void* payload, int length,
                   const CThostFtdcRspInfoField* error, const char* account) {
  CORVANE_STAGE_MARK(kAdapterPost);
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = rt;
  pack.more = last ? 0 : 1;
  pack.success = 0;
  pack.rec_count = 0;
  pack.error_id = 0;
  pack.rid = rid;
  if (account) copy_text_bounded(pack.account, sizeof pack.account, account);
  if (payload) {
    pack.success = 1;
    pack.rec_count = 1;
    // A negative length copies nothing and a long one is cut to the body, yet success and
    // rec_count stay 1.
    size_t n = static_cast<size_t>(std::clamp(length, 0, static_cast<int>(kCpackBodySize)));
    std::memcpy(reinterpret_cast<char*>(&pack) + kCpackBodyOffset, payload, n);
  }
  if (error && error->ErrorID != 0) {
    // An error overrides a payload given with it: success goes back to 0, while rec_count keeps
    // its 1.
    pack.success = 0;
    pack.error_id = error->ErrorID;
    // A broker may fill ErrorMsg to its last byte without a terminator: read no further.
    size_t n = strnlen(error->ErrorMsg, sizeof error->ErrorMsg);
    std::memcpy(pack.body.vsmess, error->ErrorMsg, n);
    pack.body.vsmess[n] = '\0';
    if (const char* format = skeleton::traits().settings.response_error_log_format)
      print_log(format, static_cast<int>(rt), static_cast<int>(rid), error->ErrorID,
                gbk_to_utf8(error->ErrorMsg, sizeof error->ErrorMsg).c_str());
  }

  skeleton::AdapterState& s = skeleton::state();
  CPCritSec lock(&s.adapter_lock);
  for (QureyObject* waiter : s.waiters) waiter->OnResponse(pack);
  for (OnResponseCallback callback : s.callbacks) callback(&pack);
}

void ReporterBase::Respond(uint32_t rt, bool last, uint32_t rid, const void* payload, int length,
                           const CThostFtdcRspInfoField* error) {
  if (skeleton::traits().settings.log_respond)
    print_log("P: RT=%u RID=%u", static_cast<unsigned>(rt), static_cast<unsigned>(rid));
  if (error && error->ErrorID != 0)
    print_log("@@@@@ %d|%d|%s", static_cast<int>(TID_OnErrRtnOrderAction), error->ErrorID,
              gbk_to_utf8(error->ErrorMsg, sizeof error->ErrorMsg).c_str());
  // A copy, so the reporter's text lock is free again before delivery takes the adapter lock.
  std::string account = Account();
  post_response(rt, last, rid, payload, length, error, account.c_str());
}

// ---- QureyObject ----

QureyObject::QureyObject() {
  CPCritSec lock(&adapter_lock());
  skeleton::state().waiters.insert(this);
}

QureyObject::~QureyObject() {
  // Waits for a delivery running on another thread, which may be calling this object.
  CPCritSec lock(&adapter_lock());
  skeleton::state().waiters.erase(this);
}

bool QureyObject::Request(const st_cpack& request, st_cpack* answer) {
  {
    // Held while the request goes out: a delivery (which reads request_.rid) cannot run
    // between the copy and the rid that Fut_Request writes. Fut_Request only takes
    // leaf locks, and its 800001 echo re-enters this lock on this thread.
    CPCritSec lock(&adapter_lock());
    request_ = request;
    answered_ = false;
    pending_ = true;
    skeleton::Fut_Request(&request_);
  }

  uint64_t deadline = clock_now_ms() + static_cast<uint64_t>(scaled_ms(kRequestWaitMs));
  Lock();
  // answered_ decides, not the wake-up: an early or stale signal goes back to waiting for what is
  // left, such as 7000 ms after 2000 of 9000.
  while (!answered_) {
    uint64_t now = clock_now_ms();
    if (now >= deadline) break;
    TimedWait(static_cast<int>(deadline - now));
  }
  Unlock();

  // Under the lock no delivery can overwrite response_ during the copy. An answer that came just
  // after the deadline still counts, since answered_ is read again, and clearing pending_ makes
  // later ones be dropped.
  CPCritSec lock(&adapter_lock());
  pending_ = false;
  if (!answered_) return false;
  if (answer) *answer = response_;
  return true;
}

void QureyObject::OnResponse(const st_cpack& pack) {
  if (!pending_ || pack.rid != request_.rid) return;
  response_ = pack;
  answered_ = true;
  Signal();
}

// ---- ReportHandler ----

void ReportHandler::OnResponse(st_cpack* pack) {
  if (!pack) return;
  if (pack->error_id != 0)
    print_log("OnResponse %u %u-%s", static_cast<unsigned>(pack->rt),
              static_cast<unsigned>(pack->error_id),
              gbk_to_utf8(pack->body.vsmess, sizeof pack->body.vsmess).c_str());
  // Loaded once, so the pointer tested is the pointer called even if set_callback runs meanwhile.
  OnResponseCallback callback = callback_.load();
  if (!callback) return;
  if (pack->rid == 0) pack->rid = 0xFFFFFFFFu;
  callback(pack);
}

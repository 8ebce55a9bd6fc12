/*
 * Keeps the latest login, orders, positions and instruments taken from gateway records, for lookup
 * by other threads. Update sorts each record by type; a successful login sets the binding, and
 * order and position records count only if their account matches it. The lookups copy an entry out
 * under the same lock, so a caller's copy is not changed by a later Update.
 */
#include "strategy/host_cache.h"

#include <cstring>

#include "common/gbk.h"
#include "common/log.h"
#include "gateway/type_codes.h"

namespace {

// strnlen stops at N, so an array filled to its last byte without a NUL is not read past its end.
template <size_t N>
std::string field(const char (&f)[N]) {
  return std::string(f, strnlen(f, N));
}

}  // namespace

// "rb2505" with '2' and '1' gives "rb2505_2_1". Update stores under this key, so a caller of
// Position must build it the same way.
std::string HostCache::PositionKey(const char* instrument, char direction, char hedge) {
  std::string key(instrument, strnlen(instrument, sizeof(CThostFtdcInstrumentField::InstrumentID)));
  key += '_';
  key += direction;
  key += '_';
  key += hedge;
  return key;
}

bool HostCache::IsBoundLocked(const st_cpack& record) const {
  return bound_ && field(record.account) == binding_.account;
}

void HostCache::Update(const st_cpack& record) {
  std::lock_guard<std::mutex> guard(lock_);
  switch (record.rt) {
    case TID_ReqUserLogin: {
      if (record.error_id != 0) return;
      const std::string account = field(record.account);
      if (account.empty()) return;
      CThostFtdcRspUserLoginField login;
      get_body(record, &login);
      // A repeated login of the same account, as after a reconnect, keeps the orders and positions
      // and only refreshes the ids below. Instruments survive either way.
      if (!bound_ || account != binding_.account) {
        orders_.clear();
        positions_.clear();
        position_answers_ = 0;
        print_log("STG: 绑定账号[%s]", gbk_to_utf8(account).c_str());
      }
      bound_ = true;
      binding_.account = account;
      binding_.broker_id = field(login.BrokerID);
      binding_.user_id = field(login.UserID);
      binding_.session_id = login.SessionID;
      return;
    }
    case TID_OnRtnOrder:
    case TID_ReqQryOrder: {
      if (!IsBoundLocked(record) || record.rec_count == 0) return;
      CThostFtdcOrderField order;
      get_body(record, &order);
      // Orders without a positive number are skipped, since they would overwrite one another under
      // one key. A later record for the same number replaces the earlier one.
      if (order.BrokerOrderSeq > 0) orders_[order.BrokerOrderSeq] = order;
      return;
    }
    case TID_ReqQryInvestorPosition: {
      if (!IsBoundLocked(record)) return;
      // Counted before the checks below, so an empty or failed answer also counts; otherwise an
      // account without positions would look as if it had never answered.
      ++position_answers_;
      if (record.rec_count == 0 || record.error_id != 0) return;
      CThostFtdcInvestorPositionField position;
      get_body(record, &position);
      positions_[PositionKey(position.InstrumentID, position.PosiDirection, position.HedgeFlag)] =
          position;
      return;
    }
    case TID_ReqQryInstrument: {
      if (record.rec_count == 0 || record.error_id != 0) return;
      CThostFtdcInstrumentField instrument;
      get_body(record, &instrument);
      if (instrument.InstrumentID[0] != '\0')
        instruments_[field(instrument.InstrumentID)] = instrument;
      return;
    }
    default:
      return;
  }
}

bool HostCache::Binding(HostBinding* out) const {
  std::lock_guard<std::mutex> guard(lock_);
  // out may be null to ask only whether an account is bound, and it is left untouched when none
  // is.
  if (bound_ && out) *out = binding_;
  return bound_;
}

bool HostCache::IsBound(const st_cpack& record) const {
  std::lock_guard<std::mutex> guard(lock_);
  // Update calls IsBoundLocked directly because it already holds lock_; std::mutex is not
  // re-entrant, so calling IsBound there would deadlock.
  return IsBoundLocked(record);
}

int HostCache::PositionAnswers() const {
  std::lock_guard<std::mutex> guard(lock_);
  return position_answers_;
}

void HostCache::ResetPositionAnswers() {
  std::lock_guard<std::mutex> guard(lock_);
  position_answers_ = 0;
}

// Like Position and Instrument, leaves *out unchanged on a miss and, unlike Binding, requires out
// to be non-null.
bool HostCache::Order(int broker_order_seq, CThostFtdcOrderField* out) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = orders_.find(broker_order_seq);
  if (found == orders_.end()) return false;
  *out = found->second;
  return true;
}

bool HostCache::Position(const std::string& key, CThostFtdcInvestorPositionField* out) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = positions_.find(key);
  if (found == positions_.end()) return false;
  *out = found->second;
  return true;
}

bool HostCache::Instrument(const std::string& id, CThostFtdcInstrumentField* out) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = instruments_.find(id);
  if (found == instruments_.end()) return false;
  *out = found->second;
  return true;
}

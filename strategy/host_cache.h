// HostCache: what the strategy host keeps from the gateway's answers for its built-in
// strategies: the binding (the account, BrokerID, UserID and SessionID of the newest
// successful trading login, 600005 with error_id 0), the bound account's orders by
// BrokerOrderSeq and positions by "<instrument>_<direction>_<hedge>", and instruments
// (shared by every account). A refused login changes nothing; another account's login
// clears the account caches.
//
// Locks: one leaf lock of its own. Update runs on the gateway's delivering threads
// (under an adapter's lock), so nothing calls out or waits under it.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "api/ctp/ctp_fields.h"
#include "gateway/st_cpack.h"

struct HostBinding {
  std::string account;  // GBK, as in the record head
  std::string broker_id;
  std::string user_id;
  int session_id = 0;
};

class HostCache {
 public:
  // One gateway record: 600005, 400003, 600017, 600019, 600026; others are ignored.
  void Update(const st_cpack& record);

  // false while no trading login succeeded.
  bool Binding(HostBinding* out) const;
  // True when the record's head account is the bound account.
  bool IsBound(const st_cpack& record) const;
  // Position answers of the bound account since the binding or the last reset.
  int PositionAnswers() const;
  // The host starts: earlier position answers no longer count as fresh.
  void ResetPositionAnswers();

  bool Order(int broker_order_seq, CThostFtdcOrderField* out) const;
  bool Position(const std::string& key, CThostFtdcInvestorPositionField* out) const;
  bool Instrument(const std::string& id, CThostFtdcInstrumentField* out) const;
  // "<instrument>_<direction>_<hedge>" (instrument as in the record).
  static std::string PositionKey(const char* instrument, char direction, char hedge);

 private:
  // REQUIRES: lock_ held.
  bool IsBoundLocked(const st_cpack& record) const;

  mutable std::mutex lock_;
  HostBinding binding_;
  bool bound_ = false;
  int position_answers_ = 0;
  std::map<int, CThostFtdcOrderField> orders_;
  std::map<std::string, CThostFtdcInvestorPositionField> positions_;
  std::map<std::string, CThostFtdcInstrumentField> instruments_;
};

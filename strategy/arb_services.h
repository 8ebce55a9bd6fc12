// What the built-in strategies' engines use of the host: the gateway, the binding of the
// newest successful trading login, the caches, status records and local order ids.
// Called on ArbThread or the controller's thread with the built-in strategies' lock held.
#pragma once

#include <string>

#include "api/ctp/ctp_fields.h"
#include "gateway/st_cpack.h"
#include "strategy/arb_param.h"
#include "strategy/host_cache.h"

class ArbServices {
 public:
  virtual ~ArbServices() = default;
  // Fut_Request of the gateway.
  virtual int Request(st_cpack* record) = 0;
  virtual int NextRequestId() = 0;
  // false while no trading login succeeded.
  virtual bool Binding(HostBinding* out) = 0;
  // Sends the block as a 700102 status record.
  virtual void PostStatus(const ArbParam& block) = 0;
  // The next local order id (RequestID of an order).
  virtual int NextLocalOrderId() = 0;
  virtual bool CachedInstrument(const std::string& id, CThostFtdcInstrumentField* out) = 0;
  virtual bool CachedOrder(int broker_order_seq, CThostFtdcOrderField* out) = 0;
  virtual bool CachedPosition(const std::string& key, CThostFtdcInvestorPositionField* out) = 0;
  // Position answers of the bound account since the host started.
  virtual int PositionAnswers() = 0;
};

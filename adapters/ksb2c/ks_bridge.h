// The CTP-style trader and market-data APIs over KingstarAPI's. The CTP adapter's core
// (CCTPReporter, CMdSpi) drives the vendor's objects through these: each request is
// converted CTP -> vendor, each callback vendor -> CTP, with kingstar::Convert.
#pragma once

#include "api/ctp/ctp_md_api.h"
#include "api/ctp/ctp_trader_api.h"
#include "api/kingstar/ks_md_api.h"
#include "api/kingstar/ks_trader_api.h"

namespace ksb2c {

// A CTP trader API that owns vendor (null stays null). Its Release releases vendor.
::CThostFtdcTraderApi* make_trader_bridge(KingstarAPI::CThostFtdcTraderApi* vendor);
// A CTP market-data API that owns vendor (null stays null). Its Release releases vendor.
::CThostFtdcMdApi* make_md_bridge(KingstarAPI::CThostFtdcMdApi* vendor);

}  // namespace ksb2c

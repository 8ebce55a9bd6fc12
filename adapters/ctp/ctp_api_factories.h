// The factories of the CTP trader and market-data libraries. Only an adapter library
// links those libraries, so it hands these in (unit tests hand in fakes).
#pragma once

#include "api/ctp/ctp_md_api.h"
#include "api/ctp/ctp_trader_api.h"

using TraderApiFactory = CThostFtdcTraderApi* (*)(const char* flow_path);
using MdApiFactory = CThostFtdcMdApi* (*)(const char* flow_path, bool is_using_udp,
                                          bool is_multicast);

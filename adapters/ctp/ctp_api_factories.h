// The factories of the CTP trader and market-data libraries. Only an adapter library
// links those libraries, so it hands these in (unit tests hand in fakes).
#pragma once

#include <mutex>

#include "api/ctp/ctp_md_api.h"
#include "api/ctp/ctp_trader_api.h"

using TraderApiFactory = CThostFtdcTraderApi* (*)(const char* flow_path);
using MdApiFactory = CThostFtdcMdApi* (*)(const char* flow_path, bool is_using_udp,
                                          bool is_multicast);

// Held while a connect creates and starts a vendor API object (create, register, fronts,
// Init), by the market-data connect and the trader connect alike: a vendor library need
// not create two API objects at once. Nothing else is taken while it is held, and the API's
// own threads never take it.
std::mutex& api_creation_mutex();

// The XT trader library's factory as the XT core takes it: only BA_XT.so links
// XtTraderApi.so and hands xti::XtTraderApi::createXtTraderApi in; unit tests hand in a
// fake.
#pragma once

#include "api/xt/xt_trader_api.h"

// A new API object for the front address ("tcp://host:port" or "host:port"); null when
// none can be made.
using XtApiFactory = xti::XtTraderApi* (*)(const char* address);

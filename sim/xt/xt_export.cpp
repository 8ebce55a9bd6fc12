// XtTraderApi.so's one export: the factory of the API object.
#include "api/xt/xt_trader_api.h"
#include "sim/xt/xt_trader.h"

xti::XtTraderApi* xti::XtTraderApi::createXtTraderApi(const char* address) {
  return new xtsim::XtTrader(address ? address : "");
}

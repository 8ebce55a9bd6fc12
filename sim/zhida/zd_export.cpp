// ShZdTradeLib.so's C export: a new trade-library object (CShZdMessage is exported from
// shzd_message.cpp).
#include "api/zhida/shzd_trade_lib.h"
#include "sim/zhida/zd_trader.h"

extern "C" CV_EXPORT IShZdTradeLib* GetShZdTradeLib() { return new zdsim::ZdTrader(); }

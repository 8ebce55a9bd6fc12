// The hedge side of StrategyGD: following of sample returns, hedge tracking and the
// re-order pass. In this build an instance keeps its links, quotes and contract map and
// receives every routed record here, but places no hedge orders yet.
#include "copytrade/strategy_gd.h"

void StrategyGD::UpdateHedgeOrders(const st_cpack& record) {}

void StrategyGD::ReorderPass() {}

void StrategyGD::GD_OnStgData(st_cpack& record) {}

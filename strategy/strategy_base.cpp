/*
 * Supplies the defaults a plug-in strategy inherits: the text fields start as empty strings, and
 * each operation does nothing, the integer ones returning 0, so a derived class overrides just
 * what it needs.
 */
#include <cstring>

#include "strategy/strategy_sdk.h"

StrategyBase::StrategyBase() { name[0] = instrument[0] = comment[0] = config_file[0] = '\0'; }

// Assignment writes all four arrays in full, so nothing has to be initialised before it runs.
StrategyBase::StrategyBase(const StrategyBase& other) { *this = other; }

StrategyBase& StrategyBase::operator=(const StrategyBase& other) {
  if (this == &other) return *this;
  std::memcpy(name, other.name, sizeof name);
  std::memcpy(instrument, other.instrument, sizeof instrument);
  std::memcpy(comment, other.comment, sizeof comment);
  std::memcpy(config_file, other.config_file, sizeof config_file);
  return *this;
}

StrategyBase::~StrategyBase() = default;

int StrategyBase::DoInit() { return 0; }
int StrategyBase::DoDeInit() { return 0; }
int StrategyBase::DoExecute(CThostFtdcDepthMarketDataField*) { return 0; }
void StrategyBase::OnRtnOrder(CThostFtdcOrderField*) {}
void StrategyBase::OnRtnTrade(CThostFtdcTradeField*) {}

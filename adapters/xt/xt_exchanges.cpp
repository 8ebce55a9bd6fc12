/*
 * Keeps one locked map from instrument to exchange; a later Learn for the same instrument replaces
 * the earlier exchange, and Find returns a copy.
 */
#include "adapters/xt/xt_exchanges.h"

void XtExchanges::Learn(const std::string& instrument, const std::string& exchange) {
  if (instrument.empty() || exchange.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  exchanges_[instrument] = exchange;
}

std::string XtExchanges::Find(const std::string& instrument) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = exchanges_.find(instrument);
  return it == exchanges_.end() ? std::string() : it->second;
}

void XtExchanges::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  exchanges_.clear();
}

XtExchanges& xt_exchanges() {
  // Allocated on first use and left alive, so code running at process exit can still use it.
  static auto* map = new XtExchanges;
  return *map;
}

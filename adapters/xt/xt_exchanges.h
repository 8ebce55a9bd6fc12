// The exchange of each instrument as the XT adapter has seen it: in XT's order, deal and
// position records and in the depth records of its market-data handler. XT orders must
// name their market, and the terminal's orders do not carry one; it subscribes to an
// instrument's quotes before it orders, so the depth record teaches the exchange first.
// One map for the library (every account trades the same instruments). Any thread; the
// lock is a leaf.
#pragma once

#include <map>
#include <mutex>
#include <string>

class XtExchanges {
 public:
  // Remembers instrument's exchange; empty texts are ignored.
  void Learn(const std::string& instrument, const std::string& exchange);
  // The exchange learned for instrument; empty when none.
  std::string Find(const std::string& instrument) const;
  // Forgets everything (tests).
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> exchanges_;
};

// The library's map (never destroyed).
XtExchanges& xt_exchanges();

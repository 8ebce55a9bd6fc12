// A sample plug-in strategy: one limit order when the last price crosses a threshold.
//
// Its description (Expert/<name>.ini) carries, besides the host's keys, two of its own:
//   threshold=3000   the price to watch
//   volume=1         lots of the order
// The first quote tells on which side of the threshold the price starts. When a later
// quote's last price reaches the threshold from below, the strategy buys (opens long) at
// the ask; from above, it sells (opens short) at the bid. It places that one order and
// then only logs the returns it receives.
//
// Copy this file to start your own strategy: derive from StrategyBase, override what
// you need, and name your class once with CORVANE_STRATEGY.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "strategy/strategy_sdk.h"

namespace {

// The value of key in the [STRATEGY] section of an INI file, or "" (a small reader so
// that the plug-in needs nothing but the SDK header).
std::string ReadKey(const char* path, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  bool in_section = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      in_section = line.rfind("[STRATEGY]", 0) == 0;
      continue;
    }
    const size_t eq = line.find('=');
    if (!in_section || eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name == key) return line.substr(eq + 1);
  }
  return "";
}

// A price the quote carries: the API marks a value it does not have (an empty book side,
// no trade yet) with the "no value" mark, the largest double; 0 and below are none either.
// Check every price before an order uses it.
bool IsPrice(double value) { return std::isfinite(value) && value > 0 && value < DBL_MAX; }

}  // namespace

class SampleThreshold : public StrategyBase {
 public:
  // Called at every start: reads the strategy's own settings. A non-zero result keeps
  // the instance stopped.
  int DoInit() override {
    threshold_ = std::atof(ReadKey(config_file, "threshold").c_str());
    volume_ = std::atoi(ReadKey(config_file, "volume").c_str());
    side_ = 0;
    char line[256];
    std::snprintf(line, sizeof line, "%s: threshold %.4f, volume %d", name, threshold_, volume_);
    STAPI_WriteLog(line);
    return threshold_ > 0 && volume_ > 0 ? 0 : -1;
  }

  // Called on the instance's own thread for every quote of the listed instruments.
  int DoExecute(CThostFtdcDepthMarketDataField* quote) override {
    if (ordered_ || !IsPrice(quote->LastPrice)) return 0;
    const int side = quote->LastPrice >= threshold_ ? 1 : -1;
    if (side_ == 0) {  // the first quote: where the price starts
      side_ = side;
      return 0;
    }
    if (side == side_) return 0;
    const bool buy = side > 0;
    const double price = buy ? quote->AskPrice1 : quote->BidPrice1;
    if (!IsPrice(price)) return 0;  // that side of the book is empty: wait for a quote with it
    side_ = side;
    // Direction '0' buy / '1' sell, offset '0' open, hedge flag '1' speculation.
    const int id = STAPI_SendOrder(quote->InstrumentID, price, volume_, buy ? '0' : '1', '0', '1');
    char line[256];
    std::snprintf(line, sizeof line, "%s: %s %d %s at %.4f, order %d", name, buy ? "buy" : "sell",
                  volume_, quote->InstrumentID, price, id);
    STAPI_WriteLog(line);
    ordered_ = id > 0;
    return 0;
  }

  void OnRtnOrder(CThostFtdcOrderField* order) override {
    char line[256];
    std::snprintf(line, sizeof line, "%s: order return %s status %c traded %d", name,
                  order->InstrumentID, order->OrderStatus, order->VolumeTraded);
    STAPI_WriteLog(line);
  }

  void OnRtnTrade(CThostFtdcTradeField* trade) override {
    char line[256];
    std::snprintf(line, sizeof line, "%s: trade return %s %d at %.4f", name, trade->InstrumentID,
                  trade->Volume, trade->Price);
    STAPI_WriteLog(line);
  }

 private:
  double threshold_ = 0;
  int volume_ = 0;
  int side_ = 0;  // 1 above the threshold, -1 below, 0 before the first quote
  bool ordered_ = false;
};

CORVANE_STRATEGY(SampleThreshold)

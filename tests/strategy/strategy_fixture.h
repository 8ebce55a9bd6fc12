// Shared pieces of the strategy SDK's tests: a fixture that runs each case in its own
// program folder (bar files, tick files and logs land there), quote and bar builders.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "api/ctp/ctp_fields.h"
#include "common/platform.h"
#include "common/text_helpers.h"
#include "strategy/st_kdata.h"
#include "tests/support/program_folder.h"

namespace strategy_test {

class StrategyFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.enter();
    platform::reset_module_dir();
  }
  corvane::test::ProgramFolder folder_;
};

inline st_kdata Bar(int date, int time, float close, int volume = 0, int open_interest = 0) {
  st_kdata bar{};
  bar.date = date;
  bar.time = time;
  bar.open = bar.high = bar.low = bar.close = close;
  bar.volume = volume;
  bar.open_interest = open_interest;
  return bar;
}

inline CThostFtdcDepthMarketDataField Quote(const char* id, const char* trading_day,
                                            const char* update_time, double last, int volume = 0,
                                            double open_interest = 0) {
  CThostFtdcDepthMarketDataField q{};
  copy_field(q.InstrumentID, id);
  copy_field(q.TradingDay, trading_day);
  copy_field(q.UpdateTime, update_time);
  q.LastPrice = last;
  q.Volume = volume;
  q.OpenInterest = open_interest;
  q.BidPrice1 = last - 1;
  q.AskPrice1 = last + 1;
  return q;
}

inline std::string ReadFile(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

}  // namespace strategy_test

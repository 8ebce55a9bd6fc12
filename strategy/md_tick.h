// MDTick: the bar builder. It keeps the latest quote per instrument and turns the live
// depth quotes into a tick series, 1-minute bars labelled with their end minute and one
// day bar per trading day (all in Get_mdcenter()'s series), and logs every tick to
// "log/TICK-<instrument>-<trading day>.csv" of the working folder.
//
// The library's one instance (Get_mdtick) is never destroyed. Every member takes
// series_lock(); the gateway's delivering thread feeds quotes through
// on_market_data_locked.
#pragma once

#include <map>
#include <string>

#include "api/ctp/ctp_fields.h"
#include "common/export.h"
#include "strategy/st_kdata.h"
#include "strategy/tick_file_cache.h"

// Tick files: kTickFileFolder + "TICK-<instrument>-<trading day>.csv", relative to the
// working folder; the strategy host deletes those older than kTickFileKeepDays days.
constexpr const char* kTickFileFolder = "log/";
constexpr const char* kTickFileExtension = ".csv";
constexpr int kTickFileKeepDays = 30;

// hhmm lies in a trading session: 09:00-11:30, 13:00-15:15, 21:00-24:00, 00:00-02:30.
bool is_trading_minute(int hhmm);

class CV_EXPORT MDTick {
 public:
  // Tick files kept open at once.
  static constexpr size_t kMaxOpenTickFiles = 64;

  MDTick();
  // Copies the quotes and bars; the copy opens its own tick files.
  MDTick(const MDTick& other);
  MDTick& operator=(const MDTick& other);
  // Closes every tick file.
  ~MDTick();

  // Builds the bars of one quote. A quote outside the trading minutes (or whose bar
  // label is outside them) only updates the latest quote and is logged.
  void OnMarketData(CThostFtdcDepthMarketDataField* quote);
  // Copies the latest quote of the instrument; false (out untouched) when there is none.
  bool GetMarketData(const char* instrument, CThostFtdcDepthMarketDataField* out);

 protected:
  // Appends the tick's line to its trading day's file.
  void SaveTickToFile(CThostFtdcDepthMarketDataField* quote);

  st_kdata tick{};
  TickFileCache tick_files{kMaxOpenTickFiles};
  std::map<std::string, st_kdata> current_bars;
  std::map<std::string, CThostFtdcDepthMarketDataField> last_quotes;
};

extern "C" {
CV_EXPORT MDTick* Get_mdtick();
}

// Takes series_lock() and feeds the quote to Get_mdtick(). Not exported.
void on_market_data_locked(CThostFtdcDepthMarketDataField* quote);

#include "strategy/md_tick.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "common/gbk.h"
#include "common/log.h"
#include "strategy/bar_file.h"
#include "strategy/md_center.h"
#include "strategy/record_text.h"
#include "strategy/series_lock.h"
#include "strategy/trading_day.h"

namespace {

constexpr const char* kTickFileHeader = "Code,Time,LastPrice,Bid,Ask,Amount\n";

int minutes_of(int hhmm) { return (hhmm / 100) * 60 + hhmm % 100; }

void log_outside_session(const CThostFtdcDepthMarketDataField& q, int h, int m, int s, int tmin) {
  print_log("%s|%s|%s|%d|%d|%d|tmin=%d", gbk_to_utf8(q.InstrumentID, sizeof q.InstrumentID).c_str(),
            field_string(q.TradingDay).c_str(), field_string(q.UpdateTime).c_str(), h, m, s, tmin);
}

// The volume a tick adds to its bar: the change of the day's running Volume since the
// instrument's previous quote. The first quote of a run adds 0; a new trading day (or a
// drop of the running total) adds the whole Volume.
int volume_change(const CThostFtdcDepthMarketDataField* previous,
                  const CThostFtdcDepthMarketDataField& quote) {
  if (!previous) return 0;
  if (std::strncmp(previous->TradingDay, quote.TradingDay, sizeof quote.TradingDay) != 0 ||
      quote.Volume < previous->Volume)
    return quote.Volume;
  return quote.Volume - previous->Volume;
}

// Whether the quote can make bars and a tick line: a last price that is a bar price and
// no NaN or infinity among the other values the builder writes (the "no value" mark,
// finite, stands for a value the quote lacks).
bool quote_makes_bars(const CThostFtdcDepthMarketDataField& q) {
  if (!is_bar_price(q.LastPrice)) return false;
  for (double v : {q.BidPrice1, q.AskPrice1, q.Turnover, q.OpenInterest, q.OpenPrice,
                   q.HighestPrice, q.LowestPrice, q.ClosePrice, q.AveragePrice})
    if (!std::isfinite(v)) return false;
  return true;
}

// A day-bar value of the quote, or fallback when the quote lacks it.
float day_value(double value, double fallback) {
  return static_cast<float>(is_bar_price(value) ? value : fallback);
}

// Logs a quote that makes no bars once per instrument, until one of its quotes makes
// bars again. REQUIRES: series_lock() held.
void note_unusable_quote(const std::string& id, const CThostFtdcDepthMarketDataField& q,
                         bool unusable) {
  static std::set<std::string>* const logged = new std::set<std::string>();
  if (!unusable) {
    if (!logged->empty()) logged->erase(id);
    return;
  }
  if (logged->insert(id).second)
    print_log("行情[%s %s]价格无效(最新价%g)，不生成K线和行情记录", gbk_to_utf8(id).c_str(),
              field_string(q.UpdateTime).c_str(), q.LastPrice);
}

}  // namespace

bool is_trading_minute(int hhmm) {
  return (hhmm >= 900 && hhmm <= 1130) || (hhmm >= 1300 && hhmm <= 1515) ||
         (hhmm >= 2100 && hhmm <= 2400) || (hhmm >= 0 && hhmm <= 230);
}

MDTick::MDTick() = default;

MDTick::MDTick(const MDTick& other) {
  CPCritSec guard(&series_lock());
  tick = other.tick;
  current_bars = other.current_bars;
  last_quotes = other.last_quotes;
}

MDTick& MDTick::operator=(const MDTick& other) {
  if (this != &other) {
    CPCritSec guard(&series_lock());
    tick = other.tick;
    current_bars = other.current_bars;
    last_quotes = other.last_quotes;
  }
  return *this;
}

MDTick::~MDTick() {
  CPCritSec guard(&series_lock());
  tick_files.CloseAll();
}

void MDTick::OnMarketData(CThostFtdcDepthMarketDataField* quote) {
  if (!quote) return;
  CPCritSec guard(&series_lock());
  const CThostFtdcDepthMarketDataField& q = *quote;
  const std::string id = field_string(q.InstrumentID);

  auto last = last_quotes.find(id);
  const int added_volume = volume_change(last == last_quotes.end() ? nullptr : &last->second, q);
  last_quotes[id] = q;

  const bool makes_bars = quote_makes_bars(q);
  note_unusable_quote(id, q, !makes_bars);
  if (!makes_bars) return;

  int h = 0, m = 0, s = 0;
  const std::string update_time = field_string(q.UpdateTime);
  std::sscanf(update_time.c_str(), "%d:%d:%d", &h, &m, &s);
  int tmin = h * 100 + m;
  if (!is_trading_minute(tmin)) {
    log_outside_session(q, h, m, s, tmin);
    return;
  }

  MDCenter* center = Get_mdcenter();
  const int date = std::atoi(field_string(q.TradingDay).c_str());
  note_quote_trading_day(date);
  tick = st_kdata{};
  tick.date = date;
  tick.time = h * 10000 + m * 100 + s;
  tick.open = tick.high = tick.low = tick.close = static_cast<float>(q.LastPrice);
  tick.volume = q.Volume;
  tick.open_interest = static_cast<int32_t>(q.OpenInterest);
  center->GetKData(id.c_str(), kKindTick)->Add(tick);

  // The label of the bar this tick belongs to: hh:mm:ss with ss > 0 is in the bar
  // hh:mm + 1; hh:mm:00 closes the bar hh:mm unless it opens a new stretch.
  KData* one_min = center->GetKData(id.c_str(), kKindMinute);
  st_kdata newest{};
  const bool has_bars = one_min->GetAt(0, &newest);
  if (has_bars && (h * 60 + m - minutes_of(newest.time) > 1 || newest.date != date)) tmin += 1;
  if (s > 0 || !has_bars) tmin += 1;
  if (tmin % 100 == 60) tmin = (tmin / 100) * 100 + 100;
  if (tmin > 2399) tmin %= 2400;
  if (!is_trading_minute(tmin)) {
    log_outside_session(q, h, m, s, tmin);
    return;
  }

  const float price = static_cast<float>(q.LastPrice);
  auto current = current_bars.find(id);
  st_kdata bar{};
  if (current != current_bars.end() && current->second.date == date &&
      current->second.time == tmin) {
    bar = current->second;
    bar.high = std::max(bar.high, price);
    bar.low = std::min(bar.low, price);
  } else {
    bar.date = date;
    bar.time = tmin;
    bar.open = bar.high = bar.low = price;
  }
  bar.close = price;
  bar.volume += added_volume;
  bar.open_interest = static_cast<int32_t>(q.OpenInterest);
  current_bars[id] = bar;
  one_min->Add(bar);

  if (tmin < 1600) {
    st_kdata day{};
    day.date = date;
    day.open = day_value(q.OpenPrice, q.LastPrice);
    day.high = day_value(q.HighestPrice, q.LastPrice);
    day.low = day_value(q.LowestPrice, q.LastPrice);
    day.close = day_value(q.ClosePrice > 0.0001 ? q.ClosePrice : q.LastPrice, q.LastPrice);
    day.volume = q.Volume;
    day.open_interest = static_cast<int32_t>(q.OpenInterest);
    day.average = day_value(q.AveragePrice, 0);
    center->GetKData(id.c_str(), kKindDay)->Add(day);
  }

  SaveTickToFile(quote);
}

bool MDTick::GetMarketData(const char* instrument, CThostFtdcDepthMarketDataField* out) {
  if (!instrument) return false;
  CPCritSec guard(&series_lock());
  auto found = last_quotes.find(instrument);
  if (found == last_quotes.end()) return false;
  if (out) *out = found->second;
  return true;
}

void MDTick::SaveTickToFile(CThostFtdcDepthMarketDataField* quote) {
  CPCritSec guard(&series_lock());
  const std::string id = field_string(quote->InstrumentID);
  if (!is_safe_file_id(id.c_str())) return;  // its series are logged as memory-only
  char path[128];
  std::snprintf(path, sizeof path, "%sTICK-%s-%d%s", kTickFileFolder, id.c_str(),
                std::atoi(field_string(quote->TradingDay).c_str()), kTickFileExtension);
  FILE* file = tick_files.Open(path, kTickFileHeader);
  if (!file) return;
  std::fprintf(file, "%s,%s,%0.2f,%0.2f,%0.2f,%d,%0.2f\n", id.c_str(),
               field_string(quote->UpdateTime).c_str(), quote->LastPrice, quote->BidPrice1,
               quote->AskPrice1, quote->Volume, quote->Turnover);
}

MDTick* Get_mdtick() {
  static MDTick* const tick = new MDTick();
  return tick;
}

void on_market_data_locked(CThostFtdcDepthMarketDataField* quote) {
  CPCritSec guard(&series_lock());
  Get_mdtick()->OnMarketData(quote);
}

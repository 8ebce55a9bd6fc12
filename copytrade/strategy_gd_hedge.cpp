// The hedge side of StrategyGD: following of sample returns (GD_OnStgData), hedge
// placement, price and cancel (DoOrder, GetOrderPrice, CancelHedgeOrder), hedge tracking
// (UpdateHedgeOrders) and the re-order pass (ReorderPass). Dispatch thread only.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>

#include "api/ctp/ctp_constants.h"
#include "common/clock.h"
#include "common/gbk.h"
#include "common/gcc_attributes.h"
#include "common/intervals.h"
#include "common/log.h"
#include "common/text_helpers.h"
#include "copytrade/engine.h"
#include "copytrade/order_keys.h"
#include "copytrade/request_refusal.h"
#include "copytrade/strategy_gd.h"

namespace {

// Prices at or below this are no price: the order goes out as an any-price order.
constexpr double kMarketPriceBelow = 0.01;
// A base price must be above this to count; price limits above this to be used.
constexpr double kMinBasePrice = 0.0001;
constexpr double kMinLimitPrice = 0.001;
// The tick assumed when the event's instrument is not cached at all.
constexpr double kUnknownTick = 10.0;
// Ticks beyond the base price of an SHFE/INE market-mode order without a quote.
constexpr int kMarketTicksWithoutQuote = 10;

// A price field (a base price, a quote's limit or extreme) that carries a value: finite,
// above floor, and below the API's "no value" mark (the largest double).
bool HasPrice(double value, double floor) {
  return std::isfinite(value) && value > floor && value < DBL_MAX;
}

// The first of two quote prices that carries a value; 0 when neither does.
double FirstPrice(double preferred, double other) {
  if (HasPrice(preferred, kMinLimitPrice)) return preferred;
  return HasPrice(other, kMinLimitPrice) ? other : 0.0;
}

// A GBK field as UTF-8 for log lines and reports; ASCII (all ids in practice) is taken
// as it is, without a conversion.
std::string Text(const char* field, size_t size) {
  size_t length = strnlen(field, size);
  for (size_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(field[i]) >= 0x80) return gbk_to_utf8(field, size);
  }
  return std::string(field, length);
}
template <size_t N>
std::string Text(const char (&field)[N]) {
  return Text(field, N);
}
std::string Text(const std::string& text) { return Text(text.c_str(), text.size()); }

std::string Format(const char* format, ...) CV_PRINTF(1, 2);
std::string Format(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return std::string();
  return std::string(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

// Builds a request in record: type rt, request id, the account it goes out on and the
// broker record as its body; every other field is cleared.
template <class Rec>
void BuildRequest(st_cpack& record, uint32_t rt, int request_id, const char* account,
                  const Rec& body) {
  clear_cpack(record);
  record.rt = rt;
  record.rid = static_cast<uint32_t>(request_id);
  copy_field(record.account, account);
  put_body(record, body);
}

// A code byte for a text: a missing code shows as a blank, never as a NUL that would
// end the text early.
char Show(char code) { return code ? code : ' '; }

bool IsFinished(char status) {
  return status == ctp::kOrderStatusAllTraded || status == ctp::kOrderStatusPartTradedNotQueueing ||
         status == ctp::kOrderStatusCanceled;
}

bool IsCancelled(char status) {
  return status == ctp::kOrderStatusPartTradedNotQueueing || status == ctp::kOrderStatusCanceled;
}

// status is one of the codes in set (a missing status is none of them).
bool OneOf(char status, const char* set) { return status != 0 && std::strchr(set, status); }

const char* DirectionText(char direction) { return direction == ctp::kDirectionBuy ? "买" : "_卖"; }

const char* OffsetText(char offset) {
  if (offset == ctp::kOffsetOpen) return "开";
  if (offset == ctp::kOffsetClose) return "_平";
  return "_平今";
}

// Whether the side filter lets a sample event through. "只跟多" (1) follows the sample's
// longs: their opening buys and the sells that close them; "只跟空" (2) its shorts: the
// opening sells and the buys that close them. Whether the link is reversed does not
// matter here (it only turns the hedge's direction).
bool PassesSideFilter(const FollowLink& link, char direction, char offset) {
  if (link.side_filter != 1 && link.side_filter != 2) return true;
  char wanted = link.side_filter == 1 ? ctp::kDirectionBuy : ctp::kDirectionSell;
  if (offset != ctp::kOffsetOpen) {
    wanted = wanted == ctp::kDirectionBuy ? ctp::kDirectionSell : ctp::kDirectionBuy;
  }
  return direction == wanted;
}

// "," + the leading letters of the instrument id, upper case, + ",": rb2405 -> ",RB,".
std::string ProductText(const char* instrument, size_t size) {
  std::string text = ",";
  for (size_t i = 0; i < size && instrument[i] >= 'A' && instrument[i] <= 'z'; ++i) {
    char c = instrument[i];
    text += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  text += ',';
  return text;
}

// volume x ratio, truncated toward zero, within int.
int ScaledVolume(int volume, double ratio) {
  double v = static_cast<double>(volume) * ratio;
  if (!(v < static_cast<double>(INT_MAX))) return INT_MAX;
  if (!(v > static_cast<double>(INT_MIN))) return INT_MIN;
  return static_cast<int>(v);
}

// A re-order interval in milliseconds on the engine's clock (CORVANE_TIME_DIVISOR applies).
uint64_t IntervalMs(uint32_t seconds) {
  constexpr uint32_t kMaxSeconds = INT_MAX / 1000;
  if (seconds > kMaxSeconds) seconds = kMaxSeconds;
  return static_cast<uint64_t>(scaled_ms(static_cast<int>(seconds) * 1000));
}

// How long a cancel may stay without any answer before it counts as refused: the hedge's
// re-order interval, at least kMinReorderIntervalSeconds.
uint64_t CancelBoundMs(const HedgeOrder& hedge) {
  const uint32_t seconds = std::max<uint32_t>(hedge.interval, kMinReorderIntervalSeconds);
  return IntervalMs(seconds);
}

// After a local refusal of a cancel (not connected), the next try waits this long; so
// does the next send of a hedge refused before it reached the broker.
constexpr int kLocalRefusalPauseMs = 1000;

// How long a chain waits for its order account: kAccountWaitIntervals re-order intervals.
uint64_t AccountWaitMs(const HedgeOrder& hedge) {
  return CancelBoundMs(hedge) * static_cast<uint64_t>(kAccountWaitIntervals);
}

// An OrderSysID without the blanks the exchanges pad it with.
std::string SysIdText(const char* field, size_t size) {
  std::string text = FieldText(field, size);
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The offset flag of a hedge order: its latest return's, or the one it was sent with.
char HedgeOffset(const HedgeOrder& hedge) {
  return hedge.order.CombOffsetFlag[0] ? hedge.order.CombOffsetFlag[0]
                                       : hedge.input_order.CombOffsetFlag[0];
}

}  // namespace

CThostFtdcOrderField StrategyGD::HedgeAsOrder(const HedgeOrder& hedge) {
  if (hedge.order.OrderStatus != 0) return hedge.order;
  CThostFtdcOrderField o = {};
  const CThostFtdcInputOrderField& in = hedge.input_order;
  copy_field(o.InvestorID, in.InvestorID);
  copy_field(o.InstrumentID, in.InstrumentID);
  o.Direction = in.Direction;
  o.CombOffsetFlag[0] = in.CombOffsetFlag[0];
  o.LimitPrice = in.LimitPrice;
  o.VolumeTotalOriginal = in.VolumeTotalOriginal;
  return o;
}

namespace {

int32_t ReorderLimit(const HedgeOrder& hedge) {
  return HedgeOffset(hedge) == ctp::kOffsetOpen ? hedge.link.open_reorder_limit
                                                : hedge.link.close_reorder_limit;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Reports

void StrategyGD::Report(const std::string& text) {
  clear_cpack(report_record_);
  report_record_.rt = TID_GDLog;
  report_record_.rec_count = 1;
  put_gbk(report_record_.body.vsmess, text);
  engine_.reports().Report(&report_record_);
}

void StrategyGD::LogAndReport(const std::string& text) {
  print_log("%s", text.c_str());
  Report(text);
}

bool StrategyGD::IsOwn(const char* investor, size_t investor_size, const char* user,
                       size_t user_size) const {
  size_t name_length = strnlen(name, sizeof name);
  if (name_length == 0) return false;
  auto same = [&](const char* field, size_t size) {
    return strnlen(field, size) == name_length && std::memcmp(field, name, name_length) == 0;
  };
  return same(investor, investor_size) || same(user, user_size);
}

// ---------------------------------------------------------------------------------------
// Following of sample orders and trades

void StrategyGD::GD_OnStgData(st_cpack& record) {
  if (!running) return;
  const bool is_order = record.rt == TID_OnRtnOrder;
  const bool is_trade = record.rt == TID_OnRtnTrade;
  if (!is_order && !is_trade) return;

  CThostFtdcOrderField order = {};
  CThostFtdcTradeField trade = {};
  const char* investor;
  const char* user;
  char direction;
  char offset;
  if (is_order) {
    get_body(record, &order);
    if (order.CombOffsetFlag[0] == 0) order.CombOffsetFlag[0] = ctp::kOffsetOpen;
    investor = order.InvestorID;
    user = order.UserID;
    direction = order.Direction;
    offset = order.CombOffsetFlag[0];
  } else {
    get_body(record, &trade);
    if (trade.OffsetFlag == 0) trade.OffsetFlag = ctp::kOffsetOpen;
    investor = trade.InvestorID;
    user = trade.UserID;
    direction = trade.Direction;
    offset = trade.OffsetFlag;
  }

  // 1. The link of the sample account.
  auto link_it = links.find(FieldText(investor, sizeof order.InvestorID));
  if (link_it == links.end()) link_it = links.find(FieldText(user, sizeof order.UserID));
  if (link_it == links.end() || link_it->second.active == 0) return;
  FollowLink& link = link_it->second;

  // 2. Side filter.
  if (!PassesSideFilter(link, direction, offset)) return;

  // 3. The sample view: the order, or for a trade the stored order of the trade.
  CThostFtdcOrderField view = {};
  double trade_price = 0.0;
  if (is_order) {
    view = order;
  } else {
    copy_field(view.TradingDay, trade.TradingDay);
    copy_field(view.InvestorID, trade.InvestorID);
    copy_field(view.InstrumentID, trade.InstrumentID);
    view.BrokerOrderSeq = trade.BrokerOrderSeq;
    auto stored = engine_.g_orders.find(OrderKey(view));
    if (stored != engine_.g_orders.end()) view = stored->second;
    view.Direction = trade.Direction;
    view.CombOffsetFlag[0] = trade.OffsetFlag;
    view.CombHedgeFlag[0] = trade.HedgeFlag;
    trade_price = trade.Price;
  }
  if (view.OrderStatus == 0) view.OrderStatus = ctp::kOrderStatusAllTraded;

  // 4. The link remembers the trading day of the last event.
  copy_field(link.trading_day, view.TradingDay);

  // 5. Own account, foreign account, no broker sequence, no investor.
  const std::string view_investor = FieldText(view.InvestorID);
  if (view_investor.empty()) return;
  if (view_investor == FieldText(name)) return;
  const std::string sample = FieldText(link.sample_account);
  if (view_investor != sample && FieldText(view.UserID) != sample) return;
  if (view.BrokerOrderSeq == 0) return;

  // 6. Product filter.
  const std::string product = ProductText(view.InstrumentID, sizeof view.InstrumentID);
  if (link.include != ",," && link.include.find(product) == std::string::npos) return;
  if (link.exclude != ",," && link.exclude.find(product) != std::string::npos) return;

  // 7. The contract traded on the order account.
  const std::string sample_instrument = FieldText(view.InstrumentID);
  auto mapped = contract_map.find(sample_instrument);
  const std::string target = mapped != contract_map.end() ? mapped->second : sample_instrument;

  // 8. Price tick of the sample's instrument, else of the target.
  auto cached = engine_.g_instruments.find(sample_instrument);
  if (cached == engine_.g_instruments.end()) cached = engine_.g_instruments.find(target);
  if (cached != engine_.g_instruments.end()) {
    link.price_tick = cached->second.PriceTick;
  } else {
    print_log("合约 %s|%s  没找到！！！", Text(view.InstrumentID).c_str(), Text(target).c_str());
    link.price_tick = kUnknownTick;
  }

  // 9. Hedge direction and base price.
  char hedge_direction = view.Direction;
  if (link.reverse == 1) {
    hedge_direction =
        view.Direction == ctp::kDirectionBuy ? ctp::kDirectionSell : ctp::kDirectionBuy;
  }
  double base_price = view.LimitPrice;

  // 10. Open or close parameters.
  const char view_offset = view.CombOffsetFlag[0];
  const bool opening = view_offset == ctp::kOffsetOpen;
  const int32_t mode = opening ? link.open_mode : link.close_mode;
  const int32_t ticks = opening ? link.open_ticks : link.close_ticks;
  const int32_t reorder_ticks = opening ? link.open_reorder_ticks : link.close_reorder_ticks;
  const int32_t interval = opening ? link.open_interval : link.close_interval;

  // 11. Follow key: one hedge per sample order, or per trade in mode 2.
  std::string key;
  if (mode == 2) {
    if (!is_trade) return;
    key = TradeKey(trade);
  } else {
    key = OrderKey(view);
  }

  // Mode 1 sizes its hedges from trades while the order is unknown (see FollowCoverage).
  int trade_volume = 0;
  if (mode == 1) {
    const bool order_known = is_order || view.VolumeTotalOriginal > 0;
    bool handled = false;
    trade_volume = TradeFollowVolume(link, key, is_trade, trade, view, order_known, &handled);
    if (handled) return;
  }

  // 12. An event of a sample order already followed: a cancel of the sample order marks
  // its hedge for cancelling.
  auto done = followed.find(key);
  if (done != followed.end() && trade_volume == 0) {
    if (mode == 2 || !IsCancelled(view.OrderStatus)) return;
    auto hedge_it = hedge_orders.find(done->second);
    if (hedge_it == hedge_orders.end()) return;
    HedgeOrder& hedge = hedge_it->second;
    if (hedge.state == kHedgeAwaitingAccount) {
      // Never reached the broker: the chain ends with its sample order, nothing to cancel.
      print_log("GD_OnStgData 【收到撤单】 %d|%s 待发对冲 ID=%d 不再发出", view.BrokerOrderSeq,
                Text(view.InstrumentID).c_str(), done->second);
      Report(Format("【收到撤单】 %d|%s|%s|S=%c, 【对冲撤单】 ID=%d|待发，不再发出",
                    view.BrokerOrderSeq, Text(view.InvestorID).c_str(),
                    Text(view.InstrumentID).c_str(), Show(view.OrderStatus), done->second));
      JournalEnded(done->second, hedge);
      hedge_orders.erase(hedge_it);
      return;
    }
    hedge.state = kHedgeToCancel;
    const CThostFtdcOrderField& h = hedge.order;
    std::string text =
        Format("【收到撤单】 %d|%s|%s|%s|%s|%0.3f|%d|S=%c, 【对冲撤单】 ID=%d|%d|%s|%s|%s|%0.3f|%d",
               view.BrokerOrderSeq, Text(view.UserID).c_str(), Text(view.InvestorID).c_str(),
               Text(view.InstrumentID).c_str(), DirectionText(view.Direction), view.LimitPrice,
               view.VolumeTotalOriginal, Show(view.OrderStatus), h.RequestID, h.BrokerOrderSeq,
               log_name_.c_str(), Text(h.InstrumentID).c_str(), DirectionText(h.Direction),
               h.LimitPrice, h.VolumeTotalOriginal);
    print_log("GD_OnStgData %s", text.c_str());
    Report(text);
    return;
  }

  // 13. A new hedge: the event must qualify for the mode; then the volume.
  int volume = ScaledVolume(view.VolumeTotalOriginal, link.ratio);
  switch (mode) {
    case 0: {
      if (!is_order) return;
      const std::string unit = FieldText(view.BusinessUnit);
      if (!unit.empty() && std::strstr("KST|HS", unit.c_str())) {
        if (!OneOf(view.OrderStatus, "a013")) return;
      } else {
        if (view.OrderSubmitStatus != 0 && view.OrderSubmitStatus != ctp::kSubmitAccepted) return;
        if (!OneOf(view.OrderStatus, "d013")) return;
      }
      break;
    }
    case 1:
      // TradeFollowVolume decided: only the lots still missing.
      if (is_trade) base_price = trade_price;
      volume = trade_volume;
      break;
    case 2:
      base_price = trade_price;
      volume = ScaledVolume(trade.Volume, link.ratio);
      break;
    default:
      break;
  }
  if (mode != 1) {
    if (link.fixed_volume > 0) volume = link.fixed_volume;
    if (volume < 1) volume = 1;
  }

  // 14. Forced closes are closed as plain closes.
  char hedge_offset = view_offset;
  if (hedge_offset == ctp::kOffsetForceClose || hedge_offset == ctp::kOffsetForceOff ||
      hedge_offset == ctp::kOffsetLocalForceClose) {
    hedge_offset = ctp::kOffsetClose;
  }

  // 15, 16. Price and order.
  const double price =
      GetOrderPrice(name, target, hedge_direction, base_price, ticks, 0.0, link.market);
  const int request_id =
      DoOrder(link, target, hedge_direction, price, link.market, volume, hedge_offset, key,
              static_cast<uint32_t>(interval), view.InvestorID, link.price_tick, reorder_ticks, 0);
  if (mode == 1 && request_id <= 0) {
    // Nothing went out: the lots are still missing, and a later event may hedge them.
    auto cov = coverage.find(key);
    if (cov != coverage.end()) cov->second.hedge_lots -= volume;
  }

  // 17. Report.
  std::string text;
  if (is_order) {
    text = Format(
        "【收到委托】 账号=%s|%s|委托号=%d|%s|%s|%s|%0.3f|%d|S=%c 【对冲下单】 "
        "ID=%d|%s|%s|%s|%c-%s|%0.3f|%d| [%s]",
        Text(view.UserID).c_str(), Text(view.InvestorID).c_str(), view.BrokerOrderSeq,
        Text(view.InstrumentID).c_str(), DirectionText(view.Direction), OffsetText(view_offset),
        view.LimitPrice, view.VolumeTotalOriginal, Show(view.OrderStatus), request_id,
        log_name_.c_str(), Text(target).c_str(), DirectionText(hedge_direction), Show(hedge_offset),
        OffsetText(view_offset), price, volume, "");
  } else {
    text = Format(
        "【收到成交】 "
        "账号=%s|%s|委托号=%d|%s|%s|%s|委托价=%0.3f|成交价=%0.3f|V=%d|本次成交=%d|ST=%c"
        "  【对冲下单】 ID=%d|%s|%s|%s|%s|%0.3f|%d| [%s]",
        Text(trade.UserID).c_str(), Text(trade.InvestorID).c_str(), trade.BrokerOrderSeq,
        Text(trade.InstrumentID).c_str(), DirectionText(view.Direction), OffsetText(view_offset),
        view.LimitPrice, trade.Price, view.VolumeTotalOriginal, trade.Volume,
        Show(view.OrderStatus), request_id, log_name_.c_str(), Text(target).c_str(),
        DirectionText(hedge_direction), OffsetText(view_offset), price, volume, "");
  }
  print_log("GD_OnStgData %s", text.c_str());
  Report(text);
}

int StrategyGD::TradeFollowVolume(const FollowLink& link, const std::string& key, bool is_trade,
                                  const CThostFtdcTradeField& trade,
                                  const CThostFtdcOrderField& view, bool order_known,
                                  bool* handled) {
  *handled = true;
  const bool followed_before = followed.count(key) != 0;
  // Only a trade opens a follow; a trade of a cancelled order opens none.
  if (!followed_before && (!is_trade || OneOf(view.OrderStatus, "5x"))) return 0;
  auto existing = coverage.find(key);
  if (followed_before && IsCancelled(view.OrderStatus)) {
    // Sized from the order: the hedge is cancelled with the order (below). Sized from
    // trades: every hedge stands for lots that traded, so it stays.
    if (existing == coverage.end() || existing->second.order_known) *handled = false;
    return 0;
  }
  // Followed before without a mode 1 count (the link's mode was another then): done.
  if (followed_before && existing == coverage.end()) return 0;
  FollowCoverage& cov = coverage[key];
  if (is_trade) {
    // A trade seen before (a replayed return) counts once.
    if (!cov.trades.insert(TradeKey(trade)).second) return 0;
    if (trade.Volume > 0 && cov.sample_lots <= INT_MAX - trade.Volume)
      cov.sample_lots += trade.Volume;
  }
  int want;
  if (link.fixed_volume > 0) {
    want = link.fixed_volume;
  } else if (order_known) {
    want = ScaledVolume(view.VolumeTotalOriginal, link.ratio);
  } else {
    want = ScaledVolume(cov.sample_lots, link.ratio);
  }
  if (want < 1) want = 1;
  if (order_known) cov.order_known = true;
  const int missing = want - cov.hedge_lots;
  if (missing <= 0) {
    // Counted without a hedge: journalled on its own, so that a restart counts it once.
    if (is_trade) JournalCoverage(link, key, view.InstrumentID);
    return 0;
  }
  cov.hedge_lots += missing;
  *handled = false;
  return missing;
}

std::string StrategyGD::UnhedgedText(int request_id, const CThostFtdcOrderField& o,
                                     const std::string& account, int rest) {
  return Format("【对冲未成】 ID=%d|委托号=%d|%s|%s|%s|%0.3f|委托=%d|成交=%d|未对冲=%d|状态=%c",
                request_id, o.BrokerOrderSeq, account.c_str(), Text(o.InstrumentID).c_str(),
                DirectionText(o.Direction), o.LimitPrice, o.VolumeTotalOriginal, o.VolumeTraded,
                rest, Show(o.OrderStatus));
}

void StrategyGD::ReportUnhedged(int request_id, const CThostFtdcOrderField& o, int rest) {
  LogAndReport(UnhedgedText(request_id, o, log_name_, rest));
}

void StrategyGD::JournalCoverage(const FollowLink& link, const std::string& key,
                                 const char* instrument) {
  CThostFtdcInputOrderField none = {};
  copy_field(none.InstrumentID, instrument);
  none.Direction = ctp::kDirectionBuy;
  none.CombOffsetFlag[0] = ctp::kOffsetOpen;
  Journal(link, key, 0, none, 0, 0, 0, 0, 0.0);
}

void StrategyGD::JournalNeverSent(int request_id, const HedgeOrder& hedge) {
  CThostFtdcInputOrderField none = hedge.input_order;
  none.VolumeTotalOriginal = 0;
  Journal(hedge.link, hedge.tag, request_id, none, hedge.interval, hedge.reorder_ticks,
          hedge.reorder_count, hedge.market, hedge.price_tick);
}

void StrategyGD::JournalEnded(int request_id, const HedgeOrder& hedge) {
  JournalNeverSent(-request_id, hedge);
}

void StrategyGD::Journal(const FollowLink& link, const std::string& tag, int request_id,
                         const CThostFtdcInputOrderField& input, uint32_t interval,
                         int32_t reorder_ticks, int32_t reorder_count, int32_t market,
                         double price_tick) {
  JournalEntry entry;
  entry.key = tag;
  entry.request_id = request_id;
  entry.instrument = FieldText(input.InstrumentID);
  entry.direction = input.Direction;
  entry.offset = input.CombOffsetFlag[0];
  entry.price = input.LimitPrice;
  entry.volume = input.VolumeTotalOriginal;
  entry.interval = interval;
  entry.reorder_ticks = reorder_ticks;
  entry.reorder_count = reorder_count;
  entry.reorder_limit =
      entry.offset == ctp::kOffsetOpen ? link.open_reorder_limit : link.close_reorder_limit;
  entry.market = market;
  entry.price_tick = price_tick;
  auto cov = coverage.find(tag);
  if (cov != coverage.end()) {
    entry.sample_lots = cov->second.sample_lots;
    entry.hedge_lots = cov->second.hedge_lots;
    entry.order_known = cov->second.order_known;
    // Every trade counted so far, so that a replay after a restart counts none twice.
    for (const std::string& t : cov->second.trades) {
      if (!entry.trade_keys.empty()) entry.trade_keys += '\n';
      entry.trade_keys += t;
    }
  }
  if (request_id > 0 && entry.volume > 0) book.journalled_ids.insert(request_id);
  std::string error;
  const JournalId id{FieldText(name), FieldText(link.sample_account), FieldText(link.trading_day)};
  if (!engine_.journal().Append(id, entry, &error)) {
    LogAndReport("【跟单日志】 写入失败，重启后此对冲可能被重复下单: " + error);
  }
}

// ---------------------------------------------------------------------------------------
// Placement, price and cancel

int StrategyGD::DoOrder(const FollowLink& link, const std::string& instrument, char direction,
                        double price, int32_t market, int volume, char offset,
                        const std::string& tag, uint32_t interval, const char* sample_account,
                        double price_tick, int32_t reorder_ticks, int32_t reorder_count) {
  if (!running || name[0] == 0) return 0;

  CThostFtdcInputOrderField input = {};
  copy_field(input.InvestorID, name);
  copy_field(input.InstrumentID, instrument.c_str());
  input.Direction = direction;
  input.CombOffsetFlag[0] = offset;
  input.CombHedgeFlag[0] = ctp::kHedgeSpeculation;
  input.VolumeCondition = ctp::kVolumeConditionAny;
  input.MinVolume = 1;
  input.ContingentCondition = ctp::kContingentImmediately;
  input.StopPrice = 0;
  input.ForceCloseReason = ctp::kForceCloseNotForceClose;
  input.IsAutoSuspend = 0;
  input.UserForceClose = 0;
  input.VolumeTotalOriginal = volume;
  if (price > kMarketPriceBelow) {
    input.OrderPriceType = ctp::kPriceTypeLimitPrice;
    input.LimitPrice = price;
    input.TimeCondition = ctp::kTimeConditionGFD;
  } else {
    // The exchanges take any-price orders only as immediate-or-cancel; the rest of such
    // an order ends cancelled and the re-order pass reports it.
    input.OrderPriceType = ctp::kPriceTypeAnyPrice;
    input.LimitPrice = 0;
    input.TimeCondition = ctp::kTimeConditionIOC;
  }
  if (volume < 1) return -1;

  // A hedge taken over from the journal keeps its request id, and an id journalled today
  // by an earlier process (the gateway's ids start from the time of day, so a restart
  // within seconds hands them out again) names an order at the broker: a new hedge takes
  // neither. The place found here is where the hedge goes in below (nothing changes the
  // map in between: deliveries only queue records for this thread).
  int request_id = engine_.NextRequestId();
  auto place = hedge_orders.lower_bound(request_id);
  const size_t max_tries = book.journalled_ids.size() + hedge_orders.size() + 8;
  for (size_t tries = 0;
       tries < max_tries && ((place != hedge_orders.end() && place->first == request_id) ||
                             book.journalled_ids.count(request_id) != 0);
       ++tries) {
    request_id = engine_.NextRequestId();
    place = hedge_orders.lower_bound(request_id);
  }
  input.RequestID = request_id;

  BuildRequest(work_record, TID_ReqOrderInsert, request_id, name, input);
  auto cached = engine_.g_instruments.find(instrument);
  if (cached != engine_.g_instruments.end()) {
    copy_text_bounded(work_record.reserved3, sizeof work_record.reserved3,
                      FieldText(cached->second.ExchangeID).c_str());
  }
  // Journalled before it goes out: after a crash a hedge may be in the journal and not at
  // the broker, never the other way round.
  Journal(link, tag, request_id, input, interval, reorder_ticks, reorder_count, market, price_tick);
  if (engine_.FutRequest(&work_record) != 0) return -1;

  HedgeOrder hedge;
  hedge.link = link;
  hedge.tag = tag;
  copy_field(hedge.sample_account, sample_account);
  hedge.input_order = input;
  hedge.placed_at_ms = clock_now_ms();
  hedge.interval = interval;
  hedge.state = kHedgeWorking;
  hedge.reorder_ticks = reorder_ticks;
  hedge.price_tick = price_tick;
  hedge.reorder_count = reorder_count;
  hedge.market = market;
  if (book.highest_order_day == FieldText(link.trading_day))
    hedge.order_seq_floor = book.highest_order_seq;
  hedge.placement = ++book.placements;
  if (place != hedge_orders.end() && place->first == request_id) {
    place->second = std::move(hedge);
  } else {
    hedge_orders.emplace_hint(place, request_id, std::move(hedge));
  }
  followed[tag] = request_id;

  print_log(
      "[%p|%s|%s] DoOrder %d [K=%s|%s BS=%c|Offset=%s||%s|%d|%s|%0.4f|%d|%d|%c|T=%0.2f|TF=%d|N=%d]",
      static_cast<void*>(this), Text(input.InvestorID).c_str(), Text(input.InstrumentID).c_str(),
      request_id, "", offset == ctp::kOffsetOpen ? "开仓" : "平仓", Show(direction),
      Text(input.CombOffsetFlag).c_str(), "", 0, Text(input.InstrumentID).c_str(), input.LimitPrice,
      input.VolumeTotalOriginal, 0, ctp::kOrderStatusUnknown, price_tick, reorder_ticks,
      reorder_count);
  return request_id;
}

double StrategyGD::GetPriceTick(const std::string& instrument) const {
  auto cached = engine_.g_instruments.find(instrument);
  return cached == engine_.g_instruments.end() ? 1.0 : cached->second.PriceTick;
}

double StrategyGD::GetOrderPrice(const char* /*name*/, const std::string& instrument,
                                 char direction, double base, int32_t ticks, double fallback,
                                 int32_t mode) {
  const double p0 = HasPrice(base, kMinBasePrice) ? base : fallback;
  const bool buy = direction == ctp::kDirectionBuy;
  auto quote = quotes.find(instrument);

  // Without a price to start from, a limit price would be a number of ticks above zero;
  // such a hedge goes out as in market mode.
  if (mode == 1 || !HasPrice(p0, kMinBasePrice)) {
    auto cached = engine_.g_instruments.find(instrument);
    if (cached == engine_.g_instruments.end()) return 0.0;
    const std::string exchange = FieldText(cached->second.ExchangeID);
    // SHFE and INE take no any-price orders: their market price is the price limit.
    if (exchange != "SHFE" && exchange != "INE") return 0.0;
    if (quote != quotes.end()) {
      // Only a field with a value prices the hedge; a quote without any goes on as if
      // there were none.
      const CThostFtdcDepthMarketDataField& q = quote->second;
      const double limit = buy ? FirstPrice(q.UpperLimitPrice, q.HighestPrice)
                               : FirstPrice(q.LowerLimitPrice, q.LowestPrice);
      if (limit > 0) return limit;
    } else {
      engine_.SubscribeInstrument(instrument.c_str());
    }
    const double offset = kMarketTicksWithoutQuote * cached->second.PriceTick;
    return buy ? p0 + offset : p0 - offset;
  }

  const double tick = GetPriceTick(instrument);
  double p = buy ? p0 + ticks * tick : p0 - ticks * tick;
  if (quote != quotes.end()) {
    const CThostFtdcDepthMarketDataField& q = quote->second;
    const double lower = FirstPrice(q.LowerLimitPrice, q.LowestPrice);
    const double upper = FirstPrice(q.UpperLimitPrice, q.HighestPrice);
    // A bound the quote does not carry (0, or a field without a value) is no bound:
    // clamping to it would turn the order into an any-price order or a no-value price.
    if (lower > 0 && p < lower) {
      p = lower;
    } else if (upper > 0 && p > upper) {
      p = upper;
    }
  } else {
    engine_.SubscribeInstrument(instrument.c_str());
  }
  return p;
}

bool StrategyGD::CanCancel(const std::string& trading_day, const std::string& instrument) {
  auto it = cancelled_by_instrument.find({trading_day, instrument});
  if (it == cancelled_by_instrument.end() || it->second.size() < kCancelLimit) return true;
  print_log("已撤单[%s|%s|%d]次，禁止撤单，只能用市价单！！！", log_name_.c_str(),
            Text(instrument).c_str(), static_cast<int>(it->second.size()));
  return false;
}

void StrategyGD::CountCancelled(const CThostFtdcOrderField& order) {
  if (order.OrderStatus != 0 && !IsCancelled(order.OrderStatus)) return;
  cancelled_by_instrument[{FieldText(order.TradingDay), FieldText(order.InstrumentID)}].insert(
      order.BrokerOrderSeq);
}

bool StrategyGD::CancelHedgeOrder(HedgeOrder& hedge) {
  const CThostFtdcOrderField& order = hedge.order;
  if (order.OrderStatus == 0 || IsFinished(order.OrderStatus)) return true;
  const std::string trading_day = FieldText(order.TradingDay);
  if (!CanCancel(trading_day, FieldText(order.InstrumentID))) return false;

  CThostFtdcInputOrderActionField action = {};
  copy_field(action.BrokerID, order.BrokerID);
  copy_field(action.OrderRef, order.OrderRef);
  action.FrontID = order.FrontID;
  action.SessionID = order.SessionID;
  copy_field(action.ExchangeID, order.ExchangeID);
  copy_field(action.OrderSysID, order.OrderSysID);
  copy_field(action.UserID, order.UserID);
  copy_field(action.InstrumentID, order.InstrumentID);
  action.OrderActionRef = order.BrokerOrderSeq;
  action.ActionFlag = ctp::kActionFlagDelete;
  if (FieldText(order.ClearingPartID) == "WR") {
    copy_field(action.InvestorID, order.UserID);
  } else {
    copy_field(action.InvestorID, order.InvestorID);
  }

  print_log("==ST [%s] 撤单 ref=%s[%s|%d|%s|%d|%f|%d]==", log_name_.c_str(),
            Text(order.OrderRef).c_str(), Text(order.OrderSysID).c_str(), order.BrokerOrderSeq,
            Text(order.InstrumentID).c_str(), order.VolumeTotalOriginal, order.LimitPrice,
            order.VolumeTraded);

  const DayOrder key{trading_day, order.BrokerOrderSeq};
  if (!cancel_requested.insert(key).second) return false;

  const int request_id = engine_.NextRequestId();
  // The broker echoes RequestID in its refusals; they are matched to the hedge by it.
  action.RequestID = request_id;
  BuildRequest(work_record, TID_ReqOrderAction, request_id, name, action);
  if (engine_.FutRequest(&work_record) != 0) {
    // Nothing went out, so nothing is pending: a later pass may try again.
    cancel_requested.erase(key);
    return false;
  }
  hedge.cancel_request_id = request_id;
  hedge.cancel_heard_at_ms = clock_now_ms();
  return true;
}

// ---------------------------------------------------------------------------------------
// Tracking

void StrategyGD::UpdateHedgeOrders(const st_cpack& record) {
  switch (record.rt) {
    case TID_ReqOrderInsert:
      OnOrderAnswer(record);
      break;
    case TID_OnRtnOrder: {
      CThostFtdcOrderField order;
      get_body(record, &order);
      OnOwnOrderReturn(order);
      break;
    }
    case TID_OnErrRtnOrderInsert:
      OnInsertError(record);
      break;
    case TID_ReqQryOrder:
      OnOrderQueryAnswer(record);
      break;
    case TID_ReqOrderAction: {
      if (record.error_id == 0) break;
      CThostFtdcInputOrderActionField action;
      get_body(record, &action);
      int request_id =
          static_cast<int>(record.rid) ? static_cast<int>(record.rid) : action.RequestID;
      OnCancelRefused(
          request_id, action.OrderActionRef,
          IsOwn(action.InvestorID, sizeof action.InvestorID, action.UserID, sizeof action.UserID),
          record.error_id, Text(record.body.vsmess));
      break;
    }
    case TID_OnErrRtnOrderAction: {
      CThostFtdcOrderActionField action;
      get_body(record, &action);
      OnCancelRefused(
          action.RequestID, action.OrderActionRef,
          IsOwn(action.InvestorID, sizeof action.InvestorID, action.UserID, sizeof action.UserID),
          record.error_id, Text(record.body.vsmess));
      break;
    }
    default:
      break;
  }
}

std::map<int, HedgeOrder>::iterator StrategyGD::FindOwnHedge(const st_cpack& record,
                                                             CThostFtdcInputOrderField* input) {
  get_body(record, input);
  if (!IsOwn(input->InvestorID, sizeof input->InvestorID, input->UserID, sizeof input->UserID)) {
    return hedge_orders.end();
  }
  return hedge_orders.find(input->RequestID);
}

void StrategyGD::OnOrderAnswer(const st_cpack& record) {
  CThostFtdcInputOrderField input;
  auto it = FindOwnHedge(record, &input);
  if (it == hedge_orders.end()) return;
  if (it->second.answered_at_ms == 0) it->second.answered_at_ms = clock_now_ms();
  if (record.error_id == 0) book.answers_inserts = true;
  std::string text =
      Format("==ST [%s|%d]委托响应[%d|%s] ref=%s[%s|%d|%f]==", Text(input.InvestorID).c_str(),
             input.RequestID, static_cast<int>(record.error_id), Text(record.body.vsmess).c_str(),
             Text(input.OrderRef).c_str(), Text(input.InstrumentID).c_str(),
             input.VolumeTotalOriginal, input.LimitPrice);
  if (record.error_id != 0) {
    // The same refusal may come twice (the answer and the error return).
    if (it->second.state == kHedgeAwaitingAccount) return;
    if (RefusalContradicted(it->first, it->second, record)) return;
    if (RequestNeverLeft(record.error_id)) {
      WaitForAccount(it->first, it->second, record.error_id, Text(record.body.vsmess));
      return;
    }
    if (AwaitsOutcome(it->first, it->second, record.error_id, Text(record.body.vsmess))) return;
    // The followed entry stays: the same sample event is not hedged twice. The chain ends
    // here with its whole volume unhedged.
    const int request_id = it->first;
    CThostFtdcOrderField sent = HedgeAsOrder(it->second);
    JournalEnded(request_id, it->second);
    hedge_orders.erase(it);
    LogAndReport(text);
    ReportUnhedged(request_id, sent, sent.VolumeTotalOriginal);
    return;
  }
  it->second.input_order = input;
  print_log("%s", text.c_str());
}

std::map<int, HedgeOrder>::iterator StrategyGD::HedgeOfOrder(const CThostFtdcOrderField& order) {
  if (order.BrokerOrderSeq <= 0) return hedge_orders.end();
  for (auto it = hedge_orders.begin(); it != hedge_orders.end(); ++it) {
    const CThostFtdcOrderField& known = it->second.order;
    if (known.OrderStatus != 0 && known.BrokerOrderSeq == order.BrokerOrderSeq &&
        FieldText(known.TradingDay) == FieldText(order.TradingDay) &&
        FieldText(known.InstrumentID) == FieldText(order.InstrumentID)) {
      return it;
    }
    if (known.OrderStatus == 0 && IsJournalledOrder(it->second, order)) return it;
  }
  return hedge_orders.end();
}

bool StrategyGD::IsJournalledOrder(const HedgeOrder& hedge, const CThostFtdcOrderField& order) {
  if (hedge.journalled_order_seq <= 0 || hedge.journalled_order_seq != order.BrokerOrderSeq)
    return false;
  // The same day's order, of the same contract and side; an exchange number both name
  // must agree.
  const CThostFtdcInputOrderField& sent = hedge.input_order;
  if (FieldText(order.TradingDay) != FieldText(hedge.link.trading_day) ||
      FieldText(order.InstrumentID) != FieldText(sent.InstrumentID) ||
      order.Direction != sent.Direction) {
    return false;
  }
  const std::string sys_id = SysIdText(order.OrderSysID, sizeof order.OrderSysID);
  return sys_id.empty() || hedge.journalled_sys_id.empty() || sys_id == hedge.journalled_sys_id;
}

void StrategyGD::JournalOrderNumber(int request_id, HedgeOrder& hedge) {
  const CThostFtdcOrderField& o = hedge.order;
  if (hedge.journalled_order_seq != 0 || o.BrokerOrderSeq <= 0) return;
  hedge.journalled_order_seq = o.BrokerOrderSeq;
  hedge.journalled_sys_id = SysIdText(o.OrderSysID, sizeof o.OrderSysID);
  book.journalled_orders.insert({FieldText(o.TradingDay), o.BrokerOrderSeq});
  JournalEntry entry;
  entry.kind = JournalKind::kOrderNumber;
  entry.key = hedge.tag;
  entry.request_id = request_id;
  entry.instrument = FieldText(hedge.input_order.InstrumentID);
  entry.direction = hedge.input_order.Direction;
  entry.broker_order_seq = hedge.journalled_order_seq;
  entry.order_sys_id = hedge.journalled_sys_id;
  std::string error;
  const JournalId id{FieldText(name), FieldText(hedge.link.sample_account),
                     FieldText(hedge.link.trading_day)};
  if (!engine_.journal().Append(id, entry, &error))
    LogAndReport("【跟单日志】 写入失败，重启后此对冲的委托可能对不上: " + error);
}

void StrategyGD::OnOwnOrderReturn(const CThostFtdcOrderField& order) {
  const std::string instrument = FieldText(order.InstrumentID);
  // Every contract an order return names gets quotes, also the sample accounts'.
  if (!instrument.empty() && quotes.find(instrument) == quotes.end()) {
    engine_.SubscribeInstrument(instrument.c_str());
  }
  if (!IsOwn(order.InvestorID, sizeof order.InvestorID, order.UserID, sizeof order.UserID)) {
    return;
  }
  CountCancelled(order);
  const std::string day = FieldText(order.TradingDay);
  if (day > book.highest_order_day) {
    book.highest_order_day = day;
    book.highest_order_seq = 0;
  }
  if (day == book.highest_order_day)
    book.highest_order_seq = std::max(book.highest_order_seq, order.BrokerOrderSeq);

  const std::string key = OrderKey(order);
  auto own = own_orders.find(key);
  if (!IsFinished(order.OrderStatus) && own != own_orders.end() &&
      (own->second.OrderStatus == 0 || IsFinished(own->second.OrderStatus))) {
    return;  // a late return of a finished order
  }
  own_orders[key] = order;

  auto it = hedge_orders.find(order.RequestID);
  if (it == hedge_orders.end()) it = HedgeOfOrder(order);
  if (it == hedge_orders.end()) return;
  if (it->second.state == kHedgeAwaitingAccount) {
    // It reached the broker after all: tracked as placed, never sent again.
    print_log("==ST [%s|%d]待发对冲已有委托回报，不再重发", log_name_.c_str(), order.RequestID);
    it->second.state = kHedgeWorking;
    it->second.account_wait_until_ms = 0;
  }
  it->second.order = order;
  it->second.order.RequestID = it->first;
  it->second.restored = false;
  JournalOrderNumber(it->first, it->second);
  // The broker speaks of the order: a pending cancel is not without an answer.
  if (it->second.cancel_request_id != 0) it->second.cancel_heard_at_ms = clock_now_ms();
  print_log(
      "GD_OnStgData %s",
      Format("【委托更新】 [%s|ID=%d] 委托号=%d|%s|%s|数量=%d|价格=%0.3f|成交=%d|状态=%c|%s|%s|",
             Text(order.InvestorID).c_str(), order.RequestID, order.BrokerOrderSeq,
             instrument.c_str(), order.Direction == ctp::kDirectionBuy ? "买" : "卖",
             order.VolumeTotalOriginal, order.LimitPrice, order.VolumeTraded,
             Show(order.OrderStatus), Text(order.OrderRef).c_str(), Text(order.OrderSysID).c_str())
          .c_str());
}

void StrategyGD::OnInsertError(const st_cpack& record) {
  CThostFtdcInputOrderField input;
  auto it = FindOwnHedge(record, &input);
  if (it == hedge_orders.end() || it->second.state == kHedgeAwaitingAccount) return;
  if (it->second.answered_at_ms == 0) it->second.answered_at_ms = clock_now_ms();
  if (RefusalContradicted(it->first, it->second, record)) return;
  if (RequestNeverLeft(record.error_id)) {
    WaitForAccount(it->first, it->second, record.error_id, Text(record.body.vsmess));
    return;
  }
  if (AwaitsOutcome(it->first, it->second, record.error_id, Text(record.body.vsmess))) return;
  const int request_id = it->first;
  CThostFtdcOrderField sent = HedgeAsOrder(it->second);
  JournalEnded(request_id, it->second);
  hedge_orders.erase(it);
  LogAndReport(Format("==ST [%s|%d]错单 ref=%s[%s|%d|%f]==", log_name_.c_str(), input.RequestID,
                      Text(input.OrderRef).c_str(), Text(input.InstrumentID).c_str(),
                      input.VolumeTotalOriginal, input.LimitPrice));
  ReportUnhedged(request_id, sent, sent.VolumeTotalOriginal);
}

void StrategyGD::OnCancelRefused(int request_id, int action_ref, bool own, int error_id,
                                 const std::string& message) {
  // One refusal may come twice (the answer and the error return): the first clears the
  // hedge's pending cancel, so the second finds nothing.
  for (auto& [id, hedge] : hedge_orders) {
    if (hedge.cancel_request_id == 0) continue;
    const bool by_request = request_id != 0 && hedge.cancel_request_id == request_id;
    const bool by_order = request_id == 0 && own && hedge.order.BrokerOrderSeq != 0 &&
                          hedge.order.BrokerOrderSeq == action_ref;
    if (!by_request && !by_order) continue;
    EndPendingCancel(id, hedge, error_id, message);
    return;
  }
}

void StrategyGD::EndPendingCancel(int id, HedgeOrder& hedge, int error_id,
                                  const std::string& message) {
  const CThostFtdcOrderField& o = hedge.order;
  cancel_requested.erase({FieldText(o.TradingDay), o.BrokerOrderSeq});
  hedge.cancel_request_id = 0;
  if (RequestNeverLeft(error_id)) {
    // Refused before it reached the broker (not connected, not logged in: a negative code
    // or a back end's own code for it): no refusal of the broker, so it does not count; it
    // goes out again once the account may be back.
    hedge.cancel_not_before_ms =
        clock_now_ms() + static_cast<uint64_t>(scaled_ms(kLocalRefusalPauseMs));
    print_log("==ST [%s|%d]撤单未发出[%d|%s] 委托号=%d|%s，稍后重发", log_name_.c_str(), id,
              error_id, message.c_str(), o.BrokerOrderSeq, Text(o.InstrumentID).c_str());
    return;
  }
  if (error_id == 0) {
    // No answer for its bound: nothing says the broker refused it (the account may have
    // been lost on the way, its answer with it). It goes out again at once and does not
    // count: given up on, the hedge would stay working at the broker after its sample.
    print_log("==ST [%s|%d]撤单无应答 委托号=%d|%s，重发", log_name_.c_str(), id, o.BrokerOrderSeq,
              Text(o.InstrumentID).c_str());
    return;
  }
  ++hedge.cancel_refusals;
  print_log("==ST [%s|%d]撤单被拒[%d|%s] 委托号=%d|%s 第%d次", log_name_.c_str(), id, error_id,
            message.c_str(), o.BrokerOrderSeq, Text(o.InstrumentID).c_str(), hedge.cancel_refusals);
  if (IsFinished(o.OrderStatus)) return;  // its end has come meanwhile
  if (error_id != 0) {
    // The broker refused it: its view of the order differs from the engine's (typically
    // "already finished" for an order whose last return was lost). It is asked, and the
    // cancel waits for its answer.
    hedge.cancel_refused_at_ms = clock_now_ms();
    hedge.refusal_query_id = 0;
    AwaitsBrokersView(id, hedge);
    return;
  }
  if (hedge.cancel_refusals >= kMaxCancelTries) ReportCancelGivenUp(id, hedge);
}

void StrategyGD::ReportCancelGivenUp(int id, const HedgeOrder& hedge) {
  const CThostFtdcOrderField& o = hedge.order;
  LogAndReport(Format("【撤单失败】 ID=%d|委托号=%d|%s|%s|%s|%0.3f|%d|撤单被拒绝%d次，不再撤单", id,
                      o.BrokerOrderSeq, log_name_.c_str(), Text(o.InstrumentID).c_str(),
                      DirectionText(o.Direction), o.LimitPrice,
                      o.VolumeTotalOriginal - o.VolumeTraded, hedge.cancel_refusals));
}

bool StrategyGD::AwaitsBrokersView(int id, HedgeOrder& hedge) {
  if (hedge.cancel_refused_at_ms == 0) return false;
  const uint64_t now = clock_now_ms();
  if (now < hedge.cancel_refused_at_ms || now - hedge.cancel_refused_at_ms < AccountWaitMs(hedge)) {
    hedge.refusal_query_id = AskBroker(hedge, hedge.cancel_refused_at_ms, "撤单被拒");
    return true;
  }
  // No answer to be had (the account's queries refused or lost all along): the order is
  // taken as still working, as the refusal alone would say.
  print_log("==ST [%s|%d]撤单被拒后查询委托无应答", log_name_.c_str(), id);
  hedge.cancel_refused_at_ms = 0;
  hedge.refusal_query_id = 0;
  if (hedge.cancel_refusals >= kMaxCancelTries) ReportCancelGivenUp(id, hedge);
  return false;
}

void StrategyGD::WaitForAccount(int request_id, HedgeOrder& hedge, int error_id,
                                const std::string& message) {
  const uint64_t now = clock_now_ms();
  const bool first = hedge.account_wait_until_ms == 0;
  hedge.state = kHedgeAwaitingAccount;
  hedge.resend_not_before_ms = now + static_cast<uint64_t>(scaled_ms(kLocalRefusalPauseMs));
  if (first) hedge.account_wait_until_ms = now + AccountWaitMs(hedge);
  const CThostFtdcInputOrderField& in = hedge.input_order;
  const std::string text =
      Format("【对冲待发】 ID=%d|%s|%s|%s|%0.3f|%d|未发出[%d|%s]，账户恢复后重发", request_id,
             log_name_.c_str(), Text(in.InstrumentID).c_str(), DirectionText(in.Direction),
             in.LimitPrice, in.VolumeTotalOriginal, error_id, message.c_str());
  // Reported once per chain; the tries while the account stays down are logged.
  if (first) {
    LogAndReport(text);
  } else {
    print_log("%s", text.c_str());
  }
}

bool StrategyGD::RefusalContradicted(int request_id, const HedgeOrder& hedge,
                                     const st_cpack& record) {
  const char status = hedge.order.OrderStatus;
  if (status == 0 || IsFinished(status)) return false;
  if (!RequestNeverLeft(record.error_id) && !RequestOutcomeUnknown(record.error_id)) return false;
  // The broker shows the order working: a refusal that says it never left, or that its
  // fate is unknown, is contradicted. Sent again, the hedge would be doubled; its returns
  // tell where it stands.
  print_log("==ST [%s|%d]报单被拒[%d|%s]，但柜台有其委托 委托号=%d，以回报为准", log_name_.c_str(),
            request_id, static_cast<int>(record.error_id), Text(record.body.vsmess).c_str(),
            hedge.order.BrokerOrderSeq);
  return true;
}

bool StrategyGD::AwaitsOutcome(int request_id, HedgeOrder& hedge, int error_id,
                               const std::string& message) {
  if (!RequestOutcomeUnknown(error_id) || hedge.order.OrderStatus != 0) return false;
  // The same refusal may come twice (the answer and the error return).
  if (hedge.outcome_unknown) return true;
  hedge.outcome_unknown = true;
  const CThostFtdcInputOrderField& in = hedge.input_order;
  print_log("==ST [%s|%d]报单结果未知[%d|%s] %s|%s|%0.3f|%d，查询委托后再定", log_name_.c_str(),
            request_id, error_id, message.c_str(), Text(in.InstrumentID).c_str(),
            DirectionText(in.Direction), in.LimitPrice, in.VolumeTotalOriginal);
  return true;
}

bool StrategyGD::ResendWaiting(int request_id, HedgeOrder& hedge) {
  const uint64_t now = clock_now_ms();
  const CThostFtdcInputOrderField& in = hedge.input_order;
  if (now >= hedge.account_wait_until_ms) {
    JournalEnded(request_id, hedge);
    ReportUnhedged(request_id, HedgeAsOrder(hedge), in.VolumeTotalOriginal);
    return true;
  }
  if (now < hedge.resend_not_before_ms) return false;
  // Journalled first: after a restart the refused request is not taken for an order.
  JournalNeverSent(request_id, hedge);
  const int r =
      DoOrder(hedge.link, FieldText(in.InstrumentID), in.Direction, in.LimitPrice, hedge.market,
              in.VolumeTotalOriginal, in.CombOffsetFlag[0], hedge.tag, hedge.interval,
              hedge.sample_account, hedge.price_tick, hedge.reorder_ticks, hedge.reorder_count);
  if (r <= 0) {
    hedge.resend_not_before_ms = now + static_cast<uint64_t>(scaled_ms(kLocalRefusalPauseMs));
    return false;
  }
  // The new request keeps the chain's wait: a chain never waits longer than its bound.
  hedge_orders.at(r).account_wait_until_ms = hedge.account_wait_until_ms;
  print_log("==ST [%s] 重发待发对冲 ID=%d -> ID=%d", log_name_.c_str(), request_id, r);
  return true;
}

void StrategyGD::AskForUnheard(HedgeOrder& hedge) {
  const uint64_t now = clock_now_ms();
  const uint64_t bound = CancelBoundMs(hedge);
  // A query that goes out once the hedge's request has left the adapter is answered after
  // that request on the account's connection: an answer without the hedge means the broker
  // never took it. An answer of a query sent before could lack it although the broker took
  // it (sending it again would double the hedge), so only a query from the end of its
  // interval on settles it, counted from its request's answer where the adapter answers
  // inserts: until then the request may wait in the adapter's order thread while the query
  // goes out on its query thread. Without an answer for an account wait it is asked for
  // anyway (the answer lost).
  uint64_t since = hedge.placed_at_ms;
  if (hedge.answered_at_ms != 0) {
    since = std::max(since, hedge.answered_at_ms);
  } else if (book.answers_inserts && now >= hedge.placed_at_ms &&
             now - hedge.placed_at_ms < AccountWaitMs(hedge)) {
    return;
  }
  if (now < since || now - since < bound) return;
  hedge.unheard_query_id = AskBroker(hedge, since + bound, "对冲无委托回报");
}

int StrategyGD::AskBroker(const HedgeOrder& hedge, uint64_t since_ms, const char* why) {
  const uint64_t now = clock_now_ms();
  // The query out is lost when its answer has not come for an account wait (the connection
  // went with it).
  const bool query_lost =
      book.order_query_id != 0 && now - book.order_query_at_ms >= AccountWaitMs(hedge);
  if (book.order_query_id != 0 && !query_lost && book.order_query_at_ms >= since_ms)
    return book.order_query_id;
  // One query at a time: a new one only once the last is answered (and an interval has
  // passed, so a refused one is not repeated at once), or when the one out is lost.
  // Queries are paced by the adapter, so asking more often would only answer queries
  // nobody waits for any more.
  const bool may_ask =
      book.order_query_id == 0
          ? book.order_query_at_ms == 0 || now - book.order_query_at_ms >= CancelBoundMs(hedge)
          : query_lost;
  if (!may_ask) return 0;
  CThostFtdcQryOrderField query = {};
  copy_field(query.InvestorID, name);
  const int query_id = engine_.NextRequestId();
  BuildRequest(work_record, TID_ReqQryOrder, query_id, name, query);
  if (engine_.FutRequest(&work_record) != 0) return 0;
  book.order_query_id = query_id;
  book.order_query_at_ms = now;
  book.order_answer_open = false;  // an answer left unfinished (its connection lost)
  print_log("==ST [%s] %s，查询委托 ID=%d", log_name_.c_str(), why, query_id);
  return query_id;
}

namespace {

// Two order records (an order of the broker's book, or a request) that the broker's book
// could not tell apart: contract, side, open or close (whatever close flag), volume, price.
template <class A, class B>
bool SameContents(const A& a, const B& b) {
  return FieldText(a.InstrumentID) == FieldText(b.InstrumentID) && a.Direction == b.Direction &&
         (a.CombOffsetFlag[0] == ctp::kOffsetOpen) == (b.CombOffsetFlag[0] == ctp::kOffsetOpen) &&
         a.VolumeTotalOriginal == b.VolumeTotalOriginal &&
         std::fabs(a.LimitPrice - b.LimitPrice) <= 1e-6;
}

}  // namespace

std::set<int> StrategyGD::TakeUpHedgesByContents() {
  std::set<int> undecided;
  std::vector<CThostFtdcOrderField> unnamed;
  unnamed.swap(book.unnamed_answer_orders);
  // Orders some hedge already follows are no restored hedge's.
  std::set<int> claimed;
  for (const auto& [id, hedge] : hedge_orders)
    if (hedge.order.OrderStatus != 0) claimed.insert(hedge.order.BrokerOrderSeq);
  // Hedges no return has named yet: restored ones, and this process's own placed before
  // the answer began when it names no request id of theirs (XT after a new connection
  // knows no request id of the orders sent on the one before, and their pushes went with
  // it), once their returns are taken for lost: unheard for their interval (the broker
  // asked) or refused with their fate unknown. One just sent has its returns on the way;
  // taken by contents, it could take another chain's order of the same contents. A hedge
  // whose order number was journalled is that order's, or no order's.
  auto unnamed_yet = [this](const HedgeOrder& hedge) {
    return hedge.order.OrderStatus == 0 && hedge.journalled_order_seq == 0 &&
           hedge.placement <= book.order_answer_placements;
  };
  auto taken_for_lost = [](const HedgeOrder& hedge) {
    return hedge.restored || hedge.unheard_query_id != 0 || hedge.outcome_unknown;
  };
  auto unmatched = [&](const HedgeOrder& hedge) {
    return unnamed_yet(hedge) && taken_for_lost(hedge);
  };
  // A hedge just sent of the same contents, whose returns are on their way, that the order
  // could be (numbered above its floor).
  auto may_be_in_flight = [&](int request_id, const CThostFtdcOrderField& o) {
    for (const auto& [id, hedge] : hedge_orders) {
      if (id != request_id && unnamed_yet(hedge) && !taken_for_lost(hedge) &&
          o.BrokerOrderSeq > hedge.order_seq_floor && SameContents(o, hedge.input_order))
        return true;
    }
    return false;
  };
  // Decided by a later answer, once the hedge just sent has its returns: a hedge of this
  // process is asked for again after its interval, a restored one by a query of its own
  // (and not ended for want of an order meanwhile).
  auto defer = [&](int request_id, int32_t order_seq) {
    undecided.insert(request_id);
    HedgeOrder& hedge = hedge_orders.at(request_id);
    if (hedge.restored) hedge.recheck_from_ms = clock_now_ms();
    print_log("==ST [%s|%d]委托号=%d 也可能是刚发出的同内容对冲的，暂不接管", log_name_.c_str(),
              request_id, order_seq);
  };
  auto take = [&](int request_id, CThostFtdcOrderField o, const char* how) {
    claimed.insert(o.BrokerOrderSeq);
    print_log("==ST [%s|%d]接管的对冲按委托内容对上 委托号=%d%s", log_name_.c_str(), request_id,
              o.BrokerOrderSeq, how);
    o.RequestID = request_id;
    OnOwnOrderReturn(o);
  };
  // Working orders first. The latest hedge takes the latest matching order numbered above
  // its floor: an order the account showed before a hedge went out is not that hedge's
  // (it is an earlier hedge's of the same contents, whose answer was lost, or none's).
  std::sort(unnamed.begin(), unnamed.end(),
            [](const CThostFtdcOrderField& a, const CThostFtdcOrderField& b) {
              return a.BrokerOrderSeq > b.BrokerOrderSeq;
            });
  for (auto it = hedge_orders.rbegin(); it != hedge_orders.rend(); ++it) {
    if (!unmatched(it->second)) continue;
    for (const CThostFtdcOrderField& o : unnamed) {
      if (o.BrokerOrderSeq <= 0 || IsFinished(o.OrderStatus) ||
          o.BrokerOrderSeq <= it->second.order_seq_floor || claimed.count(o.BrokerOrderSeq) != 0 ||
          !SameContents(o, it->second.input_order))
        continue;
      if (may_be_in_flight(it->first, o)) {
        defer(it->first, o.BrokerOrderSeq);
        break;
      }
      take(it->first, o, "");
      break;
    }
  }
  // Then finished ones, only where the book leaves no doubt: the returns of a hedge's
  // order were lost (the program ended, or the connection it went out on) and the order
  // traded or was cancelled meanwhile. Reported unhedged, or sent again as never taken,
  // lots that traded would be hedged twice. A finished order of a hedge's contents may
  // still be another's: a hedge of the same contents (that one having never left), or an
  // order not of any hedge. So the hedges of one contents are taken together, in the
  // order they went out, with the unclaimed finished orders of those contents numbered
  // above their floors, in the order of their numbers, and only when there are no more
  // such orders than hedges and each order is numbered above its hedge's floor: which of
  // two hedges of the same contents took which order changes no lot of the account. The
  // hedges left over never reached the broker. Otherwise nothing is taken. While one of
  // those orders could be a hedge's just sent, the group waits for a later answer.
  std::vector<int> waiting;  // in the order of their request ids
  for (const auto& [id, hedge] : hedge_orders)
    if (unmatched(hedge)) waiting.push_back(id);
  std::vector<std::pair<int, CThostFtdcOrderField>> sure;
  std::set<int> grouped;
  for (int id : waiting) {
    if (grouped.count(id) != 0) continue;
    const CThostFtdcInputOrderField& sent = hedge_orders.at(id).input_order;
    std::vector<int> group;
    int32_t lowest_floor = std::numeric_limits<int32_t>::max();
    for (int other : waiting) {
      const HedgeOrder& h = hedge_orders.at(other);
      if (grouped.count(other) != 0 || !SameContents(h.input_order, sent)) continue;
      group.push_back(other);
      grouped.insert(other);
      lowest_floor = std::min(lowest_floor, h.order_seq_floor);
    }
    std::vector<const CThostFtdcOrderField*> orders;
    for (const CThostFtdcOrderField& o : unnamed) {
      if (o.BrokerOrderSeq > lowest_floor && IsFinished(o.OrderStatus) &&
          claimed.count(o.BrokerOrderSeq) == 0 && SameContents(o, sent))
        orders.push_back(&o);
    }
    auto in_flight = std::find_if(orders.begin(), orders.end(), [&](const CThostFtdcOrderField* o) {
      return may_be_in_flight(0, *o);
    });
    if (in_flight != orders.end()) {
      for (int id : group) defer(id, (*in_flight)->BrokerOrderSeq);
      continue;
    }
    if (orders.empty() || orders.size() > group.size()) continue;
    std::sort(orders.begin(), orders.end(),
              [](const CThostFtdcOrderField* a, const CThostFtdcOrderField* b) {
                return a->BrokerOrderSeq < b->BrokerOrderSeq;
              });
    bool above_floors = true;
    for (size_t k = 0; k < orders.size(); ++k)
      above_floors =
          above_floors && orders[k]->BrokerOrderSeq > hedge_orders.at(group[k]).order_seq_floor;
    if (!above_floors) continue;
    for (size_t k = 0; k < orders.size(); ++k) sure.emplace_back(group[k], *orders[k]);
  }
  // Taken once every pairing is decided: taking one ends its chain and changes the map.
  for (const auto& [id, order] : sure) take(id, order, "，委托已结束");
  return undecided;
}

void StrategyGD::OnOrderQueryAnswer(const st_cpack& record) {
  const bool ours = book.order_query_id != 0 && static_cast<int>(record.rid) == book.order_query_id;
  const bool this_account = FieldText(record.account) == FieldText(name);
  if (record.error_id != 0) {
    if (ours) book.order_query_id = 0;  // asked again after the interval
    if (this_account) book.order_answer_open = false;
    return;
  }
  // The query went out before its answer's first record came: a hedge placed after that
  // reached the broker after the query (one connection keeps their order) and cannot be
  // in this answer.
  if (this_account && !book.order_answer_open) {
    book.order_answer_open = true;
    book.order_answer_placements = book.placements;
  }
  CThostFtdcOrderField order;
  get_body(record, &order);
  if (order.InstrumentID[0] != 0 &&
      IsOwn(order.InvestorID, sizeof order.InvestorID, order.UserID, sizeof order.UserID)) {
    auto it = hedge_orders.find(order.RequestID);
    // An answer that names no request id of a hedge (a back end that knows request ids only
    // in the process that sent them) may still name the order number journalled for a
    // restored hedge: that hedge takes its state, finished or not.
    // An answer that shows a hedge's order finished (all traded or cancelled) while the
    // engine holds it working is that order's last return, which was lost (a session fault
    // around it): a finished state is final, and a later, older working return of it is
    // ignored. So is a working state in an answer: the hedge's own returns are newer.
    auto brings_news = [&order](const HedgeOrder& hedge) {
      return IsFinished(order.OrderStatus) && !IsFinished(hedge.order.OrderStatus);
    };
    if (it == hedge_orders.end()) {
      auto numbered = HedgeOfOrder(order);
      if (numbered != hedge_orders.end() && numbered->second.restored) {
        print_log("==ST [%s|%d]接管的对冲按记下的委托号对上 委托号=%d", log_name_.c_str(),
                  numbered->first, order.BrokerOrderSeq);
        it = numbered;
      } else if (numbered != hedge_orders.end() && brings_news(numbered->second)) {
        it = numbered;
      }
    }
    // A hedge without any return (taken over from the journal, or unheard of since it went
    // out) learns its state from an answer, whatever it is.
    if (it != hedge_orders.end() && (it->second.restored || it->second.order.OrderStatus == 0)) {
      OnOwnOrderReturn(order);
    } else if (it != hedge_orders.end() && brings_news(it->second)) {
      print_log("==ST [%s|%d]查询委托: 委托号=%d 已结束(状态=%c)，未收到其委托回报",
                log_name_.c_str(), it->first, order.BrokerOrderSeq, Show(order.OrderStatus));
      OnOwnOrderReturn(order);
    } else if (it == hedge_orders.end() && book.journalled_ids.count(order.RequestID) == 0 &&
               book.journalled_orders.count({FieldText(order.TradingDay), order.BrokerOrderSeq}) ==
                   0 &&
               book.unnamed_answer_orders.size() < kMaxUnnamedAnswerOrders)
      book.unnamed_answer_orders.push_back(order);  // names no hedge or order this day journalled
  }
  if (record.more != 0 || !this_account) return;
  const std::set<int> undecided = TakeUpHedgesByContents();
  book.order_answer_open = false;
  if (ours) {
    book.order_query_id = 0;
    for (auto& [id, hedge] : hedge_orders) {
      if (hedge.cancel_refused_at_ms == 0 || hedge.refusal_query_id != static_cast<int>(record.rid))
        continue;
      // Asked after the broker refused a cancel: an order the answer showed finished has
      // taken that state above; one still working is cancelled again, within the limit.
      hedge.cancel_refused_at_ms = 0;
      hedge.refusal_query_id = 0;
      if (!IsFinished(hedge.order.OrderStatus) && hedge.cancel_refusals >= kMaxCancelTries)
        ReportCancelGivenUp(id, hedge);
    }
    // Asked after they had gone unheard for their interval: the broker never took them.
    for (auto it = hedge_orders.begin(); it != hedge_orders.end();) {
      HedgeOrder& hedge = it->second;
      if (hedge.restored || hedge.order.OrderStatus != 0 ||
          hedge.unheard_query_id != static_cast<int>(record.rid) ||
          hedge.state == kHedgeAwaitingAccount) {
        ++it;
        continue;
      }
      hedge.unheard_query_id = 0;
      if (undecided.count(it->first) != 0) {
        ++it;  // asked again after its interval
        continue;
      }
      if (hedge.state == kHedgeToCancel) {
        // Its sample order was cancelled: the chain ends with it, nothing to send.
        JournalEnded(it->first, hedge);
        it = hedge_orders.erase(it);
        continue;
      }
      if (hedge.outcome_unknown) {
        // Refused with its fate unknown and not in the book: it never reached the broker,
        // or it did and finished unrecognised. Sent again it could be hedged twice.
        print_log("==ST [%s|%d]结果未知的对冲在柜台查无委托", log_name_.c_str(), it->first);
        JournalEnded(it->first, hedge);
        ReportUnhedged(it->first, HedgeAsOrder(hedge), hedge.input_order.VolumeTotalOriginal);
        it = hedge_orders.erase(it);
        continue;
      }
      WaitForAccount(it->first, hedge, 0, "柜台查无此委托");
      ++it;
    }
  }
  // The whole answer is in: a restored hedge it did not name never reached the broker (the
  // program ended between the journal and the request).
  for (auto it = hedge_orders.begin(); it != hedge_orders.end();) {
    HedgeOrder& hedge = it->second;
    if (!hedge.restored || hedge.order.OrderStatus != 0 || undecided.count(it->first) != 0) {
      ++it;
      continue;
    }
    print_log("==ST [%s|%d]接管的对冲在柜台查无委托", log_name_.c_str(), it->first);
    ReportUnhedged(it->first, HedgeAsOrder(hedge), hedge.input_order.VolumeTotalOriginal);
    JournalEnded(it->first, hedge);
    it = hedge_orders.erase(it);
  }
}

// ---------------------------------------------------------------------------------------
// Re-ordering

void StrategyGD::RetryCancel(int request_id, HedgeOrder& hedge) {
  const CThostFtdcOrderField& o = hedge.order;
  if (IsFinished(o.OrderStatus) || AwaitsBrokersView(request_id, hedge) ||
      hedge.cancel_refusals >= kMaxCancelTries)
    return;
  if (clock_now_ms() < hedge.cancel_not_before_ms) return;
  if (cancel_requested.count({FieldText(o.TradingDay), o.BrokerOrderSeq}) != 0) return;
  CancelHedgeOrder(hedge);
}

void StrategyGD::ReorderPass() {
  for (auto it = hedge_orders.begin(); it != hedge_orders.end();) {
    const int request_id = it->first;
    HedgeOrder& hedge = it->second;
    const CThostFtdcOrderField& o = hedge.order;
    const int32_t limit = ReorderLimit(hedge);

    if (hedge.state == kHedgeAwaitingAccount) {
      if (ResendWaiting(request_id, hedge)) {
        it = hedge_orders.erase(it);
      } else {
        ++it;
      }
      continue;
    }
    if (o.OrderStatus == 0 && !hedge.restored) AskForUnheard(hedge);
    // A restored hedge an answer left undecided is asked for an interval later, when the
    // returns of the hedge just sent have come.
    if (o.OrderStatus == 0 && hedge.restored && hedge.recheck_from_ms != 0 &&
        clock_now_ms() >= hedge.recheck_from_ms + CancelBoundMs(hedge))
      AskBroker(hedge, hedge.recheck_from_ms + 1, "接管的对冲待核对");

    if (IsFinished(o.OrderStatus)) {
      const bool flag = hedge.reorder_count < limit;
      const uint32_t state_before = hedge.state;
      const int rest = o.VolumeTotalOriginal - o.VolumeTraded;
      bool reordered = false;
      bool gave_up = false;
      if (hedge.state == kHedgeAwaitingReorder && flag) {
        // The re-order counts once it went out: a Fut_Request refusal (nothing sent) is
        // tried again on the next pass, within the account wait.
        const int32_t next_count = hedge.reorder_count + 1;
        const int32_t market = next_count >= limit ? 1 : hedge.market;
        const std::string instrument = FieldText(o.InstrumentID);
        const double price = GetOrderPrice(o.InvestorID, instrument, o.Direction, 0.0,
                                           hedge.reorder_ticks, o.LimitPrice, market);
        // DoOrder adds a record with a higher request id; map iterators stay valid. A net
        // back end returns no offset: the chain keeps the one its hedge went out with.
        const int r =
            rest == 0 ? 0
                      : DoOrder(hedge.link, instrument, o.Direction, price, market, rest,
                                HedgeOffset(hedge), hedge.tag, hedge.interval, hedge.sample_account,
                                hedge.price_tick, hedge.reorder_ticks, next_count);
        if (r > 0 || rest == 0) {
          if (market && !hedge.market) {
            LogAndReport(
                Format("%s|%s|市价委托", Text(o.InvestorID).c_str(), Text(o.InstrumentID).c_str()));
          }
          hedge.reorder_count = next_count;
          hedge.market = market;
          hedge.state = kHedgeWorking;
          reordered = r > 0;
          LogAndReport(Format(
              "重新下单 RID=%d|%d|%d|status 1-->0正常  |tick=%0.2f|tickoff=%d|reordertimes=%d",
              request_id, o.BrokerOrderSeq, static_cast<int>(hedge.interval), hedge.price_tick,
              hedge.reorder_ticks, hedge.reorder_count));
        } else if (r < 0) {
          const uint64_t now = clock_now_ms();
          if (hedge.account_wait_until_ms == 0)
            hedge.account_wait_until_ms = now + AccountWaitMs(hedge);
          gave_up = now >= hedge.account_wait_until_ms;
        } else {
          // Following stopped: the re-order counts, so the chain ends within its limit.
          hedge.reorder_count = next_count;
          hedge.market = market;
        }
      }
      if (hedge.state == kHedgeWorking || hedge.state == kHedgeCancelling || !flag || gave_up) {
        // A chain that ends with volume left unhedged is reported, never dropped silently
        // (an any-price hedge's rest ends cancelled; a used-up re-order limit).
        if (!reordered && rest > 0 &&
            (state_before == kHedgeWorking || state_before == kHedgeAwaitingReorder)) {
          ReportUnhedged(request_id, o, rest);
        }
        // The journal says so too: a restart takes up no chain that ended (it would be
        // reported a second time).
        JournalEnded(request_id, hedge);
        print_log("ERASE: RID=%d|委托号=%d|间隔=%d|次数=%d", request_id, o.BrokerOrderSeq,
                  static_cast<int>(hedge.interval), hedge.reorder_count);
        it = hedge_orders.erase(it);
        continue;
      }
    }

    if (hedge.state == kHedgeToCancel) {
      // A cancel already on its way (sent for a re-order before the sample's cancel came)
      // serves the sample's cancel too; as Cancelling, it is sent again should it go
      // unanswered (before, it was waited for forever).
      if (o.BrokerOrderSeq > 0 && (hedge.cancel_request_id != 0 || CancelHedgeOrder(hedge))) {
        hedge.state = kHedgeCancelling;
        LogAndReport(Format("RID=%d|%d|%d|status 2-->3正在撤单", request_id, o.BrokerOrderSeq,
                            static_cast<int>(hedge.interval)));
      }
    } else if (hedge.restored && hedge.order.OrderStatus == 0) {
      // Taken over from the journal: nothing is known of the order until its next return.
    } else if (hedge.interval != 0 && hedge.state == kHedgeWorking) {
      // A re-order placed earlier in this pass is visited too: its time is later than a
      // time read at the start of the pass, so the clock is read here.
      const uint64_t now = clock_now_ms();
      const uint64_t rested = now >= hedge.placed_at_ms ? now - hedge.placed_at_ms : 0;
      if (rested >= IntervalMs(hedge.interval) && hedge.reorder_count <= limit) {
        hedge.state = kHedgeAwaitingReorder;
        CancelHedgeOrder(hedge);
        LogAndReport(Format("RID=%d|%d|%d|status 0-->1等待重下", request_id, o.BrokerOrderSeq,
                            static_cast<int>(hedge.interval)));
      }
    } else if (hedge.state == kHedgeAwaitingReorder || hedge.state == kHedgeCancelling) {
      // A cancel left without any answer for the re-order interval is sent again (the
      // broker may never have seen it).
      if (hedge.cancel_request_id != 0 && !IsFinished(o.OrderStatus)) {
        const uint64_t now = clock_now_ms();
        if (now >= hedge.cancel_heard_at_ms &&
            now - hedge.cancel_heard_at_ms >= CancelBoundMs(hedge))
          EndPendingCancel(request_id, hedge, 0, "撤单无应答");
      }
      // A cancel that could not go out, or that the broker refused, is sent again.
      RetryCancel(request_id, hedge);
    }
    ++it;
  }
}

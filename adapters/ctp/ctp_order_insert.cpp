// CCTPReporter's order insert (600009): completing the order, the open-volume limit of
// [APP] LIMIT, the quick close split into close-today and close, and the answers.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "adapters/ctp/ctp_reporter.h"
#include "adapters/ctp/instrument_cache.h"
#include "adapters/ctp/local_errors.h"
#include "adapters/ctp/product_text.h"
#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/field_text.h"
#include "common/gbk.h"
#include "common/log.h"

using ctp_text::field_text;
using ctp_text::log_text;
using ctp_text::product_of;

namespace {

// What may be opened when neither the product nor "*" has a limit.
constexpr int kUnlimitedOpen = 5000;

// Order statuses still working: part traded and queueing, not traded and queueing, not
// traded and not queueing, unknown, not touched, touched.
bool is_working(char status) { return status != 0 && std::strchr("134abc", status) != nullptr; }

// Brings the price to 3 decimals, as the text "%0.3f" reads back. A price the API marks
// as "no value" (the largest double) or one that is no number at all is no price: 0.
double normalise_price(double price) {
  if (!std::isfinite(price) || std::fabs(price) >= DBL_MAX) return 0;
  // Wide enough for every finite double written with 3 decimals (309 digits and more).
  char text[400];
  std::snprintf(text, sizeof text, "%0.3f", price);
  return std::strtod(text, nullptr);
}

void set_order_ref(CThostFtdcInputOrderField* order, int ref) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", ref);
  copy_field(order->OrderRef, text);
}

}  // namespace

int CCTPReporter::OpenRemaining(const std::string& instrument, char direction, char hedge_flag) {
  const std::string product = product_of(instrument);
  int limit = 0;
  if (!skeleton::open_limit(product, &limit) && !skeleton::open_limit("*", &limit))
    return kUnlimitedOpen;

  // The limit is per product and side: every contract of the product counts.
  const char posi_direction =
      direction == ctp::kDirectionBuy ? ctp::kPosiDirectionLong : ctp::kPosiDirectionShort;
  const std::string account = Account();
  int held = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(position_mutex_);
    for (const auto& [key, entry] : snapshot_) {
      if (entry.PosiDirection == posi_direction && entry.HedgeFlag == hedge_flag &&
          field_text(entry.InvestorID) == account &&
          product_of(field_text(entry.InstrumentID)) == product)
        held += entry.Position;
    }
    // Lots that filled since the last position answer that covers them.
    for (const auto& [key, trade] : open_trades_) {
      if (trade.direction == direction && trade.hedge_flag == hedge_flag &&
          trade.product == product)
        held += trade.volume;
    }
  }
  if (held >= limit) return 0;

  // Working open orders of the product on the same side.
  int working = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(order_book_mutex_);
    for (const auto& [seq, order] : order_book_) {
      if (order.Direction == direction && is_working(order.OrderStatus) &&
          order.CombOffsetFlag[0] == ctp::kOffsetOpen &&
          product_of(field_text(order.InstrumentID)) == product)
        working += order.VolumeTotalOriginal - order.VolumeTraded;
    }
  }
  return std::max(0, limit - (held + working));
}

CCTPReporter::Closable CCTPReporter::ClosableToday(const std::string& instrument,
                                                   char posi_direction, char hedge_flag) {
  Closable closable;
  const std::string account = Account();
  {
    std::lock_guard<std::recursive_mutex> lock(position_mutex_);
    for (const auto& [key, entry] : snapshot_) {
      if (entry.PosiDirection == posi_direction && entry.HedgeFlag == hedge_flag &&
          field_text(entry.InstrumentID) == instrument && field_text(entry.InvestorID) == account) {
        closable.total += entry.Position;
        closable.today += entry.TodayPosition;
      }
    }
  }
  // Working orders of the closing side on this instrument hold part of the position
  // already. (Orders of other instruments hold none of it: counting them would send the
  // close-today part as a plain close, which SHFE refuses against today's lots.)
  const char closing_side =
      posi_direction == ctp::kPosiDirectionLong ? ctp::kDirectionSell : ctp::kDirectionBuy;
  std::lock_guard<std::recursive_mutex> lock(order_book_mutex_);
  for (const auto& [seq, order] : order_book_) {
    if (order.Direction != closing_side || !is_working(order.OrderStatus) ||
        field_text(order.InstrumentID) != instrument)
      continue;
    int left = order.VolumeTotalOriginal - order.VolumeTraded;
    closable.total -= left;
    if (order.CombOffsetFlag[0] == ctp::kOffsetCloseToday) closable.today -= left;
  }
  return closable;
}

void CCTPReporter::AnswerOrder(const CThostFtdcInputOrderField& order, uint32_t request_id,
                               int result) {
  const CThostFtdcRspInfoField error = ctp_local::error_record(result);
  Respond(TID_ReqOrderInsert, true, request_id, &order, sizeof order, &error);
}

int CCTPReporter::SendOrder(CThostFtdcInputOrderField* order, uint32_t request_id) {
  if (build_.differences.order_ref_from_request_id) {
    // This back end's returns name their request id only through the reference: keep
    // the id each reference went out with (before the order goes: its return may come
    // back at once).
    const int front_id = FrontID();
    const int session_id = SessionID();
    std::lock_guard<std::mutex> lock(order_ref_mutex_);
    sent_request_ids_[{front_id, session_id, ctp_text::field_int(order->OrderRef)}] =
        order->RequestID;
  }
  int result = CallApi([&](CThostFtdcTraderApi* api) {
    return api->ReqOrderInsert(order, static_cast<int>(request_id));
  });
  AnswerOrder(*order, request_id, result);
  return result;
}

int CCTPReporter::DoReqOrderInsert(CThostFtdcInputOrderField* order, uint32_t request_id) {
  // The order flag travels in BusinessUnit and never goes to the broker: "Q" marks a
  // quick order.
  const std::string order_flag = field_text(order->BusinessUnit);
  std::memset(order->BusinessUnit, 0, sizeof order->BusinessUnit);
  const bool quick = order_flag == "Q";

  // A fresh reference from the counter; past the largest one the order is refused (a
  // reference never wraps to a negative number).
  auto take_ref = [&](CThostFtdcInputOrderField* target) {
    const std::optional<int> ref = NextOrderRef();
    if (ref) set_order_ref(target, *ref);
    return ref.has_value();
  };
  auto refuse_exhausted = [&] {
    print_log("DoReqOrderInsert %u no order reference left", request_id);
    AnswerOrder(*order, request_id, ctp_local::kOrderRefExhausted);
    return ctp_local::kOrderRefExhausted;
  };
  if (build_.differences.order_ref_from_request_id) {
    // This back end reports the caller's request id only through the reference.
    const int64_t ref = static_cast<int64_t>(MaxOrderRef()) + order->RequestID;
    if (ref > std::numeric_limits<int>::max() || ref < std::numeric_limits<int>::min())
      return refuse_exhausted();
    set_order_ref(order, static_cast<int>(ref));
  } else if (order->OrderRef[0] == 0) {
    if (build_.differences.order_ref_is_request_id) {
      // This back end's returns give the request id back through the reference (a quick
      // order below still takes the next reference of its own).
      if (order->RequestID == 0) order->RequestID = static_cast<int>(request_id);
      set_order_ref(order, order->RequestID);
    } else if (!take_ref(order)) {
      return refuse_exhausted();
    }
  }

  const double given_price = order->LimitPrice;
  order->LimitPrice = normalise_price(given_price);
  const bool negative = given_price < 0 && (order->LimitPrice < 0 || !std::isfinite(given_price) ||
                                            given_price <= -DBL_MAX);
  if (negative && order->VolumeTotalOriginal >= 1) {
    // A negative price is a typing error, never a market order: refused here.
    order->LimitPrice = given_price;
    print_log("DoReqOrderInsert %u negative price %f refused", request_id, given_price);
    AnswerOrder(*order, request_id, ctp_local::kNegativePrice);
    return ctp_local::kNegativePrice;
  }
  if (!(order->LimitPrice > 0.001)) {
    // No price: a market order. The exchanges take those only as immediate-or-cancel.
    order->OrderPriceType = ctp::kPriceTypeAnyPrice;
    order->TimeCondition = ctp::kTimeConditionIOC;
    if (!std::isfinite(given_price) || std::fabs(given_price) >= DBL_MAX)
      print_log("DoReqOrderInsert %u price has no value: sent at any price", request_id);
  }
  order->MinVolume = 0;
  copy_field(order->BrokerID, BrokerId().c_str());
  copy_field(order->InvestorID, Account().c_str());
  if (order->UserID[0] == 0) copy_field(order->UserID, Account().c_str());

  const std::string instrument = field_text(order->InstrumentID);
  const char offset = order->CombOffsetFlag[0];
  const char hedge_flag = order->CombHedgeFlag[0];
  print_log("DoReqOrderInsert %u [orderflag=%s|%s|%f|vol=%d|d=%c|of=%s]", request_id,
            log_text(order_flag).c_str(), log_text(order->InstrumentID).c_str(), order->LimitPrice,
            order->VolumeTotalOriginal, order->Direction, log_text(order->CombOffsetFlag).c_str());
  // Nothing to send, and no answer.
  if (order->VolumeTotalOriginal < 1) return 0;

  if (!quick || offset != ctp::kOffsetClose) {
    if (!quick)
      print_log("DoReqOrderInsert %u [%s|%f|vol=%d|d=%c|of=%s]", request_id,
                log_text(order->InstrumentID).c_str(), order->LimitPrice,
                order->VolumeTotalOriginal, order->Direction,
                log_text(order->CombOffsetFlag).c_str());
    if (offset == ctp::kOffsetOpen &&
        order->VolumeTotalOriginal > OpenRemaining(instrument, order->Direction, hedge_flag)) {
      AnswerOrder(*order, request_id, ctp_local::kOpenLimitRefused);
      return ctp_local::kOpenLimitRefused;
    }
    // A quick order always takes a reference of its own.
    if (quick && !take_ref(order)) return refuse_exhausted();
    return SendOrder(order, request_id);
  }

  // Quick close: on the exchanges that keep today's lots apart (SHFE, INE), today's
  // part goes out as close-today and the rest as close.
  const char posi_direction =
      order->Direction == ctp::kDirectionBuy ? ctp::kPosiDirectionShort : ctp::kPosiDirectionLong;
  const Closable closable = ClosableToday(instrument, posi_direction, hedge_flag);
  CThostFtdcInputOrderField sub = *order;
  CThostFtdcInstrumentField cached{};
  instrument_cache().Find(instrument, &cached);
  const std::string exchange = field_text(cached.ExchangeID);
  print_log("DoReqOrderInsert %u [ExchangeID=%s|%s|TotalPosition=%d|TodayPosition=%d]", request_id,
            exchange.c_str(), log_text(cached.InstrumentID).c_str(), closable.total,
            closable.today);

  const int volume = order->VolumeTotalOriginal;
  int rest = volume;
  int result = 0;
  if ((exchange == "SHFE" || exchange == "INE") && closable.today > 0) {
    sub.CombOffsetFlag[0] = ctp::kOffsetCloseToday;
    sub.VolumeTotalOriginal = std::min(volume, closable.today);
    if (!take_ref(&sub)) return refuse_exhausted();
    result = SendOrder(&sub, request_id);
    rest = volume - closable.today;
  }
  if (rest <= 0) return result;
  sub.CombOffsetFlag[0] = ctp::kOffsetClose;
  sub.VolumeTotalOriginal = rest;
  if (!take_ref(&sub)) return refuse_exhausted();
  return SendOrder(&sub, request_id);
}

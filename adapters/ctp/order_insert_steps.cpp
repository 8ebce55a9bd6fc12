#include "adapters/ctp/order_insert_steps.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "adapters/ctp/local_errors.h"
#include "adapters/ctp/product_text.h"
#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/field_text.h"
#include "adapters/skeleton/order_check.h"
#include "common/log.h"

using ctp_text::field_text;
using ctp_text::log_text;
using ctp_text::product_of;

namespace order_insert {

namespace {

// Brings the price to 3 decimals, as the text "%0.3f" reads back. The price has passed
// the order check: finite, not negative, within the back end's bound.
double normalise_price(double price) {
  // Wide enough for every finite double written with 3 decimals (309 digits and more).
  char text[400];
  std::snprintf(text, sizeof text, "%0.3f", price);
  return std::strtod(text, nullptr);
}

}  // namespace

bool is_working(char status) { return status != 0 && std::strchr("134abc", status) != nullptr; }

bool open_limit_of(const std::string& product, int* limit) {
  return skeleton::open_limit(product, limit) || skeleton::open_limit("*", limit);
}

int held_in_product(const PositionMap& snapshot, const std::string& account,
                    const std::string& product, char posi_direction, char hedge_flag) {
  int held = 0;
  for (const auto& [key, entry] : snapshot) {
    if (entry.PosiDirection == posi_direction && entry.HedgeFlag == hedge_flag &&
        field_text(entry.InvestorID) == account &&
        product_of(field_text(entry.InstrumentID)) == product)
      held += entry.Position;
  }
  return held;
}

int working_opens(const OrderMap& orders, const std::string& product, char direction) {
  int working = 0;
  for (const auto& [seq, order] : orders) {
    if (order.Direction == direction && is_working(order.OrderStatus) &&
        order.CombOffsetFlag[0] == ctp::kOffsetOpen &&
        product_of(field_text(order.InstrumentID)) == product)
      working += order.VolumeTotalOriginal - order.VolumeTraded;
  }
  return working;
}

void add_position(const PositionMap& snapshot, const std::string& account,
                  const std::string& instrument, char posi_direction, char hedge_flag,
                  Closable* closable) {
  for (const auto& [key, entry] : snapshot) {
    if (entry.PosiDirection == posi_direction && entry.HedgeFlag == hedge_flag &&
        field_text(entry.InstrumentID) == instrument && field_text(entry.InvestorID) == account) {
      closable->total += entry.Position;
      closable->today += entry.TodayPosition;
    }
  }
}

void subtract_working_closes(const OrderMap& orders, const std::string& instrument,
                             char posi_direction, Closable* closable) {
  const char closing_side =
      posi_direction == ctp::kPosiDirectionLong ? ctp::kDirectionSell : ctp::kDirectionBuy;
  for (const auto& [seq, order] : orders) {
    if (order.Direction != closing_side || !is_working(order.OrderStatus) ||
        field_text(order.InstrumentID) != instrument)
      continue;
    int left = order.VolumeTotalOriginal - order.VolumeTraded;
    closable->total -= left;
    if (order.CombOffsetFlag[0] == ctp::kOffsetCloseToday) closable->today -= left;
  }
}

int run_order_insert(OrderInsertHost& host, CThostFtdcInputOrderField* order, uint32_t request_id) {
  // The order flag travels in BusinessUnit and never goes to the broker: "Q" marks a
  // quick order.
  const std::string order_flag = field_text(order->BusinessUnit);
  std::memset(order->BusinessUnit, 0, sizeof order->BusinessUnit);
  const bool quick = order_flag == "Q";

  auto refuse_exhausted = [&] {
    print_log("DoReqOrderInsert %u no order reference left", request_id);
    host.AnswerOrder(*order, request_id, ctp_local::kOrderRefExhausted);
    return ctp_local::kOrderRefExhausted;
  };
  if (!host.AssignOrderRef(order, request_id)) return refuse_exhausted();

  // What may be sent at all (price, volume) is decided before anything else: a refused
  // order is answered with its code and never sent, a quick order as a plain one.
  if (const int fault = order_check::check_order(*order, request_id)) {
    host.AnswerOrder(*order, request_id, fault);
    return fault;
  }
  order->LimitPrice = normalise_price(order->LimitPrice);
  if (!(order->LimitPrice > 0.001)) {
    // No price: a market order. The exchanges take those only as immediate-or-cancel.
    order->OrderPriceType = ctp::kPriceTypeAnyPrice;
    order->TimeCondition = ctp::kTimeConditionIOC;
  }
  host.CompleteOrder(order);

  const std::string instrument = field_text(order->InstrumentID);
  const char offset = order->CombOffsetFlag[0];
  const char hedge_flag = order->CombHedgeFlag[0];
  print_log("DoReqOrderInsert %u [orderflag=%s|%s|%f|vol=%d|d=%c|of=%s]", request_id,
            log_text(order_flag).c_str(), log_text(order->InstrumentID).c_str(), order->LimitPrice,
            order->VolumeTotalOriginal, order->Direction, log_text(order->CombOffsetFlag).c_str());
  if (!quick || offset != ctp::kOffsetClose) {
    if (!quick)
      print_log("DoReqOrderInsert %u [%s|%f|vol=%d|d=%c|of=%s]", request_id,
                log_text(order->InstrumentID).c_str(), order->LimitPrice,
                order->VolumeTotalOriginal, order->Direction,
                log_text(order->CombOffsetFlag).c_str());
    const bool limited = offset == ctp::kOffsetOpen || (quick && host.LimitsEveryQuickOrder());
    if (limited &&
        order->VolumeTotalOriginal > host.OpenRemaining(instrument, order->Direction, hedge_flag)) {
      host.AnswerOrder(*order, request_id, ctp_local::kOpenLimitRefused);
      return ctp_local::kOpenLimitRefused;
    }
    // A quick order always takes a reference of its own.
    if (quick && !host.TakeOrderRef(order)) return refuse_exhausted();
    return host.SendOrder(order, request_id);
  }

  // Quick close: on the exchanges that keep today's lots apart (SHFE, INE), today's
  // part goes out as close-today and the rest as close.
  const char posi_direction =
      order->Direction == ctp::kDirectionBuy ? ctp::kPosiDirectionShort : ctp::kPosiDirectionLong;
  const Closable closable = host.ClosableToday(instrument, posi_direction, hedge_flag);
  CThostFtdcInputOrderField sub = *order;
  const std::string exchange = host.ExchangeOf(instrument);
  print_log("DoReqOrderInsert %u [ExchangeID=%s|%s|TotalPosition=%d|TodayPosition=%d]", request_id,
            exchange.c_str(), exchange.empty() ? "" : log_text(instrument).c_str(), closable.total,
            closable.today);

  const int volume = order->VolumeTotalOriginal;
  int rest = volume;
  int result = 0;
  if ((exchange == "SHFE" || exchange == "INE") && closable.today > 0) {
    sub.CombOffsetFlag[0] = ctp::kOffsetCloseToday;
    sub.VolumeTotalOriginal = std::min(volume, closable.today);
    if (!host.TakeOrderRef(&sub)) return refuse_exhausted();
    result = host.SendOrder(&sub, request_id);
    rest = volume - closable.today;
  }
  if (rest <= 0) return result;
  sub.CombOffsetFlag[0] = ctp::kOffsetClose;
  sub.VolumeTotalOriginal = rest;
  if (!host.TakeOrderRef(&sub)) return refuse_exhausted();
  return host.SendOrder(&sub, request_id);
}

}  // namespace order_insert

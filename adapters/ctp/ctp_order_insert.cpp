// CCTPReporter's order insert (600009): the shared steps (order_insert_steps.h) over
// this reporter's references, position snapshot, order book and trader API.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include "adapters/ctp/ctp_reporter.h"
#include "adapters/ctp/instrument_cache.h"
#include "adapters/ctp/local_errors.h"
#include "adapters/ctp/order_insert_steps.h"
#include "adapters/ctp/product_text.h"
#include "adapters/skeleton/field_text.h"

using ctp_text::field_text;
using ctp_text::product_of;

namespace {

void set_order_ref(CThostFtdcInputOrderField* order, int ref) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", ref);
  copy_field(order->OrderRef, text);
}

}  // namespace

// The CTP reporter as the shared order-insert steps see it.
class CtpOrderInsertHost : public order_insert::OrderInsertHost {
 public:
  explicit CtpOrderInsertHost(CCTPReporter& reporter) : r_(reporter) {}

  bool AssignOrderRef(CThostFtdcInputOrderField* order, uint32_t request_id) override {
    const CtpDifferences& d = r_.build_.differences;
    if (d.order_ref_from_request_id) {
      // This back end reports the caller's request id only through the reference.
      const int64_t ref = static_cast<int64_t>(r_.MaxOrderRef()) + order->RequestID;
      if (ref > std::numeric_limits<int>::max() || ref < std::numeric_limits<int>::min())
        return false;
      set_order_ref(order, static_cast<int>(ref));
    } else if (order->OrderRef[0] == 0) {
      if (d.order_ref_is_request_id) {
        // This back end's returns give the request id back through the reference (a
        // quick order still takes the next reference of its own).
        if (order->RequestID == 0) order->RequestID = static_cast<int>(request_id);
        set_order_ref(order, order->RequestID);
      } else {
        return TakeOrderRef(order);
      }
    }
    return true;
  }
  bool TakeOrderRef(CThostFtdcInputOrderField* order) override {
    const std::optional<int> ref = r_.NextOrderRef();
    if (ref) set_order_ref(order, *ref);
    return ref.has_value();
  }
  void CompleteOrder(CThostFtdcInputOrderField* order) override {
    order->MinVolume = 0;
    copy_field(order->BrokerID, r_.BrokerId().c_str());
    copy_field(order->InvestorID, r_.Account().c_str());
    if (order->UserID[0] == 0) copy_field(order->UserID, r_.Account().c_str());
  }
  int OpenRemaining(const std::string& instrument, char direction, char hedge_flag) override {
    return r_.OpenRemaining(instrument, direction, hedge_flag);
  }
  order_insert::Closable ClosableToday(const std::string& instrument, char posi_direction,
                                       char hedge_flag) override {
    return r_.ClosableToday(instrument, posi_direction, hedge_flag);
  }
  std::string ExchangeOf(const std::string& instrument) override {
    CThostFtdcInstrumentField cached{};
    instrument_cache().Find(instrument, &cached);
    return field_text(cached.ExchangeID);
  }
  int SendOrder(CThostFtdcInputOrderField* order, uint32_t request_id) override {
    return r_.SendOrder(order, request_id);
  }
  void AnswerOrder(const CThostFtdcInputOrderField& order, uint32_t request_id,
                   int result) override {
    r_.AnswerOrder(order, request_id, result);
  }
  bool LimitsEveryQuickOrder() override {
    return r_.build_.differences.quick_orders_take_open_limit;
  }

 private:
  CCTPReporter& r_;
};

int CCTPReporter::OpenRemaining(const std::string& instrument, char direction, char hedge_flag) {
  const std::string product = product_of(instrument);
  int limit = 0;
  if (!order_insert::open_limit_of(product, &limit)) return order_insert::kUnlimitedOpen;

  // The limit is per product and side: every contract of the product counts.
  const char posi_direction =
      direction == ctp::kDirectionBuy ? ctp::kPosiDirectionLong : ctp::kPosiDirectionShort;
  const std::string account = Account();
  int held = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(position_mutex_);
    held = order_insert::held_in_product(snapshot_, account, product, posi_direction, hedge_flag);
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
    working = order_insert::working_opens(order_book_, product, direction);
  }
  return std::max(0, limit - (held + working));
}

CCTPReporter::Closable CCTPReporter::ClosableToday(const std::string& instrument,
                                                   char posi_direction, char hedge_flag) {
  Closable closable;
  const std::string account = Account();
  {
    std::lock_guard<std::recursive_mutex> lock(position_mutex_);
    order_insert::add_position(snapshot_, account, instrument, posi_direction, hedge_flag,
                               &closable);
  }
  std::lock_guard<std::recursive_mutex> lock(order_book_mutex_);
  order_insert::subtract_working_closes(order_book_, instrument, posi_direction, &closable);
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
  CtpOrderInsertHost host(*this);
  return order_insert::run_order_insert(host, order, request_id);
}

// CXTReporter's orders: the order insert (600009) on the shared steps, the conversion to
// an XT ordinary order, and the callbacks that answer orders and cancels and push orders.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "adapters/ctp/local_errors.h"
#include "adapters/ctp/product_text.h"
#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/field_text.h"
#include "adapters/skeleton/order_status.h"
#include "adapters/xt/xt_convert.h"
#include "adapters/xt/xt_errors.h"
#include "adapters/xt/xt_exchanges.h"
#include "adapters/xt/xt_reporter.h"
#include "common/gbk.h"
#include "common/log.h"
#include "common/text_helpers.h"

using ctp_text::field_text;
using ctp_text::log_text;
using ctp_text::product_of;

// The XT reporter as the shared order-insert steps see it.
class XtOrderInsertHost : public order_insert::OrderInsertHost {
 public:
  explicit XtOrderInsertHost(CXTReporter& reporter) : r_(reporter) {}

  bool AssignOrderRef(CThostFtdcInputOrderField* order, uint32_t) override {
    // A reference already on the order is kept and uses up no number; only a blank one draws from
    // the counter, and the result is false only when that counter is exhausted.
    return order->OrderRef[0] != 0 || TakeOrderRef(order);
  }
  bool TakeOrderRef(CThostFtdcInputOrderField* order) override {
    // The reporter's own counter, from 1; it never wraps.
    if (r_.next_order_ref_ == std::numeric_limits<int>::max()) return false;
    // Room enough for the ten digits of the largest int and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", ++r_.next_order_ref_);
    copy_field(order->OrderRef, text);
    return true;
  }
  void CompleteOrder(CThostFtdcInputOrderField* order) override {
    // InvestorID is the XT account once XT has reported one; MinVolume stays as sent.
    {
      std::lock_guard<std::mutex> lock(r_.account_mutex_);
      // The map is ordered by AccountID, so with several accounts reported the first key in text
      // order is used.
      if (!r_.accounts_.empty())
        copy_field(order->InvestorID, field_text(r_.accounts_.begin()->second.AccountID).c_str());
    }
    // The open limit and the quick close read the positions of this account.
    account_ = field_text(order->InvestorID);
  }
  // Depends on account_, so CompleteOrder must have run first; before that the account is empty.
  int OpenRemaining(const std::string& instrument, char direction, char hedge_flag) override {
    return r_.OpenRemaining(account_, instrument, direction, hedge_flag);
  }
  order_insert::Closable ClosableToday(const std::string& instrument, char posi_direction,
                                       char hedge_flag) override {
    return r_.ClosableToday(account_, instrument, posi_direction, hedge_flag);
  }
  std::string ExchangeOf(const std::string& instrument) override { return r_.MarketOf(instrument); }
  int SendOrder(CThostFtdcInputOrderField* order, uint32_t request_id) override {
    return r_.SendOrder(order, request_id);
  }
  void AnswerOrder(const CThostFtdcInputOrderField& order, uint32_t request_id,
                   int result) override {
    // The shared steps refuse with codes of the CTP adapter's table, hence ctp_local here. The
    // refusal for an unknown market is answered inside SendOrder with its own text.
    r_.AnswerOrder(order, request_id, ctp_local::error_record(result));
  }

 private:
  CXTReporter& r_;
  std::string account_;  // the order's InvestorID, from CompleteOrder on
};

// Takes the product's limit less held lots less working opens, never below zero. With a limit of
// 10, 6 held and 3 working, 1 lot remains; with 5 working, 10 - 11 is raised to 0. A product
// without a limit returns kUnlimitedOpen before any lock is taken.
int CXTReporter::OpenRemaining(const std::string& account, const std::string& instrument,
                               char direction, char hedge_flag) {
  const std::string product = product_of(instrument);
  int limit = 0;
  if (!order_insert::open_limit_of(product, &limit)) return order_insert::kUnlimitedOpen;
  // An opening buy builds a long position and an opening sell a short one, so the held lots are
  // looked up on that side.
  const char posi_direction =
      direction == ctp::kDirectionBuy ? ctp::kPosiDirectionLong : ctp::kPosiDirectionShort;
  int held = 0;
  {
    // The position lock is released before the order lock is taken, since neither may be held
    // while taking the other. The two counts can therefore come from slightly different moments.
    std::lock_guard<std::mutex> lock(position_mutex_);
    held = order_insert::held_in_product(snapshot_, account, product, posi_direction, hedge_flag);
  }
  if (held >= limit) return 0;
  int working = 0;
  {
    std::lock_guard<std::mutex> lock(order_mutex_);
    // Working opens are selected by product and direction; the account and hedge flag used for the
    // held lots are not passed here.
    working = order_insert::working_opens(orders_, product, direction);
  }
  return std::max(0, limit - (held + working));
}

// Starts from an empty Closable, adds the lots of the last complete position answer, then takes
// off what working close orders already claim. The subtraction works on the figures the first step
// filled in, so the order of the two matters.
order_insert::Closable CXTReporter::ClosableToday(const std::string& account,
                                                  const std::string& instrument,
                                                  char posi_direction, char hedge_flag) {
  order_insert::Closable closable;
  {
    std::lock_guard<std::mutex> lock(position_mutex_);
    order_insert::add_position(snapshot_, account, instrument, posi_direction, hedge_flag,
                               &closable);
  }
  std::lock_guard<std::mutex> lock(order_mutex_);
  order_insert::subtract_working_closes(orders_, instrument, posi_direction, &closable);
  return closable;
}

// The learned exchange wins over the request's hint. The hint is set only while InsertOrder runs
// on ReporterThread, so a caller at another time gets the learned exchange or an empty text.
std::string CXTReporter::MarketOf(const std::string& instrument) const {
  std::string market = xt_exchanges().Find(instrument);
  return market.empty() ? order_market_hint_ : market;
}

int CXTReporter::InsertOrder(const st_cpack& pack) {
  CThostFtdcInputOrderField order;
  get_body(pack, &order);
  copy_field(order.BrokerID, BrokerId().c_str());
  // Zero means "no request id" in the order caches and in onOrder's repost test, so an order sent
  // without one takes the packet's id.
  if (order.RequestID == 0) order.RequestID = static_cast<int>(pack.rid);
  print_log("=====下单 F=%d|S=%d|%s|%c|%c|%f|%d====", 0, 0, log_text(order.InstrumentID).c_str(),
            order.Direction, order.CombOffsetFlag[0], order.LimitPrice, order.VolumeTotalOriginal);
  // Must be set before the steps run: both ExchangeOf and SendOrder reach it through MarketOf.
  order_market_hint_ = field_text(pack.reserved3);
  XtOrderInsertHost host(*this);
  const int result = order_insert::run_order_insert(host, &order, pack.rid);
  // Cleared so that the next order, perhaps for another instrument, cannot be routed by this one's
  // market.
  order_market_hint_.clear();
  return result;
}

void CXTReporter::AnswerOrder(const CThostFtdcInputOrderField& order, uint32_t request_id,
                              const CThostFtdcRspInfoField& error) {
  // The whole input order goes back with the error record; SendOrder uses the same path for
  // acceptance, with a zeroed record.
  Respond(TID_ReqOrderInsert, true, request_id, &order, sizeof order, &error);
}

int CXTReporter::SendOrder(CThostFtdcInputOrderField* order, uint32_t request_id) {
  const std::string instrument = field_text(order->InstrumentID);
  const std::string market = MarketOf(instrument);
  if (market.empty()) {
    // XT cannot route an order without its market: refused here, nothing sent.
    print_log("DoReqOrderInsert %u [%s] exchange unknown: refused", request_id,
              log_text(instrument).c_str());
    const std::string text = utf8_to_gbk("合约交易所未知, 委托未发出:") + instrument;
    AnswerOrder(*order, request_id, xt_local::error_record(xt_local::kNoMarket, text));
    return xt_local::kNoMarket;
  }
  // Set before the copy into the cache, so the later answers built from the cached input carry the
  // login user too.
  copy_field(order->UserID, LoginUser().c_str());
  SentOrder sent;
  sent.input = *order;
  sent.xt = xt_convert::to_ordinary_order(*order, market);
  {
    // Cached before the order goes: its answer may come back at once.
    std::lock_guard<std::mutex> lock(order_mutex_);
    // Keyed by the packet's request id, the same number handed to api->order, because onOrder and
    // onRtnOrderError get only that number back. A second order under the same id replaces the
    // first entry.
    by_request_[static_cast<int>(request_id)] = sent;
  }
  print_log(
      "XT Order [AccountID=%s|PriceType=%d|Price=%f|Volume=%d|Market=%s|Instrument=%s|"
      "OperationType=%d]",
      log_text(sent.xt.account_id).c_str(), sent.xt.price_type, sent.xt.price, sent.xt.volume,
      log_text(sent.xt.market).c_str(), log_text(sent.xt.instrument).c_str(),
      sent.xt.operation_type);
  // order_mutex_ is already free here: the callbacks take it on the API's thread while CallApi
  // holds api_mutex_.
  CallApi([&](xti::XtTraderApi* api) { api->order(&sent.xt, static_cast<int>(request_id)); });
  // This first answer has ErrorID 0 and does not wait for XT's verdict. onOrder posts a second
  // answer of the same type under the same request id, with an error if XT refused.
  AnswerOrder(*order, request_id, CThostFtdcRspInfoField{});
  return 0;
}

// ---- callbacks (the API's thread) ----

void CXTReporter::onOrder(int request_id, int order_id, const xti::XtError& error) {
  CThostFtdcInputOrderField payload{};
  bool cached = false;
  // The order's returns that came before this answer went out without its RequestID;
  // the latest is posted again with it, so that the caller (the copy-trading engine
  // keys its hedges on it) learns which order its request became.
  bool repost = false;
  CThostFtdcOrderField latest{};
  {
    // Links the request id to the XT order id. Until this has run, CacheOrder cannot match a
    // return to its request, because returns carry only the XT id.
    std::lock_guard<std::mutex> lock(order_mutex_);
    auto it = by_request_.find(request_id);
    if (it != by_request_.end()) {
      cached = true;
      payload = it->second.input;
      // Zero and above is an accepted order's id; a negative one, such as -1, is a refusal and
      // never enters by_xt_id_.
      if (order_id >= 0) {
        it->second.xt_order_id = order_id;
        bool finished = false;
        auto early = orders_.find(order_id);
        // RequestID 0 marks a return that CacheOrder stored before this answer. For example,
        // request 7 becomes XT order 42 whose return came first: orders_[42] gets RequestID 7 here
        // and that record is posted again.
        if (early != orders_.end() && early->second.RequestID == 0) {
          early->second.RequestID = payload.RequestID;
          latest = early->second;
          repost = true;
          finished = order_finished(latest.OrderStatus);
        }
        // CacheOrder forgets a finished order through by_xt_id_, which had no entry when this
        // order's final return passed. The request is dropped here instead, or it would stay
        // cached.
        if (finished)
          by_request_.erase(it);  // that return was its last: nothing more to restore
        else
          by_xt_id_[order_id] = it->second;
      } else {
        // The entry is kept, so that the error push that may follow can still be answered with the
        // original input; onRtnOrderError then erases it.
        it->second.refused = true;
      }
    }
  }
  if (!cached) {
    print_log("[%s] order answer RID=%d: no order of this reporter sent with it",
              log_text(LoginUser()).c_str(), request_id);
    copy_field(payload.InvestorID, LoginUser().c_str());
    copy_field(payload.UserID, LoginUser().c_str());
    payload.RequestID = request_id;
  }
  // A refusal (negative id) is always answered, with its error.
  const CThostFtdcRspInfoField rsp = xt_local::error_record(error);
  // A null error means success, and needs both a successful error object and a non-negative id; if
  // either fails, the record is sent along.
  Respond(TID_ReqOrderInsert, true, static_cast<uint32_t>(request_id), &payload, sizeof payload,
          error.isSuccess() && order_id >= 0 ? nullptr : &rsp);
  // Posted after the answer and outside the lock, so the caller first learns that its request was
  // accepted and then gets the return carrying its id.
  if (repost) Respond(TID_OnRtnOrder, true, 0, &latest, sizeof latest, nullptr);
}

// The record is changed in place: RequestID is written into the caller's copy, which
// onRtnOrderDetail then posts.
void CXTReporter::CacheOrder(CThostFtdcOrderField* order) {
  bool restored = false;
  {
    std::lock_guard<std::mutex> lock(order_mutex_);
    // BrokerOrderSeq holds the XT order id, the key onOrder used when it filled this map.
    auto sent = by_xt_id_.find(order->BrokerOrderSeq);
    if (sent != by_xt_id_.end()) {
      order->RequestID = sent->second.input.RequestID;
      restored = true;
      if (order_finished(order->OrderStatus)) {
        by_request_.erase(order->RequestID);
        // The request id was copied out above, because the iterator is invalid after this.
        by_xt_id_.erase(sent);
      }
    }
    // Finished orders stay here after their request is forgotten, so Orders and KnownRequestId can
    // still report them.
    orders_[order->BrokerOrderSeq] = *order;
    const std::string sys_id = field_text(order->OrderSysID);
    // CancelOrder uses this index to find the XT id of an order named only by its system number;
    // an order without a number yet is left out.
    if (!sys_id.empty()) by_sys_id_[sys_id] = *order;
  }
  // Another terminal's order, one not answered yet, or a late return of an order whose
  // request was forgotten when it finished: posted without a request id, and said here.
  if (!restored)
    print_log("[%s] OnRtnOrder %d: no request id of this reporter", log_text(LoginUser()).c_str(),
              order->BrokerOrderSeq);
}

int CXTReporter::KnownRequestId(int xt_order_id) const {
  std::lock_guard<std::mutex> lock(order_mutex_);
  auto sent = by_xt_id_.find(xt_order_id);
  // Orders still linked to a request are found here; for finished ones the id comes from the last
  // stored return, which is 0 if that return was never matched.
  if (sent != by_xt_id_.end()) return sent->second.input.RequestID;
  auto pushed = orders_.find(xt_order_id);
  return pushed != orders_.end() ? pushed->second.RequestID : 0;
}

size_t CXTReporter::RequestCacheSize() const {
  std::lock_guard<std::mutex> lock(order_mutex_);
  return by_request_.size();
}

size_t CXTReporter::XtIdCacheSize() const {
  std::lock_guard<std::mutex> lock(order_mutex_);
  return by_xt_id_.size();
}

void CXTReporter::onRtnOrderDetail(const xti::COrderDetail* data) {
  if (!data) return;
  CThostFtdcOrderField order = xt_convert::to_order(*data, LoginUser());
  xt_exchanges().Learn(field_text(order.InstrumentID), field_text(order.ExchangeID));
  // Must come before Respond, since it fills in RequestID. The packet itself goes out with id 0,
  // as a push rather than an answer, so the record is the only place the caller can read it.
  CacheOrder(&order);
  Respond(TID_OnRtnOrder, true, 0, &order, sizeof order, nullptr);
  print_log("RT:%u  OnRtnOrder[%s]:%s %d %s %s %0.3f %d %c %s %c %s", TID_OnRtnOrder,
            log_text(order.InvestorID).c_str(), log_text(order.InstrumentID).c_str(),
            order.BrokerOrderSeq, log_text(order.OrderSysID).c_str(),
            log_text(order.OrderRef).c_str(), order.LimitPrice, order.VolumeTotalOriginal,
            order.Direction, log_text(order.CombOffsetFlag).c_str(), order.OrderStatus,
            log_text(order.StatusMsg).c_str());
}

void CXTReporter::onRtnOrderError(const xti::COrderError* data) {
  if (!data) return;
  CThostFtdcInputOrderField payload{};
  bool cached = false;
  {
    std::lock_guard<std::mutex> lock(order_mutex_);
    auto it = by_request_.find(data->request_id);
    if (it != by_request_.end()) {
      cached = true;
      payload = it->second.input;
      // The input was copied out first, as erasing destroys it. An error arriving while refused is
      // still false leaves the entry in place, so that onOrder can find it afterwards.
      if (it->second.refused) by_request_.erase(it);  // answered: this is its last record
    }
  }
  if (!cached) {
    print_log("[%s] order error RID=%d: no order of this reporter sent with it",
              log_text(LoginUser()).c_str(), data->request_id);
    // With no cached input, only what XT's error itself names can be returned; the other fields
    // stay zero.
    copy_field(payload.InvestorID, field_text(data->account_id).c_str());
    copy_field(payload.OrderRef, field_text(data->order_ref).c_str());
    copy_field(payload.UserID, LoginUser().c_str());
    payload.RequestID = data->request_id;
  }
  const CThostFtdcRspInfoField error =
      xt_local::error_record(data->error_id, field_text(data->error_msg));
  Respond(TID_OnErrRtnOrderInsert, true, static_cast<uint32_t>(data->request_id), &payload,
          sizeof payload, &error);
}

void CXTReporter::onRtnCancelError(const xti::CCancelError* data) {
  if (!data) return;
  // Built entirely from XT's push, without the caches, so it also works for cancels this reporter
  // did not send.
  CThostFtdcOrderActionField action{};
  copy_field(action.InvestorID, field_text(data->account_id).c_str());
  copy_field(action.OrderRef, field_text(data->order_ref).c_str());
  action.RequestID = data->request_id;
  action.FrontID = data->front_id;
  action.SessionID = data->session_id;
  const CThostFtdcRspInfoField error =
      xt_local::error_record(data->error_id, field_text(data->error_msg));
  Respond(TID_OnErrRtnOrderAction, true, static_cast<uint32_t>(data->request_id), &action,
          sizeof action, &error);
}

void CXTReporter::onCancel(int request_id, const xti::XtError& error) {
  const CThostFtdcRspInfoField rsp = xt_local::error_record(error);
  // The answer has no body, so the caller matches it by request id alone; a null error means XT
  // accepted the cancel request.
  Respond(TID_ReqOrderAction, true, static_cast<uint32_t>(request_id), nullptr, 0,
          error.isSuccess() ? nullptr : &rsp);
}

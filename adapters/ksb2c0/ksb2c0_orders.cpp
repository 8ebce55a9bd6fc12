// KSB2C0Reporter's orders: insert (with the quick order's split), cancel and the maximum
// volume of a close. ReporterThread. The book's lock is held only inside B2cBook; answers
// are posted after it is released.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "adapters/ksb2c0/b2c_book.h"
#include "adapters/ksb2c0/ksb2c0_reporter.h"
#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/field_text.h"
#include "adapters/skeleton/order_check.h"
#include "common/clock.h"
#include "common/gbk.h"
#include "common/intervals.h"
#include "common/log.h"
#include "common/string_list.h"
#include "common/text_helpers.h"

using ctp_text::field_text;
using ctp_text::log_text;

namespace {

// How long an order waits for its push after its insert timed out before the order
// query decides: one answer bound, as long as the library waits for an answer.
constexpr int kAnswerBoundMs = 10000;

// The order a 6021 answer returns; false (logged) when a number in it is damaged.
bool read_insert_answer(const char* reply, B2COrder* out) {
  b2c::ItemReader items(reply);
  B2COrder entry;
  read_order_items(items, kInsertAnswerItems, &entry);
  if (!b2c::record_usable(items, "6021", reply)) return false;
  *out = entry;
  return true;
}

double round3(double price) {
  char text[64];
  snprintf(text, sizeof text, "%0.3f", price);
  return atof(text);
}

}  // namespace

CThostFtdcOrderField KSB2C0Reporter::OrderReturn(const B2COrder& order) const {
  CThostFtdcOrderField field = to_order_field(order);
  field.FrontID = front_value_;
  field.SessionID = session_value_;
  OrderOrigin origin;
  if (b2c_book().FindOrigin(order.order_number, &origin)) {
    copy_field(field.OrderRef, origin.order_ref.c_str());
    field.RequestID = origin.request_id;
  }
  return field;
}

int KSB2C0Reporter::DoReqOrderInsert(st_cpack* pack) {
  CThostFtdcInputOrderField order;
  get_body(*pack, &order);
  const uint32_t rid = pack->rid;
  const std::string flag = field_text(order.BusinessUnit);
  memset(order.BusinessUnit, 0, sizeof order.BusinessUnit);
  if (order.OrderRef[0] == '\0')
    snprintf(order.OrderRef, sizeof order.OrderRef, "%d", NextOrderRef());
  // A price or volume the order check refuses is answered and never sent, quick orders
  // too; what passes fits the 6021 text.
  if (const int fault = order_check::check_order(order, rid)) {
    b2c::AnswerStatus status;
    status.rid = rid;
    status.error_id = fault;
    status.text = utf8_to_gbk(order_check::fault_message(fault));
    PostAnswer(TID_ReqOrderInsert, &order, sizeof order, status);
    return fault;
  }
  order.LimitPrice = round3(order.LimitPrice);

  if (flag != "Q") {
    print_log("DoReqOrderInsert %u [%s|%f|%d|%c|%s]", rid, log_text(order.InstrumentID).c_str(),
              order.LimitPrice, order.VolumeTotalOriginal, order.Direction,
              log_text(order.CombOffsetFlag).c_str());
    return Insert(order, rid);
  }

  int result = 0;
  if (order.CombOffsetFlag[0] == '0') {
    const std::string instrument = field_text(order.InstrumentID);
    const char position_direction = order.Direction == '0' ? '3' : '2';
    const Closeable closeable = b2c_book().CloseableVolume(
        Account(), instrument, position_direction, order.CombHedgeFlag[0]);
    if (closeable.total > 0) {
      CThostFtdcInputOrderField part = order;
      const int n = std::min(order.VolumeTotalOriginal, closeable.total);
      order.VolumeTotalOriginal -= n;
      int rest = n;
      if (b2c_book().ExchangeOf(instrument) == 'A' && closeable.today > 0) {
        part.CombOffsetFlag[0] = '3';
        part.VolumeTotalOriginal = std::min(n, closeable.today);
        result = Insert(part, rid);
        rest = n - closeable.today;
      }
      if (rest > 0) {
        part.CombOffsetFlag[0] = '1';
        part.VolumeTotalOriginal = rest;
        result = Insert(part, rid);
      }
    }
  }
  if (order.VolumeTotalOriginal > 0 && result == 0) return Insert(order, rid);
  return result;
}

int KSB2C0Reporter::Insert(CThostFtdcInputOrderField& order, uint32_t rid) {
  const std::string instrument = field_text(order.InstrumentID);
  b2c::OrderInsertText text;
  const char exchange = b2c_book().ExchangeOf(instrument);
  text.exchange = std::string(1, exchange);
  const TradingCode code = b2c_book().TradingCodeOf(Account(), exchange);
  text.client_id = code.client_id;
  text.broker_id = code.broker_id;
  text.instrument = instrument;
  text.price_type = order.LimitPrice > 0.001 ? '0' : '1';
  order.OrderPriceType = text.price_type;
  text.hedge = order.CombHedgeFlag[0] == '3' ? '1' : '0';
  switch (order.CombOffsetFlag[0]) {
    case '0':
      text.offset = '0';
      break;
    case '1':
      text.offset = '1';
      break;
    case '3':
      text.offset = '2';
      break;
    default:
      text.offset = 'x';
      break;
  }
  text.direction = order.Direction;
  text.volume = order.VolumeTotalOriginal;
  text.price = order.LimitPrice;
  text.stop_price = order.StopPrice;
  text.order_ref = field_text(order.OrderRef);
  text.request_id = order.RequestID;

  // Kept by its OrderRef before it goes out: an answer that does not come in time is
  // found again by the order's push or by the order query.
  const std::string account = Account();
  PendingOrder pending;
  pending.account = account;
  pending.order_ref = text.order_ref;
  pending.rid = rid;
  pending.input = order;
  pending.instrument = instrument;
  pending.direction = text.direction;
  pending.offset = text.offset;
  pending.volume = text.volume;
  pending.price = text.price;
  b2c_book().AddPending(pending);

  b2c::AnswerStatus status;
  status.rid = rid;
  const bool replied = Transmit(b2c::order_insert_text(Head(), text), status);
  // No answer in time, or the session ended on the way: the order may live, and is
  // decided from its push or the order query of the next session.
  if (!replied &&
      (status.error_id == kB2cTimeoutCode || status.error_id == kB2cSessionLostCode))
    return AwaitTimedOut(pending, status);
  if (replied) b2c::read_reply(reply_.c_str(), status);
  // A reply that is neither an acceptance nor a refusal says nothing of the order: it is
  // decided as a timed-out one, and refused only when the order query proves it absent.
  if (replied && status.error_id == b2c::kMalformedReply) return AwaitTimedOut(pending, status);
  if (status.error_id != 0) {
    PendingOrder taken;
    if (b2c_book().TakePending(account, text.order_ref, &taken))
      PostAnswer(TID_OnErrRtnOrderInsert, &order, sizeof order, status);
    return status.error_id;
  }
  B2COrder entry;
  if (!read_insert_answer(reply_.c_str(), &entry)) {
    // Accepted ("Y") but unreadable: the order may live, so it is answered as a timed-out
    // one is, from its push or the order query.
    status.error_id = b2c::kDamagedAnswer;
    return AwaitTimedOut(pending, status);
  }
  copy_field(entry.order_ref, text.order_ref.c_str());
  copy_field(entry.account, account.c_str());
  PendingOrder taken;
  if (!b2c_book().TakePending(account, text.order_ref, &taken)) {
    // The order's push came first and answered the request: only what the push does not
    // carry is added.
    b2c_book().UpdateOrder(entry.order_number, [&](B2COrder& stored, bool known) {
      if (!known) {
        stored = entry;
        return true;
      }
      if (!stored.cancel_field1[0]) copy_field(stored.cancel_field1, entry.cancel_field1);
      if (!stored.insert_time[0]) copy_field(stored.insert_time, entry.insert_time);
      return true;
    });
    return 0;
  }
  b2c_book().StoreOrder(entry);
  PostInsertAnswer(taken, entry);
  print_log("ReqOrderInsert [%s-%d] [%s]", log_text(code.broker_id).c_str(), entry.order_number,
            log_text(reply_).c_str());
  return 0;
}

int KSB2C0Reporter::AwaitTimedOut(const PendingOrder& pending, const b2c::AnswerStatus& status) {
  b2c_book().SetPendingDue(pending.account, pending.order_ref,
                           clock_now_ms() + static_cast<uint64_t>(scaled_ms(kAnswerBoundMs)));
  print_log("报单应答未到,等待推送或委托查询对账 OrderRef=%s RID=%u [%d:%s]",
            log_text(pending.order_ref).c_str(), pending.rid, status.error_id,
            log_text(status.text).c_str());
  return status.error_id;
}

void KSB2C0Reporter::PostInsertAnswer(const PendingOrder& pending, const B2COrder& entry,
                                      bool with_return) {
  b2c_book().StoreOrigin({entry.order_number, pending.input.RequestID, pending.order_ref});
  b2c::AnswerStatus status;
  status.rid = pending.rid;
  PostAnswer(TID_ReqOrderInsert, &pending.input, sizeof pending.input, status);
  if (!with_return) return;
  CThostFtdcOrderField field = OrderReturn(entry);
  PostAnswer(TID_OnRtnOrder, &field, sizeof field, status);
}

void KSB2C0Reporter::ReconcileTimedOut() {
  const std::string account = Account();
  const std::vector<PendingOrder> due = b2c_book().DuePending(account, clock_now_ms());
  if (due.empty()) return;
  b2c::AnswerStatus status;
  std::vector<B2COrder> listed;
  const bool complete = Exchange(b2c::order_query_text(Head()), status, [&](const char* reply) {
    B2COrder o;
    if (!read_order_record(reply, account, &o)) return false;
    listed.push_back(o);
    return true;
  });
  if (!complete) {
    // Nothing is proven by a failed query: asked again one answer bound later.
    const uint64_t next = clock_now_ms() + static_cast<uint64_t>(scaled_ms(kAnswerBoundMs));
    for (const PendingOrder& p : due) b2c_book().SetPendingDue(account, p.order_ref, next);
    print_log("对账委托查询失败 [%d:%s]", status.error_id, log_text(status.text).c_str());
    return;
  }
  for (const PendingOrder& p : due) {
    std::vector<const B2COrder*> candidates;
    for (const B2COrder& o : listed)
      if (order_answers(p, o) && !b2c_book().FindOrigin(o.order_number, nullptr))
        candidates.push_back(&o);
    if (candidates.size() > 1) {
      print_log("对账: OrderRef=%s 有%zu个候选委托,不认领", log_text(p.order_ref).c_str(),
                candidates.size());
      b2c_book().MarkPendingAmbiguous(account, p.order_ref);
      continue;
    }
    PendingOrder taken;
    if (!b2c_book().TakePending(account, p.order_ref, &taken)) continue;  // its push came
    if (candidates.empty()) {
      // The order query proves the order absent: only now is it refused.
      b2c::AnswerStatus refused;
      refused.rid = taken.rid;
      refused.error_id = b2c::kOrderAbsent;
      refused.text = utf8_to_gbk("报单应答超时,柜台无此委托");
      print_log("对账: OrderRef=%s 柜台无此委托", log_text(p.order_ref).c_str());
      PostAnswer(TID_OnErrRtnOrderInsert, &taken.input, sizeof taken.input, refused);
      continue;
    }
    B2COrder entry = *candidates[0];
    copy_field(entry.order_ref, taken.order_ref.c_str());
    b2c_book().UpdateOrder(entry.order_number, [&](B2COrder& stored, bool known) {
      if (known && is_final_b2c_status(stored.status)) {
        copy_field(stored.order_ref, entry.order_ref);
        entry = stored;
      } else {
        stored = entry;
      }
      return true;
    });
    print_log("对账: OrderRef=%s 认领委托 %d", log_text(p.order_ref).c_str(), entry.order_number);
    PostInsertAnswer(taken, entry, true);
  }
}

int KSB2C0Reporter::Cancel(const st_cpack& pack) {
  CThostFtdcInputOrderActionField action;
  get_body(pack, &action);
  b2c::AnswerStatus status;
  status.rid = pack.rid;
  B2COrder entry;
  if (!b2c_book().FindOrder(action.OrderActionRef, &entry)) {
    // Nothing to cancel: an order this adapter never saw is refused, not sent as 0.
    char text[64];
    snprintf(text, sizeof text, "委托不存在:%d", action.OrderActionRef);
    status.error_id = -1;
    status.text = utf8_to_gbk(text);
    PostAnswer(TID_ReqOrderAction, nullptr, 0, status);
    return status.error_id;
  }
  SendRequest(b2c::cancel_text(Head(), entry.order_number, field_text(entry.cancel_field1),
                               field_text(entry.cancel_field2)),
              status);
  if (status.error_id != 0) {
    PostAnswer(TID_ReqOrderAction, nullptr, 0, status);
    return status.error_id;
  }
  b2c::ItemReader items(reply_.c_str());
  const char cancelled_status = items.Letter(7);
  const int volume = items.Int(9, 0, b2c::kVolumeMax);
  const int traded = items.Int(11, 0, b2c::kVolumeMax);
  const double traded_price = items.OptionalNumber(12);
  if (!b2c::record_usable(items, "6022", reply_.c_str())) {
    // The cancel went through but its answer cannot be read: said so, and the order's
    // state is asked for.
    status.error_id = b2c::kDamagedAnswer;
    status.text = utf8_to_gbk("撤单应答损坏");
    PostAnswer(TID_ReqOrderAction, nullptr, 0, status);
    QueueOwn(TID_ReqQryOrderStatus, entry.order_number, field_text(entry.cancel_field1));
    return status.error_id;
  }
  entry.status = cancelled_status;
  entry.volume = volume;
  entry.traded_volume = traded;
  entry.traded_price = traded_price;
  b2c::copy_item(entry.cancel_time, items.Item(13));
  b2c::copy_item(entry.cancel_field2, items.Item(15));
  copy_field(entry.account, Account().c_str());
  b2c_book().StoreOrder(entry);
  CThostFtdcOrderField field = OrderReturn(entry);
  PostAnswer(TID_ReqOrderAction, &field, sizeof field, status);
  PostAnswer(TID_OnRtnOrder, &field, sizeof field, status);
  QueueOwn(TID_ReqQryTradingAccount);
  return 0;
}

int KSB2C0Reporter::MaxVolume(const st_cpack& pack) {
  CThostFtdcQueryMaxOrderVolumeField query;
  get_body(pack, &query);
  if (query.OffsetFlag == '0' || query.InstrumentID[0] == '\0') {
    NotImplemented(TID_ReqQueryMaxOrderVolume, pack.rid);
    return 0;
  }
  b2c::AnswerStatus status;
  status.rid = pack.rid;
  std::vector<int> volumes;
  const bool complete =
      Exchange(b2c::max_volume_text(Head(), field_text(query.InstrumentID), query.Direction,
                                    query.HedgeFlag == '3' ? '1' : '0'),
               status, [&](const char* reply) {
                 b2c::ItemReader items(reply);
                 volumes.push_back(items.Int(query.OffsetFlag == '3' ? 7 : 6, 0, b2c::kVolumeMax));
                 return b2c::record_usable(items, "6068", reply);
               });
  if (!complete || volumes.empty()) {
    // A refused, cut or damaged query is answered with its error (an empty answer when
    // the back end found nothing), so the caller never waits for an answer that does
    // not come.
    PostAnswer(TID_ReqQueryMaxOrderVolume, nullptr, 0, status);
    return 0;
  }
  for (size_t i = 0; i < volumes.size(); ++i) {
    query.MaxVolume = volumes[i];
    status.last = i + 1 == volumes.size();
    PostAnswer(TID_ReqQueryMaxOrderVolume, &query, sizeof query, status);
  }
  return 0;
}

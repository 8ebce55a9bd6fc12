// KSB2C0Reporter's orders: insert (with the quick order's split), cancel and the maximum
// volume of a close. ReporterThread. The book's lock is held only inside B2cBook; answers
// are posted after it is released.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "adapters/ksb2c0/b2c_book.h"
#include "adapters/ksb2c0/ksb2c0_reporter.h"
#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/field_text.h"
#include "adapters/skeleton/order_check.h"
#include "common/gbk.h"
#include "common/log.h"
#include "common/string_list.h"
#include "common/text_helpers.h"

using ctp_text::field_text;
using ctp_text::log_text;

namespace {

char first(const CSList& items, int i) { return items.GetItem(i)[0]; }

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

  b2c::AnswerStatus status;
  status.rid = rid;
  SendRequest(b2c::order_insert_text(Head(), text), status);
  if (status.error_id != 0) {
    PostAnswer(TID_OnErrRtnOrderInsert, &order, sizeof order, status);
    return status.error_id;
  }
  CSList items;
  items.Split(reply_.c_str(), '|');
  B2COrder entry;
  entry.order_number = atoi(items.GetItem(4));
  entry.exchange = first(items, 5);
  copy_field(entry.instrument, items.GetItem(7));
  entry.status = first(items, 9);
  entry.direction = first(items, 11);
  entry.offset = first(items, 13);
  entry.hedge = first(items, 15);
  entry.volume = atoi(items.GetItem(17));
  entry.price = atof(items.GetItem(18));
  entry.traded_volume = atoi(items.GetItem(19));
  entry.traded_price = atof(items.GetItem(20));
  copy_field(entry.system_number, items.GetItem(22));
  copy_field(entry.client_id, items.GetItem(23));
  copy_field(entry.insert_time, items.GetItem(25));
  copy_field(entry.cancel_time, items.GetItem(29));
  copy_field(entry.cancel_field1, items.GetItem(31));
  copy_field(entry.cancel_field2, items.GetItem(33));
  entry.price_type = first(items, 35);
  entry.time_condition = first(items, 36);
  copy_field(entry.order_ref, text.order_ref.c_str());
  copy_field(entry.account, Account().c_str());
  b2c_book().StoreOrder(entry);
  b2c_book().StoreOrigin({entry.order_number, order.RequestID, text.order_ref});
  CThostFtdcOrderField field = OrderReturn(entry);

  PostAnswer(TID_ReqOrderInsert, &order, sizeof order, status);
  PostAnswer(TID_OnRtnOrder, &field, sizeof field, status);
  print_log("ReqOrderInsert [%s-%d] [%s]", log_text(field.BrokerID).c_str(), entry.order_number,
            log_text(reply_).c_str());
  return 0;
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
  CSList items;
  items.Split(reply_.c_str(), '|');
  entry.status = first(items, 7);
  entry.volume = atoi(items.GetItem(9));
  entry.traded_volume = atoi(items.GetItem(11));
  entry.traded_price = atof(items.GetItem(12));
  copy_field(entry.cancel_time, items.GetItem(13));
  copy_field(entry.cancel_field2, items.GetItem(15));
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
  const int count =
      SendRequest(b2c::max_volume_text(Head(), field_text(query.InstrumentID), query.Direction,
                                       query.HedgeFlag == '3' ? '1' : '0'),
                  status);
  if (status.error_id != 0 || count <= 0) {
    // A refused query is answered with its error (an empty answer when the back end
    // found nothing), so the caller never waits for an answer that does not come.
    PostAnswer(TID_ReqQueryMaxOrderVolume, nullptr, 0, status);
    return 0;
  }
  for (int i = 1; i <= count; ++i) {
    b2c::AnswerStatus fetched;
    fetched.rid = pack.rid;
    SendRequest(b2c::fetch_text(Head()), fetched);
    if (fetched.error_id != 0) {
      PostAnswer(TID_ReqQueryMaxOrderVolume, nullptr, 0, fetched);
      return 0;
    }
    CSList items;
    items.Split(reply_.c_str(), '|');
    query.MaxVolume = atoi(items.GetItem(query.OffsetFlag == '3' ? 7 : 6));
    status.last = i == count;
    PostAnswer(TID_ReqQueryMaxOrderVolume, &query, sizeof query, status);
  }
  return 0;
}

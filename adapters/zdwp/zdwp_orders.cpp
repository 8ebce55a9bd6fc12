// CZDWPReporter's order insert and cancel (ReporterThread).
#include <cstdio>
#include <string>

#include "adapters/skeleton/error_record.h"
#include "adapters/skeleton/field_text.h"
#include "adapters/skeleton/order_check.h"
#include "adapters/zdwp/zd_tables.h"
#include "adapters/zdwp/zd_text.h"
#include "adapters/zdwp/zdwp_reporter.h"
#include "common/gbk.h"
#include "common/log.h"
#include "gateway/type_codes.h"

using ctp_text::field_text;
using ctp_text::log_text;

namespace {

// Marks the refusals Cancel decides by itself, before any message goes to the library.
constexpr int kLocalRefusal = 999;

// A GBK text from a UTF-8 format with one text argument.
std::string refusal_text(const char* utf8_format, const std::string& argument) {
  // The text is put together in UTF-8 and converted as a whole; snprintf ends it within the 512
  // bytes, however long the argument.
  char text[512];
  std::snprintf(text, sizeof text, utf8_format, log_text(argument).c_str());
  return utf8_to_gbk(text);
}

}  // namespace

void CZDWPReporter::OrderInsert(st_cpack* pack) {
  const uint32_t rid = pack->rid;
  // Handlers on the library's thread answer with this id when a message brings none of its own,
  // hence the atomic store.
  last_rid_.store(rid);
  CThostFtdcInputOrderField order{};
  get_body(*pack, &order);
  copy_field(order.BrokerID, BrokerId().c_str());
  // This number travels as tag 305 and comes back in OnOrder, where 0 means no id. A request with
  // rid 42 and no RequestID is therefore sent with 42.
  if (order.RequestID == 0) order.RequestID = static_cast<int>(rid);
  print_log("=====下单 F=%d|S=%d|%s|%c|%c|%f|%d====", 0, 0, log_text(order.InstrumentID).c_str(),
            order.Direction ? order.Direction : ' ',
            order.CombOffsetFlag[0] ? order.CombOffsetFlag[0] : ' ', order.LimitPrice,
            order.VolumeTotalOriginal);
  DoReqOrderInsert(order, rid);
}

// Posts the order back with the reason as an insert error return. RefusedWhileDown uses it too, so
// orders refused for a missing session look the same to the receiver.
void CZDWPReporter::RefuseOrder(const CThostFtdcInputOrderField& order, uint32_t rid,
                                const std::string& text, int code) {
  const CThostFtdcRspInfoField error = gbk_error_record(code, text);
  Respond(TID_OnErrRtnOrderInsert, true, rid, &order, sizeof order, &error);
}

void CZDWPReporter::DoReqOrderInsert(CThostFtdcInputOrderField& order, uint32_t rid) {
  // Kept for the log line only; the field is blanked first so that no answer below carries it.
  const std::string business_unit = field_text(order.BusinessUnit);
  copy_field(order.BusinessUnit, "");
  if (order.OrderRef[0] == 0) {
    // Only an order without a reference draws a number, and the lock keeps two orders from getting
    // the same one. A reference set by the caller stays as given.
    std::lock_guard<std::mutex> lock(order_ref_mutex_);
    copy_field(order.OrderRef, std::to_string(++order_ref_).c_str());
  }
  // A price or volume the order check refuses is answered and never sent; what passes
  // fits the price text of tag 310.
  if (const int fault = order_check::check_order(order, rid)) {
    const CThostFtdcRspInfoField error = order_check::fault_record(fault);
    Respond(TID_ReqOrderInsert, true, rid, &order, sizeof order, &error);
    return;
  }
  const std::string instrument = field_text(order.InstrumentID);
  // Lookups and the outgoing message use this converted code, while the caller's own spelling
  // remains in the posted record and the refusal texts.
  const std::string code = zd::transform_contract_code(instrument);
  const double tick = zd::price_tick_of(code);
  // Must precede both the price text of tag 310 and the choice in tag 401, so that the two agree
  // on the same rounded price.
  order.LimitPrice = zd::round_price(order.LimitPrice, tick);
  print_log("DoReqOrderInsert %u [orderflag=%s|%s|%f|vol=%d|d=%c|of=%s]", rid,
            log_text(business_unit).c_str(), log_text(instrument).c_str(), order.LimitPrice,
            order.VolumeTotalOriginal, order.Direction ? order.Direction : ' ',
            log_text(order.CombOffsetFlag).c_str());

  const std::string account = Account();
  const std::string currency_account = zd::currency_account_of(account, code);
  if (currency_account.empty()) {
    RefuseOrder(order, rid, refusal_text("RT:找不到%s对应的币种和Account，无法委托。", instrument));
    return;
  }
  std::string exchange;
  if (!zd::exchange_of_contract(code, &exchange)) {
    RefuseOrder(order, rid,
                utf8_to_gbk("RT:找不到交易所代码，可能是合约没查回来，请在查回来之后在委托。"));
    return;
  }
  CShZdMessage m;
  m.SetMsgType("O");
  m.SetTag(12, account.c_str());
  m.SetTag(11, currency_account.c_str());
  m.SetTag(306, exchange.c_str());
  m.SetTag(307, code.c_str());
  m.SetTag(308, zd::side_text(order.Direction));
  m.SetTag(309, std::to_string(order.VolumeTotalOriginal).c_str());
  m.SetTag(310, zd::price_text(order.LimitPrice, tick).c_str());
  // A price of 0.0001 or less counts as none: 0 sends "2", 71.25 sends "1".
  m.SetTag(401, order.LimitPrice > 0.0001 ? "1" : "2");
  m.SetTag(305, std::to_string(order.RequestID).c_str());
  Send(m);
}

// Finds the order by the number in OrderActionRef and builds the message from the stored record,
// so the instrument and exchange in the request are only logged or echoed. Both refusals return
// the caller's action with a local error.
void CZDWPReporter::Cancel(const st_cpack& pack) {
  const uint32_t rid = pack.rid;
  last_rid_.store(rid);
  CThostFtdcInputOrderActionField action{};
  get_body(pack, &action);
  copy_field(action.BrokerID, BrokerId().c_str());
  action.FrontID = 0;
  action.SessionID = 0;
  print_log("=====撤单 F=%d|S=%d|REF=%s|EX=%s|系统号=%s|%s====", action.FrontID, action.SessionID,
            log_text(action.OrderRef).c_str(), log_text(action.ExchangeID).c_str(),
            log_text(action.OrderSysID).c_str(), log_text(action.InstrumentID).c_str());

  const int number = action.OrderActionRef;
  const std::string account = Account();
  CThostFtdcOrderField order{};
  bool found = false;
  {
    zd::Tables& t = zd::tables();
    CPCritSec lock(&t.order_lock);
    // The key is plain decimal text, so an order stored under a '?' key cannot be reached from
    // here.
    auto it = t.orders.find({account, std::to_string(number)});
    if (it != t.orders.end()) {
      // Written under the same lock as the lookup and before the message is sent, so that an
      // answer arriving at once on the library's thread already finds it.
      it->second.record.InstallID = static_cast<int>(rid);  // the cancel answer's request id
      order = it->second.record;
      found = true;
    }
  }
  CThostFtdcRspInfoField error{};
  error.ErrorID = kLocalRefusal;
  if (!found) {
    copy_field(error.ErrorMsg,
               refusal_text("RT:找不到委托%s，无法撤单。", std::to_string(number)).c_str());
    Respond(TID_ReqOrderAction, true, rid, &action, sizeof action, &error);
    return;
  }
  const std::string instrument = field_text(order.InstrumentID);
  const std::string currency_account = zd::currency_account_of(account, instrument);
  if (currency_account.empty()) {
    copy_field(error.ErrorMsg,
               refusal_text("RT:找不到%s对应的币种，无法委托。", instrument).c_str());
    Respond(TID_ReqOrderAction, true, rid, &action, sizeof action, &error);
    return;
  }
  CShZdMessage m;
  m.SetMsgType("C");
  m.SetTag(12, account.c_str());
  m.SetTag(11, currency_account.c_str());
  m.SetTag(301, std::to_string(order.BrokerOrderSeq).c_str());
  m.SetTag(300, field_text(order.OrderSysID).c_str());
  m.SetTag(306, field_text(order.ExchangeInstID).c_str());
  m.SetTag(307, instrument.c_str());
  m.SetTag(308, zd::side_text(order.Direction));
  m.SetTag(309, std::to_string(order.VolumeTotalOriginal).c_str());
  m.SetTag(310, "0");
  m.SetTag(315, "0");
  Send(m);
}

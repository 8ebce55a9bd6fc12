/*
 * Turns order rows, position rows and ids into CTP request structures, packs each into a st_cpack
 * and hands it to the library's Fut_Request. Closing and reversing go through InsertOrder, which
 * completes the order and asks Restriction before anything is sent; cancels and queries build
 * their own pack and skip that check. Requests of one object draw their ids from the same
 * request_id_. The positions that Restriction adds up come from mdPosition, so a refusal depends
 * on what that dataset holds at the moment of the call.
 */
#include "terminal/data/fut_interface.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/gbk.h"
#include "common/text_helpers.h"
#include "gateway/type_codes.h"
#include "terminal/bridge/fut_rsp_manager.h"
#include "terminal/data/data_module.h"
#include "terminal/data/ini_options.h"
#include "terminal/data/value_helpers.h"

using terminal::Dataset;
using terminal::Value;

namespace {

// strnlen bounds the read, since a field filled to its last byte has no terminator.
template <size_t N>
std::string interface_field_text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// A quote side the API reports as "no value" (the largest double) or not above 0.
bool usable_price(double price) { return price > 0 && price < DBL_MAX && std::isfinite(price); }

}  // namespace

// Keeps references, so all three arguments must outlive this object. check_instruments and
// Fut_Request are read at each use, and a change to either takes effect on the next request.
FutInterface::FutInterface(TdmData& data, const LibraryLink& link, const TIniOptions& options)
    : data_(data), link_(link), options_(options), request_id_(link) {}

// Works on the product rather than the single contract: the marks are looked up by
// ProductOfInstrument, and held adds up the account's mdPosition rows whose contract belongs to
// that product. The rows are read through all_records instead of move_to, because CloseOrReverse
// may have come here from the current row of that same dataset.
std::string FutInterface::Restriction(const CThostFtdcInputOrderField& order) {
  Dataset& params = data_.ds("mdParamInstrument");
  if (!options_.check_instruments && params.is_empty()) return "";
  const std::string instrument = interface_field_text(order.InstrumentID);
  const std::string product = ProductOfInstrument(instrument);
  const Value not_allowed = params.lookup("InstrumentID", Value(product), "NotAllowTrade");
  if (const bool* b = std::get_if<bool>(&not_allowed); b && *b) return "该品种禁止交易!";
  const Value minimum = params.lookup("InstrumentID", Value(product), "NotAllowWithPosition");
  const auto* limit = std::get_if<int64_t>(&minimum);
  // A missing or null minimum sets no limit, just as 0 does.
  if (!limit || *limit == 0) return "";
  // The order account's position in the product: both directions, both dates.
  Dataset& positions = data_.ds("mdPosition");
  const std::string account = interface_field_text(order.InvestorID);
  const int f_investor = positions.field_index("InvestorID");
  const int f_instrument = positions.field_index("InstrumentID");
  const int f_position = positions.field_index("Position");
  double held = 0;
  for (const auto& row : positions.all_records()) {
    const auto* investor = std::get_if<std::string>(&row[static_cast<size_t>(f_investor)]);
    const auto* id = std::get_if<std::string>(&row[static_cast<size_t>(f_instrument)]);
    const auto* volume = std::get_if<int64_t>(&row[static_cast<size_t>(f_position)]);
    if (investor && id && volume && *investor == account && ProductOfInstrument(*id) == product)
      held += static_cast<double>(*volume);
  }
  // The limit is a minimum holding: with 10 set and rows of 4 and 3, held is 7 and the order is
  // refused; from 10 on it passes.
  if (held >= static_cast<double>(*limit)) return "";
  char text[256];
  std::snprintf(text, sizeof text, "合约[%s]持仓量[%0.0f]<[%0.0f] 禁止交易!", instrument.c_str(),
                held, static_cast<double>(*limit));
  return text;
}

bool FutInterface::InsertOrder(CThostFtdcInputOrderField& order, const std::string& text) {
  const int id = request_id_.Next();
  copy_field(order.BrokerID, interface_field_text(data_.TradeLoginReq.BrokerID).c_str());
  // An order that names no investor falls to the logged-in trade user; one that does has its
  // InvestorID repeated as UserID.
  if (order.InvestorID[0] != '\0') {
    copy_field(order.UserID, interface_field_text(order.InvestorID).c_str());
  } else {
    copy_field(order.InvestorID, interface_field_text(data_.TradeLoginReq.UserID).c_str());
    copy_field(order.UserID, interface_field_text(data_.TradeLoginReq.UserID).c_str());
  }
  if (order.OrderPriceType == '\0') order.OrderPriceType = '2';
  if (order.TimeCondition == '\0') order.TimeCondition = '3';
  // Exchanges take any-price orders only immediate-or-cancel.
  if (order.OrderPriceType == '1') order.TimeCondition = '1';
  order.VolumeCondition = '1';
  order.ContingentCondition = '1';
  order.StopPrice = 0;
  order.ForceCloseReason = '0';
  order.IsAutoSuspend = 0;
  order.UserForceClose = 0;
  order.RequestID = id;

  st_cpack pack;
  clear_cpack(pack);
  pack.rt = TID_ReqOrderInsert;
  pack.rid = static_cast<uint32_t>(id);
  put_body(pack, order);
  if (!text.empty()) put_gbk(pack.body.vsvarstr1, text);

  // Asked after the body is packed, so that the refusal passed to FutRspCallback carries the
  // completed order and its request id.
  const std::string refusal = Restriction(order);
  if (!refusal.empty()) {
    pack.error_id = 1;
    put_gbk(pack.body.vsmess, refusal);
    FutRspCallback(&pack);
    return false;
  }
  copy_field(pack.account, interface_field_text(order.InvestorID).c_str());
  // Without a loaded Fut_Request this counts as a failed send. A true result says only that the
  // library took the request, not that the exchange accepted the order.
  return link_.Fut_Request && link_.Fut_Request(&pack) == 0;
}

bool FutInterface::CancelOrder(const Dataset& orders) {
  if (orders.is_empty()) return false;
  const std::string status = orders.as_string("OrderStatus");
  // The length test has to come first: strchr also matches the terminating zero, so an empty
  // status would otherwise pass as cancellable.
  if (status.size() != 1 || std::strchr("134bc", status[0]) == nullptr) return false;

  CThostFtdcInputOrderActionField action{};
  put_gbk(action.BrokerID, orders.as_string("BrokerID"));
  const std::string investor = orders.as_string("InvestorID");
  put_gbk(action.InvestorID, investor);
  action.OrderActionRef = static_cast<int>(orders.as_int("BrokerOrderSeq"));
  // CTP can find an order by FrontID, SessionID and OrderRef or by ExchangeID and OrderSysID; both
  // sets are filled from the row.
  put_gbk(action.OrderRef, orders.as_string("OrderRef"));
  action.FrontID = static_cast<int>(orders.as_int("FrontID"));
  action.SessionID = static_cast<int>(orders.as_int("SessionID"));
  put_gbk(action.ExchangeID, orders.as_string("ExchangeID"));
  put_gbk(action.OrderSysID, orders.as_string("OrderSysID"));
  // '0' is the CTP action flag for deleting the order.
  action.ActionFlag = '0';
  put_gbk(action.UserID, orders.as_string("UserID"));
  put_gbk(action.InstrumentID, orders.as_string("InstrumentID"));

  st_cpack pack;
  clear_cpack(pack);
  pack.rt = TID_ReqOrderAction;
  pack.rid = static_cast<uint32_t>(request_id_.Next());
  auto login = data_.InvestorAccounts.find(investor);
  put_gbk(pack.account, login != data_.InvestorAccounts.end() ? login->second : investor);
  put_body(pack, action);
  return link_.Fut_Request && link_.Fut_Request(&pack) == 0;
}

bool FutInterface::CloseOrReverse(const Dataset& positions, int volume, bool reverse,
                                  double price) {
  if (positions.is_empty()) return true;
  const int held = static_cast<int>(positions.as_int("Position"));
  // Nothing to close counts as success, and no reverse order is opened either.
  if (held == 0) return true;
  CThostFtdcInputOrderField order{};
  const std::string investor = positions.as_string("InvestorID");
  const std::string instrument = positions.as_string("InstrumentID");
  put_gbk(order.InvestorID, investor);
  put_gbk(order.InstrumentID, instrument);
  // With 5 held, a volume of 2 closes 2, while 0, 5 or 8 closes all 5.
  order.VolumeTotalOriginal = volume > 0 && volume < held ? volume : held;
  copy_field(order.BusinessUnit, "Q");
  copy_field(order.CombOffsetFlag, "1");
  put_gbk(order.CombHedgeFlag, positions.as_string("HedgeFlag"));
  // In CTP '2' marks a long position, which is closed by selling ('1'); other rows are closed by
  // buying ('0').
  const bool sell = positions.as_string("PosiDirection") == "2";
  order.Direction = sell ? '1' : '0';
  if (FloatEqual(price, 0)) {
    price = 0;
    // LatestQuotes is keyed by the GBK form of the contract id, hence the conversion before the
    // lookup.
    auto quote = data_.LatestQuotes.find(utf8_to_gbk(instrument));
    if (quote != data_.LatestQuotes.end()) {
      const double side = sell ? quote->second.BidPrice1 : quote->second.AskPrice1;
      if (usable_price(side)) price = side;
    }
  }
  order.LimitPrice = price;
  bool result = true;
  if (order.VolumeTotalOriginal >= 1) {
    // InsertOrder completes its argument in place, so each order sent is a copy; the opening one
    // starts again from the uncompleted order.
    CThostFtdcInputOrderField close = order;
    result = InsertOrder(close, investor);
  }
  if (reverse) {
    CThostFtdcInputOrderField open = order;
    // Only the offset flag changes to open. Selling 3 to close a long of 3 and selling 3 more to
    // open leaves a short of 3 once both are filled.
    copy_field(open.CombOffsetFlag, "0");
    result = InsertOrder(open, investor);
  }
  return result;
}

bool FutInterface::QueryPositionDetail(const std::string& broker_id, const std::string& investor_id,
                                       const std::string& instrument) {
  // The braces zero the structure, so members not set below go out empty rather than with leftover
  // stack bytes.
  CThostFtdcQryInvestorPositionDetailField query{};
  put_gbk(query.BrokerID, broker_id);
  put_gbk(query.InvestorID, investor_id);
  put_gbk(query.InstrumentID, instrument);
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = TID_ReqQryInvestorPositionDetail;
  pack.rid = static_cast<uint32_t>(request_id_.Next());
  auto login = data_.InvestorAccounts.find(investor_id);
  put_gbk(pack.account, login != data_.InvestorAccounts.end() ? login->second : investor_id);
  put_body(pack, query);
  return link_.Fut_Request && link_.Fut_Request(&pack) == 0;
}

bool FutInterface::QueryTradingAccount(const std::string& broker_id,
                                       const std::string& investor_id) {
  CThostFtdcQryTradingAccountField query{};
  put_gbk(query.BrokerID, broker_id);
  put_gbk(query.InvestorID, investor_id);
  st_cpack pack;
  clear_cpack(pack);
  pack.rt = TID_ReqQryTradingAccount;
  pack.rid = static_cast<uint32_t>(request_id_.Next());
  // The funds query is addressed to the investor id itself; InvestorAccounts is not consulted,
  // unlike in QueryPositionDetail.
  put_gbk(pack.account, investor_id);
  put_body(pack, query);
  return link_.Fut_Request && link_.Fut_Request(&pack) == 0;
}

/*
 * Translates between the fixed-layout CTP records that travel on the connection and the broker's
 * own structs, and holds the tables of request sizes and error texts that go with them. The From
 * functions copy fields out of a record without judging them; the To functions clear the target
 * record first and then fill it, so fields they do not mention go out as zero. Helper templates
 * fill the fields that several layouts share, and the caller adds what is particular to one.
 * Chinese text is converted to GBK on the way out, while ids and dates are copied as they are. No
 * state is kept between calls; the trading day and the account are passed in where needed.
 */
#include "sim/broker/records.h"

#include <cfloat>
#include <cstring>
#include <ctime>

#include "api/ctp/ctp_constants.h"
#include "common/gbk.h"
#include "common/text_helpers.h"
#include "sim/broker/bank.h"
#include "sim/broker/local_time.h"

namespace simbroker {

namespace {

// Clears the whole record with its padding, since records are handled as raw bytes. T must be a
// plain struct: one with a string or a virtual function would be destroyed by this. The cast to
// void* keeps compilers from warning about memset on a class type.
template <class T>
void zero(T* f) {
  std::memset(static_cast<void*>(f), 0, sizeof(T));
}

// "No value" in a depth record, as the exchanges send it.
constexpr double kNoValue = DBL_MAX;

}  // namespace

// Gives the byte size of the record a request of this kind carries. A kind that gains a reader in
// HandleQuery needs its line here with the same struct, or the two would disagree about the
// payload. Kinds that share a layout return the same size.
size_t RequestRecordSize(uint32_t kind) {
  switch (kind) {
    case kind::kReqAuthenticate:
      return sizeof(CThostFtdcReqAuthenticateField);
    case kind::kReqUserLogin:
      return sizeof(CThostFtdcReqUserLoginField);
    case kind::kReqUserLogout:
      return sizeof(CThostFtdcUserLogoutField);
    case kind::kReqUserPasswordUpdate:
      return sizeof(CThostFtdcUserPasswordUpdateField);
    case kind::kReqTradingAccountPasswordUpdate:
      return sizeof(CThostFtdcTradingAccountPasswordUpdateField);
    case kind::kReqOrderInsert:
      return sizeof(CThostFtdcInputOrderField);
    case kind::kReqParkedOrderInsert:
      return sizeof(CThostFtdcParkedOrderField);
    case kind::kReqParkedOrderAction:
      return sizeof(CThostFtdcParkedOrderActionField);
    case kind::kReqOrderAction:
      return sizeof(CThostFtdcInputOrderActionField);
    case kind::kReqQueryMaxOrderVolume:
      return sizeof(CThostFtdcQueryMaxOrderVolumeField);
    case kind::kReqSettlementInfoConfirm:
      return sizeof(CThostFtdcSettlementInfoConfirmField);
    case kind::kReqRemoveParkedOrder:
      return sizeof(CThostFtdcRemoveParkedOrderField);
    case kind::kReqRemoveParkedOrderAction:
      return sizeof(CThostFtdcRemoveParkedOrderActionField);
    case kind::kReqQryOrder:
      return sizeof(CThostFtdcQryOrderField);
    case kind::kReqQryTrade:
      return sizeof(CThostFtdcQryTradeField);
    case kind::kReqQryInvestorPosition:
      return sizeof(CThostFtdcQryInvestorPositionField);
    case kind::kReqQryTradingAccount:
      return sizeof(CThostFtdcQryTradingAccountField);
    case kind::kReqQryInvestor:
      return sizeof(CThostFtdcQryInvestorField);
    case kind::kReqQryTradingCode:
      return sizeof(CThostFtdcQryTradingCodeField);
    case kind::kReqQryInstrumentMarginRate:
      return sizeof(CThostFtdcQryInstrumentMarginRateField);
    case kind::kReqQryInstrumentCommissionRate:
      return sizeof(CThostFtdcQryInstrumentCommissionRateField);
    case kind::kReqQryExchange:
      return sizeof(CThostFtdcQryExchangeField);
    case kind::kReqQryInstrument:
      return sizeof(CThostFtdcQryInstrumentField);
    case kind::kReqQryDepthMarketData:
      return sizeof(CThostFtdcQryDepthMarketDataField);
    case kind::kReqQrySettlementInfo:
      return sizeof(CThostFtdcQrySettlementInfoField);
    case kind::kReqQryTransferBank:
      return sizeof(CThostFtdcQryTransferBankField);
    case kind::kReqQryInvestorPositionDetail:
      return sizeof(CThostFtdcQryInvestorPositionDetailField);
    case kind::kReqQryNotice:
      return sizeof(CThostFtdcQryNoticeField);
    case kind::kReqQrySettlementInfoConfirm:
      return sizeof(CThostFtdcQrySettlementInfoConfirmField);
    case kind::kReqQryInvestorPositionCombineDetail:
      return sizeof(CThostFtdcQryInvestorPositionCombineDetailField);
    case kind::kReqQryCFMMCTradingAccountKey:
      return sizeof(CThostFtdcQryCFMMCTradingAccountKeyField);
    case kind::kReqQryTransferSerial:
      return sizeof(CThostFtdcQryTransferSerialField);
    case kind::kReqQryContractBank:
      return sizeof(CThostFtdcQryContractBankField);
    case kind::kReqQryParkedOrder:
      return sizeof(CThostFtdcQryParkedOrderField);
    case kind::kReqQryParkedOrderAction:
      return sizeof(CThostFtdcQryParkedOrderActionField);
    case kind::kReqQryTradingNotice:
      return sizeof(CThostFtdcQryTradingNoticeField);
    case kind::kReqQryBrokerTradingParams:
      return sizeof(CThostFtdcQryBrokerTradingParamsField);
    case kind::kReqQryBrokerTradingAlgos:
      return sizeof(CThostFtdcQryBrokerTradingAlgosField);
    // Both directions of a bank transfer use one layout; only the kind tells them apart, which is
    // why FromReqTransfer is given the type by its caller.
    case kind::kReqFromBankToFutureByFuture:
    case kind::kReqFromFutureToBankByFuture:
      return sizeof(CThostFtdcReqTransferField);
    case kind::kReqQueryBankAccountMoneyByFuture:
      return sizeof(CThostFtdcReqQueryAccountField);
    case kind::kReqQryAccountregister:
      return sizeof(CThostFtdcQryAccountregisterField);
    // Market data logins have kinds of their own but reuse the trader login and logout records.
    case kind::kMdReqUserLogin:
      return sizeof(CThostFtdcReqUserLoginField);
    case kind::kMdReqUserLogout:
      return sizeof(CThostFtdcUserLogoutField);
    default:
      // Zero means the kind is not in the table. It cannot be mistaken for a real size, as no C++
      // struct has size 0.
      return 0;
  }
}

namespace {

// Applies clear to a record held in a raw buffer. The work is done on a local copy because the
// buffer may not be aligned for T, and a cast pointer could then fault or break the aliasing
// rules.
template <class T, class Clear>
void clear_in(char* record, size_t size, Clear clear) {
  // A record of another size is left untouched, so that neither memcpy runs past the end of the
  // buffer. Callers must pass the size of the record alone.
  if (size != sizeof(T)) return;
  T f;
  std::memcpy(static_cast<void*>(&f), record, sizeof(T));
  clear(&f);
  std::memcpy(record, static_cast<const void*>(&f), sizeof(T));
}

}  // namespace

// Blanks the password fields of the listed kinds inside the caller's buffer and leaves the other
// fields as they are. Anything that needs the passwords has to read them before this call.
void ClearPasswords(uint32_t kind, char* record, size_t size) {
  switch (kind) {
    case kind::kReqUserPasswordUpdate:
      return clear_in<CThostFtdcUserPasswordUpdateField>(record, size, [](auto* f) {
        // The full array is overwritten, not just the first character, so nothing remains behind
        // the new terminator.
        std::memset(f->OldPassword, 0, sizeof(f->OldPassword));
        std::memset(f->NewPassword, 0, sizeof(f->NewPassword));
      });
    case kind::kReqTradingAccountPasswordUpdate:
      return clear_in<CThostFtdcTradingAccountPasswordUpdateField>(record, size, [](auto* f) {
        std::memset(f->OldPassword, 0, sizeof(f->OldPassword));
        std::memset(f->NewPassword, 0, sizeof(f->NewPassword));
      });
    case kind::kReqFromBankToFutureByFuture:
    case kind::kReqFromFutureToBankByFuture:
      // A transfer carries two secrets, the one for the bank account and the one for the fund
      // account. Both have to go.
      return clear_in<CThostFtdcReqTransferField>(record, size, [](auto* f) {
        std::memset(f->BankPassWord, 0, sizeof(f->BankPassWord));
        std::memset(f->Password, 0, sizeof(f->Password));
      });
    case kind::kReqQueryBankAccountMoneyByFuture:
      return clear_in<CThostFtdcReqQueryAccountField>(record, size, [](auto* f) {
        std::memset(f->BankPassWord, 0, sizeof(f->BankPassWord));
        std::memset(f->Password, 0, sizeof(f->Password));
      });
    // Other kinds come back unchanged; a new record with a password field needs its own case
    // above.
    default:
      return;
  }
}

// Returns string literals, so the pointer stays valid and must not be freed. The text is in the
// source encoding and has to pass through put_gbk before it enters a record, as MakeError does.
const char* ErrorText(int32_t error_id) {
  switch (error_id) {
    // Zero has a text too, because ToRspTransfer and ToTransferSerial ask for one on success as
    // well as on failure.
    case 0:
      return "CTP:正确";
    case err::kNotLoggedIn:
      return "CTP:还没有登录";
    case err::kInvalidLogin:
      return "CTP:不合法的登录";
    case err::kDuplicateLogin:
      return "CTP:重复的登录";
    case err::kOrderFieldError:
      return "CTP:报单字段有误";
    case err::kInstrumentNotFound:
      return "CTP:找不到合约";
    case err::kDuplicateOrder:
      return "CTP:不允许重复报单";
    case err::kOrderNotFound:
      return "CTP:撤单找不到相应报单";
    case err::kOrderFinished:
      return "CTP:报单已全成交或已撤销，不能再撤";
    case err::kCloseExceedsPosition:
      return "CTP:平仓量超过持仓量";
    case err::kInsufficientMoney:
      return "CTP:资金不足";
    case err::kCloseTodayShort:
      return "CTP:平今仓位不足";
    case err::kCloseYesterdayShort:
      return "CTP:平昨仓位不足";
    case err::kNotAuthenticated:
      return "CTP:客户端未认证";
    case err::kAuthenticateFailed:
      return "CTP:客户端认证失败";
    case err::kPriceTypeRefused:
      return "CTP:交易所不支持的价格类型";
    case err::kOutOfTradingHours:
      return "CTP:非交易时段";
    case err::kNotSupported:
      return "CTP:不支持的功能";
    case err::kBankAccountNotFound:
      return "CTP:未找到签约银行账户";
    case err::kBankPasswordWrong:
      return "CTP:银行密码错误";
    case err::kFundPasswordWrong:
      return "CTP:资金密码错误";
    case err::kBankBalanceShort:
      return "CTP:银行账户余额不足";
    case err::kWithdrawQuotaShort:
      return "CTP:可取资金不足";
    case err::kTransferAmountWrong:
      return "CTP:转账金额有误";
    case err::kTransferAccountWrong:
      return "CTP:资金账户不符";
    case err::kCurrencyNotSupported:
      return "CTP:不支持的币种";
    default:
      // Codes without a case of their own share this general refusal, so the result is never null.
      // The number in the record still tells them apart.
      return "CTP:模拟拒绝";
  }
}

// Pairs a code with its GBK text. The struct is cleared first, so ErrorInfo must remain a plain
// struct, and the bytes behind the message are zero.
ErrorInfo MakeError(int32_t error_id) {
  ErrorInfo e;
  std::memset(&e, 0, sizeof(e));
  e.error_id = error_id;
  put_gbk(e.error_msg, ErrorText(error_id));
  return e;
}

// Maps an exchange id to its Chinese name by exact, case-sensitive match. An unknown id gives an
// empty string and not null, so the result can go straight into put_gbk.
const char* ExchangeName(const std::string& id) {
  if (id == "SHFE") return "上海期货交易所";
  if (id == "INE") return "上海国际能源交易中心";
  if (id == "DCE") return "大连商品交易所";
  if (id == "CZCE") return "郑州商品交易所";
  if (id == "CFFEX") return "中国金融期货交易所";
  if (id == "GFEX") return "广州期货交易所";
  return "";
}

// Copies a client's order into the engine's form without checking it; odd prices, volumes or flags
// pass through for the engine to judge. exchange_id is not taken from the record and keeps its
// default here, while ToOrder and the order query read it from the stored request.
OrderRequest FromInputOrder(const CThostFtdcInputOrderField& f) {
  OrderRequest r;
  r.broker_id = GetText(f.BrokerID);
  r.investor_id = GetText(f.InvestorID);
  r.instrument_id = GetText(f.InstrumentID);
  r.order_ref = GetText(f.OrderRef);
  r.user_id = GetText(f.UserID);
  r.business_unit = GetText(f.BusinessUnit);
  r.price_type = f.OrderPriceType;
  r.direction = f.Direction;
  // The combination flags are arrays with one character per leg. Only the first is used, so an
  // order is treated as having a single leg.
  r.offset = f.CombOffsetFlag[0];
  // A client that leaves the hedge flag out sends a zero byte, which becomes speculation. A flag
  // that is set, even an unusual one, is kept, and the offset above gets no such default.
  r.hedge = f.CombHedgeFlag[0] ? f.CombHedgeFlag[0] : ctp::kHedgeSpeculation;
  r.time_condition = f.TimeCondition;
  r.volume_condition = f.VolumeCondition;
  r.contingent_condition = f.ContingentCondition;
  r.force_close_reason = f.ForceCloseReason;
  r.limit_price = f.LimitPrice;
  r.volume = f.VolumeTotalOriginal;
  r.min_volume = f.MinVolume;
  r.request_id = f.RequestID;
  return r;
}

namespace {

// The fields an order record repeats from the order request (same names in the input
// order and the order return).
template <class T>
void fill_order_request(const OrderRequest& r, T* f) {
  // The record must already be cleared by the caller: this writes only the shared fields, and
  // ToOrder adds the rest afterwards.
  copy_field(f->BrokerID, r.broker_id.c_str());
  copy_field(f->InvestorID, r.investor_id.c_str());
  copy_field(f->InstrumentID, r.instrument_id.c_str());
  copy_field(f->OrderRef, r.order_ref.c_str());
  copy_field(f->UserID, r.user_id.c_str());
  copy_field(f->BusinessUnit, r.business_unit.c_str());
  f->OrderPriceType = r.price_type;
  f->Direction = r.direction;
  // One character goes into each flag array. The bytes behind it are zero from the earlier
  // clearing, which ends the text.
  f->CombOffsetFlag[0] = r.offset;
  f->CombHedgeFlag[0] = r.hedge;
  f->LimitPrice = r.limit_price;
  f->VolumeTotalOriginal = r.volume;
  f->TimeCondition = r.time_condition;
  f->VolumeCondition = r.volume_condition;
  f->MinVolume = r.min_volume;
  f->ContingentCondition = r.contingent_condition;
  f->ForceCloseReason = r.force_close_reason;
  f->RequestID = r.request_id;
}

// The fields an action record repeats from the action request (same names in the input
// action and the action return).
template <class T>
void fill_action_request(const ActionRequest& r, T* f) {
  // As with the order helper, the record has to be cleared beforehand. Fields of the action
  // layouts that ActionRequest does not hold, such as a new price, remain zero.
  copy_field(f->BrokerID, r.broker_id.c_str());
  copy_field(f->InvestorID, r.investor_id.c_str());
  copy_field(f->UserID, r.user_id.c_str());
  copy_field(f->InstrumentID, r.instrument_id.c_str());
  copy_field(f->OrderRef, r.order_ref.c_str());
  copy_field(f->ExchangeID, r.exchange_id.c_str());
  copy_field(f->OrderSysID, r.order_sys_id.c_str());
  f->FrontID = r.front_id;
  f->SessionID = r.session_id;
  f->OrderActionRef = r.order_action_ref;
  f->RequestID = r.request_id;
  f->ActionFlag = r.action_flag;
}

}  // namespace

// Rebuilds the input record from a stored request, for handing an order back to the client in the
// form it was sent. ExchangeID is not among the shared fields and stays empty. The clearing must
// come first, or it would wipe what was just filled.
void ToInputOrder(const OrderRequest& r, CThostFtdcInputOrderField* f) {
  zero(f);
  fill_order_request(r, f);
}

// CTP lets a client name an order by front, session and order ref, or by exchange and system id.
// Both sets are copied as they come; which one counts is not decided here.
ActionRequest FromInputOrderAction(const CThostFtdcInputOrderActionField& f) {
  ActionRequest r;
  r.broker_id = GetText(f.BrokerID);
  r.investor_id = GetText(f.InvestorID);
  r.user_id = GetText(f.UserID);
  r.instrument_id = GetText(f.InstrumentID);
  r.order_ref = GetText(f.OrderRef);
  r.exchange_id = GetText(f.ExchangeID);
  r.order_sys_id = GetText(f.OrderSysID);
  r.front_id = f.FrontID;
  r.session_id = f.SessionID;
  r.order_action_ref = f.OrderActionRef;
  r.request_id = f.RequestID;
  r.action_flag = f.ActionFlag;
  return r;
}

void ToInputOrderAction(const ActionRequest& r, CThostFtdcInputOrderActionField* f) {
  zero(f);
  fill_action_request(r, f);
}

// Builds the order return that serves the order query. The request part comes from the stored
// order, and the progress part from its current state, so two calls for one order can differ in
// status, volumes and times.
void ToOrder(const Order& o, const std::string& trading_day, CThostFtdcOrderField* f) {
  zero(f);
  const OrderRequest& r = o.req;
  fill_order_request(r, f);
  copy_field(f->OrderLocalID, o.order_local_id.c_str());
  copy_field(f->ExchangeID, r.exchange_id.c_str());
  // The simulation has no separate exchange member or client codes, so the broker and investor ids
  // fill these fields. ToTrade and ToOrderAction do the same, which keeps the records consistent
  // with each other.
  copy_field(f->ParticipantID, r.broker_id.c_str());
  copy_field(f->ClientID, r.investor_id.c_str());
  copy_field(f->ExchangeInstID, r.instrument_id.c_str());
  copy_field(f->TraderID, "sim01");
  f->InstallID = 1;
  f->OrderSubmitStatus = o.submit_status;
  f->NotifySequence = 1;
  // The trading day is the current one from the caller, while the insert date below was stored
  // with the order. In a night session the two may differ.
  copy_field(f->TradingDay, trading_day.c_str());
  f->SettlementID = 1;
  // Sent with its padding, if it has any. HandleQuery strips blanks only for comparing, so clients
  // may send the id back in either form.
  copy_field(f->OrderSysID, o.order_sys_id.c_str());
  f->OrderSource = ctp::kOrderSourceParticipant;
  f->OrderStatus = o.status;
  f->OrderType = ctp::kOrderTypeNormal;
  f->VolumeTraded = o.volume_traded;
  // In CTP VolumeTotal is the quantity still open, not the ordered one. The ordered quantity is in
  // VolumeTotalOriginal and the filled one in VolumeTraded.
  f->VolumeTotal = o.volume_left();
  copy_field(f->InsertDate, o.insert_date.c_str());
  copy_field(f->InsertTime, o.insert_time.c_str());
  copy_field(f->UpdateTime, o.update_time.c_str());
  copy_field(f->CancelTime, o.cancel_time.c_str());
  copy_field(f->ClearingPartID, r.broker_id.c_str());
  f->SequenceNo = o.sequence_no;
  f->FrontID = o.front_id;
  f->SessionID = o.session_id;
  put_gbk(f->StatusMsg, o.status_msg);
  copy_field(f->ActiveUserID, r.user_id.c_str());
  f->BrokerOrderSeq = o.broker_order_seq;
}

// Builds the trade return from a trade alone, without looking at its order. The ids that tie the
// two together, OrderRef, OrderSysID, OrderLocalID and BrokerOrderSeq, are therefore stored in the
// trade and must be kept there.
void ToTrade(const Trade& t, const std::string& trading_day, CThostFtdcTradeField* f) {
  zero(f);
  copy_field(f->BrokerID, t.broker_id.c_str());
  copy_field(f->InvestorID, t.investor_id.c_str());
  copy_field(f->InstrumentID, t.instrument_id.c_str());
  copy_field(f->OrderRef, t.order_ref.c_str());
  copy_field(f->UserID, t.user_id.c_str());
  copy_field(f->ExchangeID, t.exchange_id.c_str());
  copy_field(f->TradeID, t.trade_id.c_str());
  f->Direction = t.direction;
  copy_field(f->OrderSysID, t.order_sys_id.c_str());
  copy_field(f->ParticipantID, t.broker_id.c_str());
  copy_field(f->ClientID, t.investor_id.c_str());
  f->TradingRole = ctp::kTradingRoleBroker;
  copy_field(f->ExchangeInstID, t.instrument_id.c_str());
  f->OffsetFlag = t.offset;
  f->HedgeFlag = t.hedge;
  f->Price = t.price;
  f->Volume = t.volume;
  // The date and time of the fill come from the trade. TradingDay further down is the caller's day
  // and may be a different date for a night trade.
  copy_field(f->TradeDate, t.trade_date.c_str());
  copy_field(f->TradeTime, t.trade_time.c_str());
  f->TradeType = ctp::kTradeTypeCommon;
  f->PriceSource = ctp::kPriceSourceLastPrice;
  copy_field(f->TraderID, "sim01");
  copy_field(f->OrderLocalID, t.order_local_id.c_str());
  copy_field(f->ClearingPartID, t.broker_id.c_str());
  f->SequenceNo = t.sequence_no;
  copy_field(f->TradingDay, trading_day.c_str());
  f->SettlementID = 1;
  f->BrokerOrderSeq = t.broker_order_seq;
  f->TradeSource = '0';
}

// Builds the return for a cancel request that was refused.
void ToOrderAction(const ActionRecord& a, CThostFtdcOrderActionField* f) {
  zero(f);
  const ActionRequest& r = a.req;
  fill_action_request(r, f);
  copy_field(f->ActionDate, a.action_date.c_str());
  copy_field(f->ActionTime, a.action_time.c_str());
  copy_field(f->TraderID, "sim01");
  copy_field(f->ParticipantID, r.broker_id.c_str());
  copy_field(f->ClientID, r.investor_id.c_str());
  // The status is fixed to rejected, so this conversion does not suit an action that succeeded.
  // The reason goes into StatusMsg.
  f->OrderActionStatus = ctp::kActionStatusRejected;
  put_gbk(f->StatusMsg, a.status_msg);
}

// Turns one position row into its record. The figures are taken as the engine computed them; the
// only choice made here is the settlement price.
void ToPosition(const PositionRow& r, const AccountSpec& account, const std::string& trading_day,
                CThostFtdcInvestorPositionField* f) {
  zero(f);
  copy_field(f->InstrumentID, r.instrument.c_str());
  copy_field(f->BrokerID, account.broker_id.c_str());
  copy_field(f->InvestorID, account.investor_id.c_str());
  f->PosiDirection = r.direction;
  // Rows carry no hedge flag into this record; positions are reported as speculative even if an
  // order used another flag.
  f->HedgeFlag = ctp::kHedgeSpeculation;
  f->PositionDate = r.position_date;
  f->YdPosition = r.yd_position;
  f->Position = r.position;
  f->LongFrozen = r.long_frozen;
  f->ShortFrozen = r.short_frozen;
  f->OpenVolume = r.open_volume;
  f->CloseVolume = r.close_volume;
  f->OpenAmount = r.open_amount;
  f->CloseAmount = r.close_amount;
  f->PositionCost = r.position_cost;
  f->UseMargin = r.use_margin;
  f->Commission = r.commission;
  f->CloseProfit = r.close_profit;
  f->PositionProfit = r.position_profit;
  f->PreSettlementPrice = r.pre_settlement;
  // Before a settlement price exists the field shows the previous one: with settlement 0 and
  // pre_settlement 3500 it is 3500. A client that values positions by this field would otherwise
  // work with a price of 0.
  f->SettlementPrice = r.settlement > 0 ? r.settlement : r.pre_settlement;
  copy_field(f->TradingDay, trading_day.c_str());
  f->SettlementID = 1;
  f->OpenCost = r.open_cost;
  f->ExchangeMargin = r.use_margin;
  // CTP tells profit by date from profit by trade. The row has a single close profit, so the same
  // number fills both and the general field above.
  f->CloseProfitByDate = r.close_profit;
  f->CloseProfitByTrade = r.close_profit;
  f->TodayPosition = r.today_position;
}

void ToTradingAccount(const Funds& funds, const AccountSpec& account,
                      const std::string& trading_day, CThostFtdcTradingAccountField* f) {
  zero(f);
  copy_field(f->BrokerID, account.broker_id.c_str());
  // The fund account has no id of its own; the investor id is used, as in the bank records.
  copy_field(f->AccountID, account.investor_id.c_str());
  f->PreBalance = funds.pre_balance;
  f->Deposit = funds.deposit;
  f->Withdraw = funds.withdraw;
  f->FrozenMargin = funds.frozen_margin;
  f->FrozenCommission = funds.frozen_commission;
  f->CurrMargin = funds.curr_margin;
  f->Commission = funds.commission;
  f->CloseProfit = funds.close_profit;
  f->PositionProfit = funds.position_profit;
  f->Balance = funds.balance;
  f->Available = funds.available;
  // Available can fall below zero when losses exceed the funds, but nothing can be withdrawn then:
  // available -250 gives a quota of 0, while Available itself keeps the -250.
  f->WithdrawQuota = funds.available > 0 ? funds.available : 0;
  copy_field(f->TradingDay, trading_day.c_str());
  f->SettlementID = 1;
  f->ExchangeMargin = funds.curr_margin;
  // Only the default. Funds does not say its currency here, so a caller with another one
  // overwrites this field after the call, as HandleQuery does.
  copy_field(f->CurrencyID, "CNY");
}

// Builds the contract record from its spec. Values the spec lacks, such as order volume limits and
// dates, are filled with fixed or derived ones, so clients get a complete record but should not
// take these as exchange data.
void ToInstrument(const InstrumentSpec& s, const std::string& trading_day,
                  CThostFtdcInstrumentField* f) {
  zero(f);
  copy_field(f->InstrumentID, s.id.c_str());
  copy_field(f->ExchangeID, s.exchange.c_str());
  put_gbk(f->InstrumentName, s.name);
  copy_field(f->ExchangeInstID, s.id.c_str());
  copy_field(f->ProductID, s.product.c_str());
  f->ProductClass = ctp::kProductClassFutures;
  f->DeliveryYear = s.delivery_year;
  f->DeliveryMonth = s.delivery_month;
  f->MaxMarketOrderVolume = 500;
  f->MinMarketOrderVolume = 1;
  f->MaxLimitOrderVolume = 1000;
  f->MinLimitOrderVolume = 1;
  f->VolumeMultiple = s.multiplier;
  f->PriceTick = s.tick;
  copy_field(f->CreateDate, trading_day.c_str());
  copy_field(f->OpenDate, trading_day.c_str());
  // Without a delivery year the three dates stay empty, as a date built from year 0 would look
  // like a contract long expired.
  if (s.delivery_year > 0) {
    char date[16];
    // Expiry is placed on the 15th and the end of delivery on the 20th of the delivery month: year
    // 2025 and month 6 give "20250615" and "20250620". The remainders limit the digits, so normal
    // values fill exactly the eight characters of a date.
    snprintf(date, sizeof(date), "%04d%02d15", s.delivery_year % 10000, s.delivery_month % 100);
    copy_field(f->ExpireDate, date);
    copy_field(f->StartDelivDate, date);
    // The buffer can be reused because copy_field has already copied the first date into the
    // record.
    snprintf(date, sizeof(date), "%04d%02d20", s.delivery_year % 10000, s.delivery_month % 100);
    copy_field(f->EndDelivDate, date);
  }
  f->InstLifePhase = ctp::kLifePhaseStarted;
  f->IsTrading = 1;
  f->PositionType = ctp::kPositionTypeGross;
  // SHFE and INE keep today's and earlier positions apart, so clients must choose between closing
  // today and closing yesterday. For the other exchanges the record says that no such split is
  // used.
  f->PositionDateType = (s.exchange == "SHFE" || s.exchange == "INE")
                            ? ctp::kPositionDateTypeUseHistory
                            : ctp::kPositionDateTypeNoUseHistory;
  f->LongMarginRatio = s.margin_ratio;
  f->ShortMarginRatio = s.margin_ratio;
  f->MaxMarginSideAlgorithm = '1';
  f->StrikePrice = 0;
  f->UnderlyingMultiple = 1;
  // A futures contract has no underlying instrument: the field names the currency of a
  // foreign one, which the foreign back ends' stand-ins report (CNY ones stay as they were).
  if (s.currency != "CNY") copy_field(f->UnderlyingInstrID, s.currency.c_str());
}

// Builds a market data record from the spec and the latest quote. Zero in the quote means "not
// known yet", which the record expresses as DBL_MAX for prices; volumes and turnover stay 0.
void ToDepth(const InstrumentSpec& s, const Quote& q, const std::string& trading_day,
             CThostFtdcDepthMarketDataField* f) {
  zero(f);
  copy_field(f->TradingDay, trading_day.c_str());
  copy_field(f->InstrumentID, s.id.c_str());
  copy_field(f->ExchangeID, s.exchange.c_str());
  copy_field(f->ExchangeInstID, s.id.c_str());
  // A real price is above zero here, so 0 can stand for a missing one. Clients recognise DBL_MAX
  // as empty, while a plain 0 would be drawn as a price.
  f->LastPrice = q.last > 0 ? q.last : kNoValue;
  f->PreSettlementPrice = s.pre_settlement;
  // The spec has no separate closing price, so the previous settlement price is used for both.
  f->PreClosePrice = s.pre_settlement;
  f->PreOpenInterest = q.open_interest;
  f->OpenPrice = q.open > 0 ? q.open : kNoValue;
  f->HighestPrice = q.high > 0 ? q.high : kNoValue;
  f->LowestPrice = q.low > 0 ? q.low : kNoValue;
  f->Volume = q.volume;
  f->Turnover = q.turnover;
  f->OpenInterest = q.open_interest;
  // Close and settlement are left without a value, since the quote offers neither.
  f->ClosePrice = kNoValue;
  f->SettlementPrice = kNoValue;
  f->UpperLimitPrice = s.upper_limit();
  f->LowerLimitPrice = s.lower_limit();
  f->PreDelta = kNoValue;
  f->CurrDelta = 0;
  copy_field(f->UpdateTime, q.update_time.c_str());
  f->UpdateMillisec = q.update_millisec;
  // The record numbers its levels by field name. These pointer tables let the loop below reach
  // them by index. They list five entries, so kLevels must be 5: a larger value would leave null
  // pointers for the loop to write through, a smaller one would not compile.
  double* bid_price[kLevels] = {&f->BidPrice1, &f->BidPrice2, &f->BidPrice3, &f->BidPrice4,
                                &f->BidPrice5};
  int* bid_volume[kLevels] = {&f->BidVolume1, &f->BidVolume2, &f->BidVolume3, &f->BidVolume4,
                              &f->BidVolume5};
  double* ask_price[kLevels] = {&f->AskPrice1, &f->AskPrice2, &f->AskPrice3, &f->AskPrice4,
                                &f->AskPrice5};
  int* ask_volume[kLevels] = {&f->AskVolume1, &f->AskVolume2, &f->AskVolume3, &f->AskVolume4,
                              &f->AskVolume5};
  for (int i = 0; i < kLevels; ++i) {
    // An empty first level carries the exchanges' "no value"; deeper empty levels are 0.
    bool bid = q.bid[i] > 0 && q.bid_volume[i] > 0;
    // A level counts only with both a price and a volume. A price of 3500 with volume 0 is treated
    // as empty, so on the first level it goes out as DBL_MAX and on the second as 0.
    bool ask = q.ask[i] > 0 && q.ask_volume[i] > 0;
    *bid_price[i] = bid ? q.bid[i] : (i == 0 ? kNoValue : 0);
    *bid_volume[i] = bid ? q.bid_volume[i] : 0;
    *ask_price[i] = ask ? q.ask[i] : (i == 0 ? kNoValue : 0);
    *ask_volume[i] = ask ? q.ask_volume[i] : 0;
  }
  // Turnover includes the multiplier, so it is divided out to get a price: 700000 for 20 lots with
  // multiplier 10 gives 35000 and then 3500. Without trades the result is 0, which also avoids
  // dividing by zero.
  f->AveragePrice = q.volume > 0 ? q.turnover / q.volume / s.multiplier : 0;
  // The local calendar date at the time of the call, as opposed to the trading day at the top.
  // During a night session the two may differ.
  copy_field(f->ActionDay, LocalTimeText("%Y%m%d").c_str());
}

namespace {

// Reads a fixed-size field that may be full to its last byte with no terminator: four characters
// in a char[4] give all four. The template takes the size from the array, so a pointer cannot be
// passed by mistake.
template <size_t N>
std::string text_of(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// The fields every bank record shares (same names in all four layouts).
template <class T>
void fill_bank_common(const BankResult& r, const AccountSpec& account,
                      const std::string& trading_day, T* f) {
  // The callers do not clear the record themselves and must add their own fields after this call.
  // The passwords of the request are not copied, so those fields go out as zeros.
  zero(f);
  copy_field(f->TradeCode, r.req.trade_code.c_str());
  copy_field(f->BankID, r.req.bank_id.c_str());
  // A request without a branch gets "0000", so the record always names one. ToTransferSerial
  // applies the same default, and the two must agree for a client to match them.
  copy_field(f->BankBranchID, r.req.bank_branch_id.empty() ? "0000" : r.req.bank_branch_id.c_str());
  copy_field(f->BrokerID, account.broker_id.c_str());
  copy_field(f->TradeDate, r.trade_date.c_str());
  copy_field(f->TradeTime, r.trade_time.c_str());
  copy_field(f->BankSerial, r.bank_serial.c_str());
  copy_field(f->TradingDay, trading_day.c_str());
  f->PlateSerial = r.plate_serial;
  f->LastFragment = '0';
  f->SessionID = r.req.session_id;
  put_gbk(f->CustomerName, r.customer_name);
  f->IdCardType = '1';
  f->CustType = '0';
  copy_field(f->BankAccount, r.bank_account.c_str());
  copy_field(f->AccountID, account.investor_id.c_str());
  f->FutureSerial = r.future_serial;
  f->InstallID = r.req.install_id;
  copy_field(f->UserID, r.req.user_id.c_str());
  f->VerifyCertNoFlag = '1';
  // An empty currency is reported as CNY. Only the record is changed; the request keeps its empty
  // text.
  copy_field(f->CurrencyID, r.req.currency.empty() ? "CNY" : r.req.currency.c_str());
  f->BankAccType = '1';
  f->BankSecuAccType = '1';
  f->BankPwdFlag = '1';
  f->SecuPwdFlag = '1';
  f->RequestID = r.req.request_id;
}

// Reads the fields that the transfer and balance requests have in common. The amount exists only
// in the transfer layout and is added by FromReqTransfer. session_id is not read from the record,
// though fill_bank_common later reports it from the request.
template <class T>
BankRequest bank_request_of(const T& f, BankRequest::Type type) {
  BankRequest r;
  r.type = type;
  r.trade_code = text_of(f.TradeCode);
  r.bank_id = text_of(f.BankID);
  r.bank_branch_id = text_of(f.BankBranchID);
  r.bank_account = text_of(f.BankAccount);
  r.account_id = text_of(f.AccountID);
  r.user_id = text_of(f.UserID);
  r.currency = text_of(f.CurrencyID);
  r.bank_password = text_of(f.BankPassWord);
  r.password = text_of(f.Password);
  r.request_id = f.RequestID;
  r.install_id = f.InstallID;
  return r;
}

}  // namespace

// The record does not say which way the money goes, so type must come from the request kind. The
// amount is taken unchecked and may be zero or negative.
BankRequest FromReqTransfer(const CThostFtdcReqTransferField& f, BankRequest::Type type) {
  BankRequest r = bank_request_of(f, type);
  r.amount = f.TradeAmount;
  return r;
}

// The type is fixed here, as this layout serves one purpose, and amount keeps its default.
BankRequest FromReqQueryAccount(const CThostFtdcReqQueryAccountField& f) {
  return bank_request_of(f, BankRequest::Type::kQueryBalance);
}

// Builds the direct answer to a transfer request, for success and failure alike.
void ToRspTransfer(const BankResult& r, const AccountSpec& account, const std::string& trading_day,
                   CThostFtdcRspTransferField* f) {
  fill_bank_common(r, account, trading_day, f);
  f->TradeAmount = r.req.amount;
  // What the investor can still withdraw, as recorded in the result, so it is not recomputed at
  // the time of the call.
  f->FutureFetchAmount = r.withdraw_quota;
  f->FeePayFlag = '0';
  f->TransferStatus = '0';
  // The outcome is read from these two fields: 0 comes with the "correct" text, any other code
  // with its own or the general refusal.
  f->ErrorID = r.error_id;
  put_gbk(f->ErrorMsg, ErrorText(r.error_id));
}

// Writes a transfer result in the layout of the request.
void ToReqTransfer(const BankResult& r, const AccountSpec& account, const std::string& trading_day,
                   CThostFtdcReqTransferField* f) {
  fill_bank_common(r, account, trading_day, f);
  f->TradeAmount = r.req.amount;
  f->FutureFetchAmount = r.withdraw_quota;
  f->FeePayFlag = '0';
  // The request layout has no error fields, so the code shrinks to a flag: '0' for error_id 0 and
  // '1' for anything else. The reason itself is lost here.
  f->TransferStatus = r.error_id ? '1' : '0';
}

void ToNotifyQueryAccount(const BankResult& r, const AccountSpec& account,
                          const std::string& trading_day, CThostFtdcNotifyQueryAccountField* f) {
  fill_bank_common(r, account, trading_day, f);
  // The result holds a single bank balance, so the usable and the withdrawable amounts are the
  // same number.
  f->BankUseAmount = r.bank_balance;
  f->BankFetchAmount = r.bank_balance;
  f->ErrorID = r.error_id;
}

// Nothing beyond the shared fields is needed: the balance and error go out through
// ToNotifyQueryAccount.
void ToReqQueryAccount(const BankResult& r, const AccountSpec& account,
                       const std::string& trading_day, CThostFtdcReqQueryAccountField* f) {
  fill_bank_common(r, account, trading_day, f);
}

void ToTransferSerial(const BankResult& r, const AccountSpec& account,
                      const std::string& trading_day, CThostFtdcTransferSerialField* f) {
  // The serial layout lacks some fields that fill_bank_common writes, such as CustomerName, so it
  // is filled by hand. A change to the shared defaults has to be repeated here.
  zero(f);
  f->PlateSerial = r.plate_serial;
  copy_field(f->TradeDate, r.trade_date.c_str());
  copy_field(f->TradingDay, trading_day.c_str());
  copy_field(f->TradeTime, r.trade_time.c_str());
  copy_field(f->TradeCode, r.req.trade_code.c_str());
  f->SessionID = r.req.session_id;
  copy_field(f->BankID, r.req.bank_id.c_str());
  copy_field(f->BankBranchID, r.req.bank_branch_id.empty() ? "0000" : r.req.bank_branch_id.c_str());
  f->BankAccType = '1';
  copy_field(f->BankAccount, r.bank_account.c_str());
  copy_field(f->BankSerial, r.bank_serial.c_str());
  copy_field(f->BrokerID, account.broker_id.c_str());
  f->FutureAccType = '1';
  copy_field(f->AccountID, account.investor_id.c_str());
  copy_field(f->InvestorID, account.investor_id.c_str());
  f->FutureSerial = r.future_serial;
  f->IdCardType = '1';
  copy_field(f->CurrencyID, r.req.currency.empty() ? "CNY" : r.req.currency.c_str());
  f->TradeAmount = r.req.amount;
  f->AvailabilityFlag = '1';
  // Failed transfers keep their place in the list with a code and text, and TradeAmount then shows
  // the amount asked for, not money moved.
  f->ErrorID = r.error_id;
  put_gbk(f->ErrorMsg, ErrorText(r.error_id));
}

// Describes the link between a bank account and the fund account. The spec of the bank gives no
// currency or registration date to this record, so CNY and the current trading day are used.
void ToAccountregister(const BankState& bank, const AccountSpec& account,
                       const std::string& trading_day, CThostFtdcAccountregisterField* f) {
  zero(f);
  copy_field(f->TradeDay, trading_day.c_str());
  copy_field(f->BankID, bank.spec.bank_id.c_str());
  copy_field(f->BankBranchID, bank.spec.branch_id.c_str());
  copy_field(f->BankAccount, bank.spec.account.c_str());
  copy_field(f->BrokerID, account.broker_id.c_str());
  copy_field(f->AccountID, account.investor_id.c_str());
  f->IdCardType = '1';
  put_gbk(f->CustomerName, account.name);
  copy_field(f->CurrencyID, "CNY");
  f->OpenOrDestroy = '1';
  copy_field(f->RegDate, trading_day.c_str());
  f->CustType = '0';
  f->BankAccType = '1';
}

// Values one open lot at mark_price. Example: a long lot of 2 with multiplier 10 and margin ratio
// 0.1, opened at 3500, previous settlement 3520, mark 3550. If it is from an earlier day, profit
// by date is 30 * 20 = 600, by trade 50 * 20 = 1000, and margin 3520 * 20 * 0.1 = 7040. If opened
// today, both profits are 1000 and margin is 7000.
void ToPositionDetail(const PositionDetail& lot, const InstrumentSpec& spec, double mark_price,
                      const AccountSpec& account, const std::string& trading_day,
                      CThostFtdcInvestorPositionDetailField* f) {
  zero(f);
  // '0' is a buy, so a rising price is a gain. Any other direction counts as short and turns the
  // sign.
  double sign = lot.direction == '0' ? 1.0 : -1.0;
  // Despite the name this is the quantity in units of the goods, lots times multiplier. The cast
  // comes first so that the product is computed in double and cannot overflow an int.
  double lots = static_cast<double>(lot.volume) * spec.multiplier;
  // An older lot was already settled at the previous settlement price, so its daily profit and
  // margin start from there. Using the open price would count the earlier days' profit again.
  double basis = lot.today ? lot.open_price : spec.pre_settlement;
  copy_field(f->InstrumentID, lot.instrument.c_str());
  copy_field(f->BrokerID, account.broker_id.c_str());
  copy_field(f->InvestorID, account.investor_id.c_str());
  f->HedgeFlag = ctp::kHedgeSpeculation;
  f->Direction = lot.direction;
  copy_field(f->OpenDate, lot.open_date.c_str());
  copy_field(f->TradeID, lot.trade_id.c_str());
  f->Volume = lot.volume;
  f->OpenPrice = lot.open_price;
  copy_field(f->TradingDay, trading_day.c_str());
  f->SettlementID = 1;
  f->TradeType = ctp::kTradeTypeCommon;
  copy_field(f->ExchangeID, lot.exchange.c_str());
  f->CloseProfitByDate = lot.close_profit;
  f->CloseProfitByTrade = lot.close_profit;
  f->PositionProfitByDate = sign * (mark_price - basis) * lots;
  // Measured from the original open price whatever the age of the lot, so it equals the profit by
  // date only for a lot opened today or one opened at the previous settlement price.
  f->PositionProfitByTrade = sign * (mark_price - lot.open_price) * lots;
  f->Margin = basis * lots * spec.margin_ratio;
  f->ExchMargin = f->Margin;
  f->MarginRateByMoney = spec.margin_ratio;
  f->LastSettlementPrice = spec.pre_settlement;
  // The mark price stands in for the settlement price, so the record agrees with the profits
  // computed above.
  f->SettlementPrice = mark_price;
  f->CloseVolume = lot.close_volume;
  f->CloseAmount = lot.close_amount;
}

}  // namespace simbroker

// KingstarAPI's trader API (KSTradeAPI): the callback class a client derives from and the
// API object that sends its requests, in the namespace KingstarAPI. The classes, the
// operations and the callbacks are those of the CTP-style API (api/ctp) over the vendor's
// own records (ks_fields.h); the callback class has 110 slots: the CTP-style ones plus
// slots of the vendor's own (21-22, 53-57, 77-80) that nothing here uses.
//
// Threads, records and results: as api/ctp/ctp_trader_api.h says.
#pragma once

#include "api/ctp/ctp_constants.h"
#include "api/kingstar/ks_fields.h"
#include "common/export.h"

namespace KingstarAPI {

// Records of callbacks this system never uses. They are only ever passed by pointer,
// so their layout is not declared.
struct CThostFtdcInputExecOrderField;
// Only slot 17 takes this record. The type is incomplete here, so an override compiles with just
// the name, but reading a member or taking sizeof does not until a full definition is visible.
struct CThostFtdcInputExecOrderActionField;
// Slots 18 and 71 both take this type, so the direct answer and the error return for a quote
// inquiry could share one handler.
struct CThostFtdcInputForQuoteField;
// Used by slot 19 (the direct answer) and slot 73 (the error return).
struct CThostFtdcInputQuoteField;
// Slot 20 takes this type, but the matching error return, slot 74, takes
// CThostFtdcQuoteActionField. The two are unrelated types, so a pointer to one cannot be passed on
// as the other.
struct CThostFtdcInputQuoteActionField;
// Goes with slot 42. CThostFtdcTraderApi declares no request for it, and the same holds for the
// query records of slots 43 to 52 declared here.
struct CThostFtdcEWarrantOffsetField;
struct CThostFtdcInvestorProductGroupMarginField;
// Slots 44 and 45 carry two separate types, this one for the rate and the next for its adjustment,
// so an override must name the right one. With the wrong pointer type it would declare a new
// function and leave the empty default in the slot, unless it is marked override, when the
// compiler refuses it.
struct CThostFtdcExchangeMarginRateField;
struct CThostFtdcExchangeMarginRateAdjustField;
struct CThostFtdcExchangeRateField;
struct CThostFtdcSecAgentACIDMapField;
struct CThostFtdcOptionInstrTradeCostField;
struct CThostFtdcOptionInstrCommRateField;
// Serves both a query answer (slot 50) and an unsolicited return (slot 68), the same arrangement
// as CThostFtdcOrderField in slots 23 and 61.
struct CThostFtdcExecOrderField;
// Only slot 51 takes this one. It is a different type from CThostFtdcForQuoteRspField of slot 75,
// despite the close names.
struct CThostFtdcForQuoteField;
// Shared by the query answer in slot 52 and the return in slot 72.
struct CThostFtdcQuoteField;
// The record of the error return in slot 70; the direct answer in slot 17 uses the Input variant
// instead.
struct CThostFtdcExecOrderActionField;
struct CThostFtdcQuoteActionField;
// ks_md_api.h declares the same struct in the same namespace. Repeating a declaration without a
// body is legal C++, so one source file can include both headers; giving the struct a body in both
// would be a redefinition error.
struct CThostFtdcForQuoteRspField;
// Token pushed through slot 76, which has no request id, whereas the record declared next belongs
// to slot 87, an answer that has one.
struct CThostFtdcCFMMCTradingAccountTokenField;
struct CThostFtdcQueryCFMMCTradingAccountTokenField;
// This record and the two after it belong to slots 107 to 109, the last three of the table. Those
// callbacks get neither a CThostFtdcRspInfoField nor a request id, because they report something
// the bank did and not the result of a client's request.
struct CThostFtdcOpenAccountField;
struct CThostFtdcCancelAccountField;
struct CThostFtdcChangeAccountField;

// The receiver of the trader API's callbacks, in slot order. Every slot has an empty
// default; a client overrides what it handles.
class CThostFtdcTraderSpi {
 public:
  /* 0 */ virtual void OnFrontConnected() {}
  /* 1 */ virtual void OnFrontDisconnected(int reason) {}
  /* 2 */ virtual void OnHeartBeatWarning(int time_lapse) {}
  /* 3 */ virtual void OnRspAuthenticate(CThostFtdcRspAuthenticateField* rsp_authenticate,
                                         CThostFtdcRspInfoField* rsp_info, int request_id,
                                         bool is_last) {}
  /* 4 */ virtual void OnRspUserLogin(CThostFtdcRspUserLoginField* rsp_user_login,
                                      CThostFtdcRspInfoField* rsp_info, int request_id,
                                      bool is_last) {}
  /* 5 */ virtual void OnRspUserLogout(CThostFtdcUserLogoutField* user_logout,
                                       CThostFtdcRspInfoField* rsp_info, int request_id,
                                       bool is_last) {}
  /* 6 */ virtual void OnRspUserPasswordUpdate(
      CThostFtdcUserPasswordUpdateField* user_password_update, CThostFtdcRspInfoField* rsp_info,
      int request_id, bool is_last) {}
  /* 7 */ virtual void OnRspTradingAccountPasswordUpdate(
      CThostFtdcTradingAccountPasswordUpdateField* trading_account_password_update,
      CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) {}
  /* 8 */ virtual void OnRspOrderInsert(CThostFtdcInputOrderField* input_order,
                                        CThostFtdcRspInfoField* rsp_info, int request_id,
                                        bool is_last) {}
  /* 9 */ virtual void OnRspParkedOrderInsert(CThostFtdcParkedOrderField* parked_order,
                                              CThostFtdcRspInfoField* rsp_info, int request_id,
                                              bool is_last) {}
  /* 10 */ virtual void OnRspParkedOrderAction(
      CThostFtdcParkedOrderActionField* parked_order_action, CThostFtdcRspInfoField* rsp_info,
      int request_id, bool is_last) {}
  /* 11 */ virtual void OnRspOrderAction(CThostFtdcInputOrderActionField* input_order_action,
                                         CThostFtdcRspInfoField* rsp_info, int request_id,
                                         bool is_last) {}
  /* 12 */ virtual void OnRspQueryMaxOrderVolume(
      CThostFtdcQueryMaxOrderVolumeField* query_max_order_volume, CThostFtdcRspInfoField* rsp_info,
      int request_id, bool is_last) {}
  /* 13 */ virtual void OnRspSettlementInfoConfirm(
      CThostFtdcSettlementInfoConfirmField* settlement_info_confirm,
      CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) {}
  /* 14 */ virtual void OnRspRemoveParkedOrder(
      CThostFtdcRemoveParkedOrderField* remove_parked_order, CThostFtdcRspInfoField* rsp_info,
      int request_id, bool is_last) {}
  /* 15 */ virtual void OnRspRemoveParkedOrderAction(
      CThostFtdcRemoveParkedOrderActionField* remove_parked_order_action,
      CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) {}
  /* 16 */ virtual void OnRspExecOrderInsert(CThostFtdcInputExecOrderField* input_exec_order,
                                             CThostFtdcRspInfoField* rsp_info, int request_id,
                                             bool is_last) {}
  /* 17 */ virtual void OnRspExecOrderAction(
      CThostFtdcInputExecOrderActionField* input_exec_order_action,
      CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) {}
  /* 18 */ virtual void OnRspForQuoteInsert(CThostFtdcInputForQuoteField* input_for_quote,
                                            CThostFtdcRspInfoField* rsp_info, int request_id,
                                            bool is_last) {}
  /* 19 */ virtual void OnRspQuoteInsert(CThostFtdcInputQuoteField* input_quote,
                                         CThostFtdcRspInfoField* rsp_info, int request_id,
                                         bool is_last) {}
  /* 20 */ virtual void OnRspQuoteAction(CThostFtdcInputQuoteActionField* input_quote_action,
                                         CThostFtdcRspInfoField* rsp_info, int request_id,
                                         bool is_last) {}
  /* 21 */ virtual void OnReserved21() {}
  /* 22 */ virtual void OnReserved22() {}
  /* 23 */ virtual void OnRspQryOrder(CThostFtdcOrderField* order, CThostFtdcRspInfoField* rsp_info,
                                      int request_id, bool is_last) {}
  /* 24 */ virtual void OnRspQryTrade(CThostFtdcTradeField* trade, CThostFtdcRspInfoField* rsp_info,
                                      int request_id, bool is_last) {}
  /* 25 */ virtual void OnRspQryInvestorPosition(CThostFtdcInvestorPositionField* investor_position,
                                                 CThostFtdcRspInfoField* rsp_info, int request_id,
                                                 bool is_last) {}
  /* 26 */ virtual void OnRspQryTradingAccount(CThostFtdcTradingAccountField* trading_account,
                                               CThostFtdcRspInfoField* rsp_info, int request_id,
                                               bool is_last) {}
  /* 27 */ virtual void OnRspQryInvestor(CThostFtdcInvestorField* investor,
                                         CThostFtdcRspInfoField* rsp_info, int request_id,
                                         bool is_last) {}
  /* 28 */ virtual void OnRspQryTradingCode(CThostFtdcTradingCodeField* trading_code,
                                            CThostFtdcRspInfoField* rsp_info, int request_id,
                                            bool is_last) {}
  /* 29 */ virtual void OnRspQryInstrumentMarginRate(
      CThostFtdcInstrumentMarginRateField* instrument_margin_rate, CThostFtdcRspInfoField* rsp_info,
      int request_id, bool is_last) {}
  /* 30 */ virtual void OnRspQryInstrumentCommissionRate(
      CThostFtdcInstrumentCommissionRateField* instrument_commission_rate,
      CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) {}
  /* 31 */ virtual void OnRspQryExchange(CThostFtdcExchangeField* exchange,
                                         CThostFtdcRspInfoField* rsp_info, int request_id,
                                         bool is_last) {}
  /* 32 */ virtual void OnRspQryProduct(CThostFtdcProductField* product,
                                        CThostFtdcRspInfoField* rsp_info, int request_id,
                                        bool is_last) {}
  /* 33 */ virtual void OnRspQryInstrument(CThostFtdcInstrumentField* instrument,
                                           CThostFtdcRspInfoField* rsp_info, int request_id,
                                           bool is_last) {}
  /* 34 */ virtual void OnRspQryDepthMarketData(CThostFtdcDepthMarketDataField* depth_market_data,
                                                CThostFtdcRspInfoField* rsp_info, int request_id,
                                                bool is_last) {}
  /* 35 */ virtual void OnRspQrySettlementInfo(CThostFtdcSettlementInfoField* settlement_info,
                                               CThostFtdcRspInfoField* rsp_info, int request_id,
                                               bool is_last) {}
  /* 36 */ virtual void OnRspQryTransferBank(CThostFtdcTransferBankField* transfer_bank,
                                             CThostFtdcRspInfoField* rsp_info, int request_id,
                                             bool is_last) {}
  /* 37 */ virtual void OnRspQryInvestorPositionDetail(
      CThostFtdcInvestorPositionDetailField* investor_position_detail,
      CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) {}
  /* 38 */ virtual void OnRspQryNotice(CThostFtdcNoticeField* notice,
                                       CThostFtdcRspInfoField* rsp_info, int request_id,
                                       bool is_last) {}
  /* 39 */ virtual void OnRspQrySettlementInfoConfirm(
      CThostFtdcSettlementInfoConfirmField* settlement_info_confirm,
      CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) {}
  /* 40 */ virtual void OnRspQryInvestorPositionCombineDetail(
      CThostFtdcInvestorPositionCombineDetailField* investor_position_combine_detail,
      CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) {}
  /* 41 */ virtual void OnRspQryCFMMCTradingAccountKey(
      CThostFtdcCFMMCTradingAccountKeyField* cfmmc_trading_account_key,
      CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) {}
  /* 42 */ virtual void OnRspQryEWarrantOffset(CThostFtdcEWarrantOffsetField* ewarrant_offset,
                                               CThostFtdcRspInfoField* rsp_info, int request_id,
                                               bool is_last) {}
  /* 43 */ virtual void OnRspQryInvestorProductGroupMargin(
      CThostFtdcInvestorProductGroupMarginField* investor_product_group_margin,
      CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) {}
  /* 44 */ virtual void OnRspQryExchangeMarginRate(
      CThostFtdcExchangeMarginRateField* exchange_margin_rate, CThostFtdcRspInfoField* rsp_info,
      int request_id, bool is_last) {}
  /* 45 */ virtual void OnRspQryExchangeMarginRateAdjust(
      CThostFtdcExchangeMarginRateAdjustField* exchange_margin_rate_adjust,
      CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) {}
  /* 46 */ virtual void OnRspQryExchangeRate(CThostFtdcExchangeRateField* exchange_rate,
                                             CThostFtdcRspInfoField* rsp_info, int request_id,
                                             bool is_last) {}
  /* 47 */ virtual void OnRspQrySecAgentACIDMap(CThostFtdcSecAgentACIDMapField* sec_agent_acid_map,
                                                CThostFtdcRspInfoField* rsp_info, int request_id,
                                                bool is_last) {}
  /* 48 */ virtual void OnRspQryOptionInstrTradeCost(
      CThostFtdcOptionInstrTradeCostField* option_instr_trade_cost,
      CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) {}
  /* 49 */ virtual void OnRspQryOptionInstrCommRate(
      CThostFtdcOptionInstrCommRateField* option_instr_comm_rate, CThostFtdcRspInfoField* rsp_info,
      int request_id, bool is_last) {}
  /* 50 */ virtual void OnRspQryExecOrder(CThostFtdcExecOrderField* exec_order,
                                          CThostFtdcRspInfoField* rsp_info, int request_id,
                                          bool is_last) {}
  /* 51 */ virtual void OnRspQryForQuote(CThostFtdcForQuoteField* for_quote,
                                         CThostFtdcRspInfoField* rsp_info, int request_id,
                                         bool is_last) {}
  /* 52 */ virtual void OnRspQryQuote(CThostFtdcQuoteField* quote, CThostFtdcRspInfoField* rsp_info,
                                      int request_id, bool is_last) {}
  /* 53 */ virtual void OnReserved53() {}
  /* 54 */ virtual void OnReserved54() {}
  /* 55 */ virtual void OnReserved55() {}
  /* 56 */ virtual void OnReserved56() {}
  /* 57 */ virtual void OnReserved57() {}
  /* 58 */ virtual void OnRspQryTransferSerial(CThostFtdcTransferSerialField* transfer_serial,
                                               CThostFtdcRspInfoField* rsp_info, int request_id,
                                               bool is_last) {}
  /* 59 */ virtual void OnRspQryAccountregister(CThostFtdcAccountregisterField* accountregister,
                                                CThostFtdcRspInfoField* rsp_info, int request_id,
                                                bool is_last) {}
  /* 60 */ virtual void OnRspError(CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) {
  }
  /* 61 */ virtual void OnRtnOrder(CThostFtdcOrderField* order) {}
  /* 62 */ virtual void OnRtnTrade(CThostFtdcTradeField* trade) {}
  /* 63 */ virtual void OnErrRtnOrderInsert(CThostFtdcInputOrderField* input_order,
                                            CThostFtdcRspInfoField* rsp_info) {}
  /* 64 */ virtual void OnErrRtnOrderAction(CThostFtdcOrderActionField* order_action,
                                            CThostFtdcRspInfoField* rsp_info) {}
  /* 65 */ virtual void OnRtnInstrumentStatus(CThostFtdcInstrumentStatusField* instrument_status) {}
  /* 66 */ virtual void OnRtnTradingNotice(CThostFtdcTradingNoticeInfoField* trading_notice_info) {}
  /* 67 */ virtual void OnRtnErrorConditionalOrder(
      CThostFtdcErrorConditionalOrderField* error_conditional_order) {}
  /* 68 */ virtual void OnRtnExecOrder(CThostFtdcExecOrderField* exec_order) {}
  /* 69 */ virtual void OnErrRtnExecOrderInsert(CThostFtdcInputExecOrderField* input_exec_order,
                                                CThostFtdcRspInfoField* rsp_info) {}
  /* 70 */ virtual void OnErrRtnExecOrderAction(CThostFtdcExecOrderActionField* exec_order_action,
                                                CThostFtdcRspInfoField* rsp_info) {}
  /* 71 */ virtual void OnErrRtnForQuoteInsert(CThostFtdcInputForQuoteField* input_for_quote,
                                               CThostFtdcRspInfoField* rsp_info) {}
  /* 72 */ virtual void OnRtnQuote(CThostFtdcQuoteField* quote) {}
  /* 73 */ virtual void OnErrRtnQuoteInsert(CThostFtdcInputQuoteField* input_quote,
                                            CThostFtdcRspInfoField* rsp_info) {}
  /* 74 */ virtual void OnErrRtnQuoteAction(CThostFtdcQuoteActionField* quote_action,
                                            CThostFtdcRspInfoField* rsp_info) {}
  /* 75 */ virtual void OnRtnForQuoteRsp(CThostFtdcForQuoteRspField* for_quote_rsp) {}
  /* 76 */ virtual void OnRtnCFMMCTradingAccountToken(
      CThostFtdcCFMMCTradingAccountTokenField* cfmmc_trading_account_token) {}
  /* 77 */ virtual void OnReserved77() {}
  /* 78 */ virtual void OnReserved78() {}
  /* 79 */ virtual void OnReserved79() {}
  /* 80 */ virtual void OnReserved80() {}
  /* 81 */ virtual void OnRspQryContractBank(CThostFtdcContractBankField* contract_bank,
                                             CThostFtdcRspInfoField* rsp_info, int request_id,
                                             bool is_last) {}
  /* 82 */ virtual void OnRspQryParkedOrder(CThostFtdcParkedOrderField* parked_order,
                                            CThostFtdcRspInfoField* rsp_info, int request_id,
                                            bool is_last) {}
  /* 83 */ virtual void OnRspQryParkedOrderAction(
      CThostFtdcParkedOrderActionField* parked_order_action, CThostFtdcRspInfoField* rsp_info,
      int request_id, bool is_last) {}
  /* 84 */ virtual void OnRspQryTradingNotice(CThostFtdcTradingNoticeField* trading_notice,
                                              CThostFtdcRspInfoField* rsp_info, int request_id,
                                              bool is_last) {}
  /* 85 */ virtual void OnRspQryBrokerTradingParams(
      CThostFtdcBrokerTradingParamsField* broker_trading_params, CThostFtdcRspInfoField* rsp_info,
      int request_id, bool is_last) {}
  /* 86 */ virtual void OnRspQryBrokerTradingAlgos(
      CThostFtdcBrokerTradingAlgosField* broker_trading_algos, CThostFtdcRspInfoField* rsp_info,
      int request_id, bool is_last) {}
  /* 87 */ virtual void OnRspQueryCFMMCTradingAccountToken(
      CThostFtdcQueryCFMMCTradingAccountTokenField* query_cfmmc_trading_account_token,
      CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) {}
  /* 88 */ virtual void OnRtnFromBankToFutureByBank(CThostFtdcRspTransferField* rsp_transfer) {}
  /* 89 */ virtual void OnRtnFromFutureToBankByBank(CThostFtdcRspTransferField* rsp_transfer) {}
  /* 90 */ virtual void OnRtnRepealFromBankToFutureByBank(CThostFtdcRspRepealField* rsp_repeal) {}
  /* 91 */ virtual void OnRtnRepealFromFutureToBankByBank(CThostFtdcRspRepealField* rsp_repeal) {}
  /* 92 */ virtual void OnRtnFromBankToFutureByFuture(CThostFtdcRspTransferField* rsp_transfer) {}
  /* 93 */ virtual void OnRtnFromFutureToBankByFuture(CThostFtdcRspTransferField* rsp_transfer) {}
  /* 94 */ virtual void OnRtnRepealFromBankToFutureByFutureManual(
      CThostFtdcRspRepealField* rsp_repeal) {}
  /* 95 */ virtual void OnRtnRepealFromFutureToBankByFutureManual(
      CThostFtdcRspRepealField* rsp_repeal) {}
  /* 96 */ virtual void OnRtnQueryBankBalanceByFuture(
      CThostFtdcNotifyQueryAccountField* notify_query_account) {}
  /* 97 */ virtual void OnErrRtnBankToFutureByFuture(CThostFtdcReqTransferField* req_transfer,
                                                     CThostFtdcRspInfoField* rsp_info) {}
  /* 98 */ virtual void OnErrRtnFutureToBankByFuture(CThostFtdcReqTransferField* req_transfer,
                                                     CThostFtdcRspInfoField* rsp_info) {}
  /* 99 */ virtual void OnErrRtnRepealBankToFutureByFutureManual(
      CThostFtdcReqRepealField* req_repeal, CThostFtdcRspInfoField* rsp_info) {}
  /* 100 */ virtual void OnErrRtnRepealFutureToBankByFutureManual(
      CThostFtdcReqRepealField* req_repeal, CThostFtdcRspInfoField* rsp_info) {}
  /* 101 */ virtual void OnErrRtnQueryBankBalanceByFuture(
      CThostFtdcReqQueryAccountField* req_query_account, CThostFtdcRspInfoField* rsp_info) {}
  /* 102 */ virtual void OnRtnRepealFromBankToFutureByFuture(CThostFtdcRspRepealField* rsp_repeal) {
  }
  /* 103 */ virtual void OnRtnRepealFromFutureToBankByFuture(CThostFtdcRspRepealField* rsp_repeal) {
  }
  /* 104 */ virtual void OnRspFromBankToFutureByFuture(CThostFtdcReqTransferField* req_transfer,
                                                       CThostFtdcRspInfoField* rsp_info,
                                                       int request_id, bool is_last) {}
  /* 105 */ virtual void OnRspFromFutureToBankByFuture(CThostFtdcReqTransferField* req_transfer,
                                                       CThostFtdcRspInfoField* rsp_info,
                                                       int request_id, bool is_last) {}
  /* 106 */ virtual void OnRspQueryBankAccountMoneyByFuture(
      CThostFtdcReqQueryAccountField* req_query_account, CThostFtdcRspInfoField* rsp_info,
      int request_id, bool is_last) {}
  /* 107 */ virtual void OnRtnOpenAccountByBank(CThostFtdcOpenAccountField* open_account) {}
  /* 108 */ virtual void OnRtnCancelAccountByBank(CThostFtdcCancelAccountField* cancel_account) {}
  /* 109 */ virtual void OnRtnChangeAccountByBank(CThostFtdcChangeAccountField* change_account) {}

  // Virtual, so deleting a client's object through a CThostFtdcTraderSpi pointer also runs the
  // derived destructor. It stands after slot 109 for a reason: virtual functions take their table
  // entries in order of declaration on the common ABIs, so a destructor declared first would push
  // OnFrontConnected away from entry 0 and break the numbering above. For the same reason a
  // callback inserted in the middle makes clients built against the old header receive the wrong
  // calls.
  virtual ~CThostFtdcTraderSpi() = default;
};

class CThostFtdcTraderApi;

// Abstract interface: a client gets an object from the factory and reaches the other methods
// through the virtual table, so only the static functions have to be found as symbols. The usual
// order is create, RegisterSpi, RegisterFront, the two Subscribe calls, Init, then requests once
// OnFrontConnected has arrived. Reordering the virtual methods, or adding one before the end of
// the requests, breaks clients that are already compiled, since they call by table position.
class CV_EXPORT CThostFtdcTraderApi {
 public:
  // The factory (also exported as the C function KS_CreateFtdcTraderApi). flow_path
  // names the folder where the object keeps its flow files (created when missing; "" =
  // the working folder); null is read as "". Released with Release().
  static CThostFtdcTraderApi* CreateFtdcTraderApi(const char* flow_path = "");
  // A text naming the library's version; owned by the library.
  static const char* GetApiVersion();

  // Stops the object's thread (no callback runs after Release returns, unless Release
  // is called from a callback: then the current one is the last) and frees the object.
  virtual void Release() = 0;
  // Starts the object's thread: it connects to the registered front, delivers
  // OnFrontConnected, and reconnects by itself after a lost connection.
  virtual void Init() = 0;
  // Waits until the object's thread ends (after Release from another thread); returns 0.
  virtual int Join() = 0;
  // The trading day of the last good login ("YYYYMMDD"), empty before one.
  virtual const char* GetTradingDay() = 0;
  // Adds the fronts of a comma-separated list of "tcp://host:port" (or "host:port")
  // addresses; attempts go round them in order. Call before Init.
  virtual void RegisterFront(char* front_address) = 0;
  // Sets (or, with null, removes) the receiver of the callbacks.
  virtual void RegisterSpi(CThostFtdcTraderSpi* spi) = 0;
  // How the private (own orders and trades) and public flows start at the first
  // connection of this object. Call before Init.
  virtual void SubscribePrivateTopic(THOST_TE_RESUME_TYPE resume_type) = 0;
  // Set apart from the private flow, so a client can, for example, replay its own orders and
  // trades from the start of the day with THOST_TERT_RESTART while taking only new public messages
  // with THOST_TERT_QUICK.
  virtual void SubscribePublicTopic(THOST_TE_RESUME_TYPE resume_type) = 0;

  // Requests. Each returns 0 when sent, a negative code when not.
  virtual int ReqAuthenticate(CThostFtdcReqAuthenticateField* field, int request_id) = 0;
  // Answered in slot 4. A return of 0 says only that the request went out; the login has succeeded
  // when the callback reports no error, and from then on GetTradingDay has a value. The login
  // belongs to the connection, so a client sends it again each time OnFrontConnected arrives,
  // after ReqAuthenticate where the front asks for that.
  virtual int ReqUserLogin(CThostFtdcReqUserLoginField* field, int request_id) = 0;
  // Answered in slot 5 with the same record type that is sent. Logging out does not free the
  // object; that still takes Release.
  virtual int ReqUserLogout(CThostFtdcUserLogoutField* field, int request_id) = 0;
  // Changes the password of the user who logs in, answered in slot 6. The password of the money
  // account is separate and goes through ReqTradingAccountPasswordUpdate.
  virtual int ReqUserPasswordUpdate(CThostFtdcUserPasswordUpdateField* field, int request_id) = 0;
  // Answered in slot 7. The record type differs from that of ReqUserPasswordUpdate, so the
  // compiler catches a mix-up of the two.
  virtual int ReqTradingAccountPasswordUpdate(CThostFtdcTradingAccountPasswordUpdateField* field,
                                              int request_id) = 0;
  // The outcome can come by several routes: slot 8 or slot 63 for a refusal, slot 61 for each
  // change of the order's state, slot 62 for each trade. Slots 61 to 63 have no request id, so a
  // client has to match them to its order by fields in the record, in CTP usually the order
  // reference with the front and session ids. Treating the return value 0 as an accepted order
  // would be wrong.
  virtual int ReqOrderInsert(CThostFtdcInputOrderField* field, int request_id) = 0;
  // A parked order is held for later sending and is not yet a live order. The record type sent
  // here also comes back in slot 9 and in the query answer of slot 82, so one handler can store
  // all of them.
  virtual int ReqParkedOrderInsert(CThostFtdcParkedOrderField* field, int request_id) = 0;
  // Parks a cancellation in the same way as ReqParkedOrderInsert parks an order. Its record type
  // returns in slots 10 and 83.
  virtual int ReqParkedOrderAction(CThostFtdcParkedOrderActionField* field, int request_id) = 0;
  // Acts on an order already sent, usually to cancel it. A refusal can arrive in slot 11 with the
  // type sent here, or in slot 64 with CThostFtdcOrderActionField, so the two handlers need
  // separate code to read the record. A successful cancel shows up as an order update in slot 61.
  virtual int ReqOrderAction(CThostFtdcInputOrderActionField* field, int request_id) = 0;
  // The same record type goes out and comes back in slot 12, so the question and its answer travel
  // in one struct. Unlike the ReqQry methods it has no separate filter type.
  virtual int ReqQueryMaxOrderVolume(CThostFtdcQueryMaxOrderVolumeField* field, int request_id) = 0;
  // Answered in slot 13. CTP-style fronts expect the investor to confirm the settlement before the
  // first order of a trading day. ReqQrySettlementInfoConfirm tells whether this has been done,
  // and its answer in slot 39 uses the same record type.
  virtual int ReqSettlementInfoConfirm(CThostFtdcSettlementInfoConfirmField* field,
                                       int request_id) = 0;
  // Withdraws a parked order, answered in slot 14. It takes its own small record and not the
  // CThostFtdcParkedOrderField that created the order, so the client has to keep the identifier it
  // was given when parking.
  virtual int ReqRemoveParkedOrder(CThostFtdcRemoveParkedOrderField* field, int request_id) = 0;
  // Withdraws a parked cancellation, answered in slot 15. Parked orders and parked actions are
  // removed by different requests, and one cannot stand in for the other.
  virtual int ReqRemoveParkedOrderAction(CThostFtdcRemoveParkedOrderActionField* field,
                                         int request_id) = 0;
  // The first of the ReqQry methods, which share one pattern: a filter record goes in, and the
  // answer slot, here 23, is called once per matching record with the request id given. is_last is
  // true on the final call, so three orders give false, false, true. When nothing matches,
  // CTP-style APIs make one call with a null record and is_last true, so a handler must test the
  // pointer before reading it.
  virtual int ReqQryOrder(CThostFtdcQryOrderField* field, int request_id) = 0;
  // Answered in slot 24 with the record type that slot 62 pushes live. A client that both queries
  // and listens can therefore see one trade twice and needs a key, such as the trade id with its
  // exchange, to drop the duplicate.
  virtual int ReqQryTrade(CThostFtdcQryTradeField* field, int request_id) = 0;
  // Answered in slot 25 with summed positions. One instrument can take several records, for
  // instance one for the long and one for the short side, so a handler must not overwrite by
  // instrument alone. ReqQryInvestorPositionDetail gives the single entries.
  virtual int ReqQryInvestorPosition(CThostFtdcQryInvestorPositionField* field, int request_id) = 0;
  // Answered in slot 26. The record is a snapshot taken when the query is answered, and no
  // callback in CThostFtdcTraderSpi pushes this type, so a client has to ask again to refresh it.
  virtual int ReqQryTradingAccount(CThostFtdcQryTradingAccountField* field, int request_id) = 0;
  virtual int ReqQryInvestor(CThostFtdcQryInvestorField* field, int request_id) = 0;
  virtual int ReqQryTradingCode(CThostFtdcQryTradingCodeField* field, int request_id) = 0;
  // Answered in slot 29. Margin and commission rates have separate requests and record types, so
  // working out the full cost of an order takes both this answer and that of slot 30.
  virtual int ReqQryInstrumentMarginRate(CThostFtdcQryInstrumentMarginRateField* field,
                                         int request_id) = 0;
  virtual int ReqQryInstrumentCommissionRate(CThostFtdcQryInstrumentCommissionRateField* field,
                                             int request_id) = 0;
  // Answered in slot 31. The next slot, 32, is for products and has no request in this class, so
  // the order of the requests must not be used to work out slot numbers.
  virtual int ReqQryExchange(CThostFtdcQryExchangeField* field, int request_id) = 0;
  // Answered in slot 33. A broad filter can bring a long run of calls, and the list is complete
  // only when is_last is true.
  virtual int ReqQryInstrument(CThostFtdcQryInstrumentField* field, int request_id) = 0;
  // Answered in slot 34 with CThostFtdcDepthMarketDataField, the type that the market-data API in
  // ks_md_api.h delivers in its OnRtnDepthMarketData. One conversion routine can serve both, but
  // here each request gives a single snapshot and not a stream.
  virtual int ReqQryDepthMarketData(CThostFtdcQryDepthMarketDataField* field, int request_id) = 0;
  // Answered in slot 35. In the CTP convention a long statement is cut into pieces over several
  // records, so the text has to be joined in order of arrival and decoded only when is_last is
  // true; a multi-byte character may be split between two pieces.
  virtual int ReqQrySettlementInfo(CThostFtdcQrySettlementInfoField* field, int request_id) = 0;
  // Answered in slot 36 with the banks that can be used for transfers. ReqQryContractBank,
  // answered in slot 81, has its own record type.
  virtual int ReqQryTransferBank(CThostFtdcQryTransferBankField* field, int request_id) = 0;
  // Answered in slot 37, record by record, where ReqQryInvestorPosition gives sums.
  virtual int ReqQryInvestorPositionDetail(CThostFtdcQryInvestorPositionDetailField* field,
                                           int request_id) = 0;
  virtual int ReqQryNotice(CThostFtdcQryNoticeField* field, int request_id) = 0;
  // Only asks about the confirmation and does not make one; that is the work of
  // ReqSettlementInfoConfirm. With no confirmation on file the answer in slot 39 is the empty one
  // described at ReqQryOrder.
  virtual int ReqQrySettlementInfoConfirm(CThostFtdcQrySettlementInfoConfirmField* field,
                                          int request_id) = 0;
  // Answered in slot 40. Its records describe the legs of combined positions and have a type of
  // their own, apart from the ordinary details of slot 37.
  virtual int ReqQryInvestorPositionCombineDetail(
      CThostFtdcQryInvestorPositionCombineDetailField* field, int request_id) = 0;
  // Answered in slot 41. The token callbacks of slots 76 and 87 have similar names but belong to
  // other records, and this request leads to neither.
  virtual int ReqQryCFMMCTradingAccountKey(CThostFtdcQryCFMMCTradingAccountKeyField* field,
                                           int request_id) = 0;
  // Answered in slot 58, which is far from slot 41 of the request before it, because the slots
  // between have no requests here. It lists past transfers, so it can show how a transfer ended
  // when its return was missed.
  virtual int ReqQryTransferSerial(CThostFtdcQryTransferSerialField* field, int request_id) = 0;
  virtual int ReqQryContractBank(CThostFtdcQryContractBankField* field, int request_id) = 0;
  // Answered in slot 82 with the type of ReqParkedOrderInsert. Parked cancellations do not appear
  // here; they need ReqQryParkedOrderAction.
  virtual int ReqQryParkedOrder(CThostFtdcQryParkedOrderField* field, int request_id) = 0;
  virtual int ReqQryParkedOrderAction(CThostFtdcQryParkedOrderActionField* field,
                                      int request_id) = 0;
  // Answered in slot 84 with CThostFtdcTradingNoticeField. Notices pushed live in slot 66 use
  // CThostFtdcTradingNoticeInfoField, a different type, so merging the two sources needs two
  // conversions.
  virtual int ReqQryTradingNotice(CThostFtdcQryTradingNoticeField* field, int request_id) = 0;
  virtual int ReqQryBrokerTradingParams(CThostFtdcQryBrokerTradingParamsField* field,
                                        int request_id) = 0;
  virtual int ReqQryBrokerTradingAlgos(CThostFtdcQryBrokerTradingAlgosField* field,
                                       int request_id) = 0;
  // Moves money from the bank to the futures account. Slot 104 gives the direct answer and slot 97
  // the error return, both with the request's own record type; the result comes in slot 92 as a
  // CThostFtdcRspTransferField. Slots 92 and 97 have no request id. As 0 means only that the
  // request was sent, a client must not send again just because no answer has come, or the money
  // may move twice.
  virtual int ReqFromBankToFutureByFuture(CThostFtdcReqTransferField* field, int request_id) = 0;
  // The opposite direction, with the same record type as ReqFromBankToFutureByFuture. Only the
  // method called sets the direction at compile time, so swapping the two compiles without
  // complaint. The answers are in slot 105, the errors in slot 98 and the results in slot 93.
  virtual int ReqFromFutureToBankByFuture(CThostFtdcReqTransferField* field, int request_id) = 0;
  // Asks the bank for a balance. Slot 106 only answers the request and carries the request's
  // record type back; the balance itself comes in slot 96, in a CThostFtdcNotifyQueryAccountField
  // and without a request id. Errors come in slot 101.
  virtual int ReqQueryBankAccountMoneyByFuture(CThostFtdcReqQueryAccountField* field,
                                               int request_id) = 0;
  // Answered in slot 59, which lies right after that of ReqQryTransferSerial although this request
  // is declared last. Moving it up to match would shift the table entries of the requests after
  // it.
  virtual int ReqQryAccountregister(CThostFtdcQryAccountregisterField* field, int request_id) = 0;

 protected:
  // Protected, so client code that writes delete on the pointer does not compile and has to call
  // Release, which first stops the thread. It also keeps the freeing inside the library that
  // allocated the object. Standing last, it leaves the table positions of the methods above
  // unchanged.
  virtual ~CThostFtdcTraderApi() = default;
};

}  // namespace KingstarAPI

extern "C" {
// The factory under a C name, for clients that bind it with dlsym.
CV_EXPORT KingstarAPI::CThostFtdcTraderApi* KS_CreateFtdcTraderApi(const char* flow_path);
}

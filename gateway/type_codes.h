// Type codes carried in st_cpack::rt, and the ranges that decide who executes a code.
//
// A request and its answer carry the same code. Pushes (events sent unasked) carry rid 0.
#pragma once

#include <cstdint>

// Account service (requests go to the gateway's service thread, answers come back
// through the gateway's fan-out).
constexpr uint32_t TID_SvcLogout = 1000;
constexpr uint32_t TID_SvcLogin = 1001;
constexpr uint32_t TID_SvcSaveServer = 1002;
constexpr uint32_t TID_SvcDeleteServer = 1003;
constexpr uint32_t TID_SvcPasswordUpdate = 1004;
constexpr uint32_t TID_SvcQryServer = 2002;
constexpr uint32_t TID_SvcConfigPush = 2003;

// Broker errors.
constexpr uint32_t TID_OnRspError = 100001;

// Market-data events.
constexpr uint32_t TID_MdOnFrontConnected = 300002;
constexpr uint32_t TID_MdOnFrontDisconnected = 300003;
constexpr uint32_t TID_MdOnHeartBeatWarning = 300004;
constexpr uint32_t TID_OnRtnDepthMarketData = 300005;

// Trading events.
constexpr uint32_t TID_OnFrontConnected = 400000;
constexpr uint32_t TID_OnFrontDisconnected = 400001;
constexpr uint32_t TID_OnHeartBeatWarning = 400002;
constexpr uint32_t TID_OnRtnOrder = 400003;
constexpr uint32_t TID_OnRtnTrade = 400004;
constexpr uint32_t TID_OnErrRtnOrderInsert = 400005;
constexpr uint32_t TID_OnErrRtnOrderAction = 400006;
constexpr uint32_t TID_OnRtnInstrumentStatus = 400007;
constexpr uint32_t TID_OnRtnTradingNotice = 400008;
constexpr uint32_t TID_OnRtnErrorConditionalOrder = 400009;
constexpr uint32_t TID_OnRtnFromBankToFutureByBank = 400010;
constexpr uint32_t TID_OnRtnFromFutureToBankByBank = 400011;
constexpr uint32_t TID_OnRtnRepealFromBankToFutureByBank = 400012;
constexpr uint32_t TID_OnRtnRepealFromFutureToBankByBank = 400013;
constexpr uint32_t TID_OnRtnFromBankToFutureByFuture = 400014;
constexpr uint32_t TID_OnRtnFromFutureToBankByFuture = 400015;
constexpr uint32_t TID_OnRtnRepealFromBankToFutureByFutureManual = 400016;
constexpr uint32_t TID_OnRtnRepealFromFutureToBankByFutureManual = 400017;
constexpr uint32_t TID_OnRtnQueryBankBalanceByFuture = 400018;
constexpr uint32_t TID_OnErrRtnBankToFutureByFuture = 400019;
constexpr uint32_t TID_OnErrRtnFutureToBankByFuture = 400020;
constexpr uint32_t TID_OnErrRtnRepealBankToFutureByFutureManual = 400021;
constexpr uint32_t TID_OnErrRtnRepealFutureToBankByFutureManual = 400022;
constexpr uint32_t TID_OnErrRtnQueryBankBalanceByFuture = 400023;
constexpr uint32_t TID_OnRtnRepealFromBankToFutureByFuture = 400024;
constexpr uint32_t TID_OnRtnRepealFromFutureToBankByFuture = 400025;

// Market-data requests (all executed by an adapter's market-data side).
constexpr uint32_t TID_MdGetTradingDay = 500001;
constexpr uint32_t TID_MdConnect = 500002;
constexpr uint32_t TID_SubscribeMarketData = 500003;
constexpr uint32_t TID_UnSubscribeMarketData = 500004;
constexpr uint32_t TID_MdReqUserLogin = 500005;
constexpr uint32_t TID_MdReqUserLogout = 500006;

// Trading requests and their answers.
constexpr uint32_t TID_ReqAuthenticate = 600000;
constexpr uint32_t TID_GetTradingDay = 600001;
constexpr uint32_t TID_Connect = 600002;
constexpr uint32_t TID_SubscribePrivateTopic = 600003;
constexpr uint32_t TID_SubscribePublicTopic = 600004;
constexpr uint32_t TID_ReqUserLogin = 600005;
constexpr uint32_t TID_ReqUserLogout = 600006;
constexpr uint32_t TID_ReqUserPasswordUpdate = 600007;
constexpr uint32_t TID_ReqTradingAccountPasswordUpdate = 600008;
constexpr uint32_t TID_ReqOrderInsert = 600009;
constexpr uint32_t TID_ReqParkedOrderInsert = 600010;
constexpr uint32_t TID_ReqParkedOrderAction = 600011;
constexpr uint32_t TID_ReqOrderAction = 600012;
constexpr uint32_t TID_ReqQueryMaxOrderVolume = 600013;
constexpr uint32_t TID_ReqSettlementInfoConfirm = 600014;
constexpr uint32_t TID_ReqRemoveParkedOrder = 600015;
constexpr uint32_t TID_ReqRemoveParkedOrderAction = 600016;
constexpr uint32_t TID_ReqQryOrder = 600017;
constexpr uint32_t TID_ReqQryTrade = 600018;
constexpr uint32_t TID_ReqQryInvestorPosition = 600019;
constexpr uint32_t TID_ReqQryTradingAccount = 600020;
constexpr uint32_t TID_ReqQryInvestor = 600021;
constexpr uint32_t TID_ReqQryTradingCode = 600022;
constexpr uint32_t TID_ReqQryInstrumentMarginRate = 600023;
constexpr uint32_t TID_ReqQryInstrumentCommissionRate = 600024;
constexpr uint32_t TID_ReqQryExchange = 600025;
constexpr uint32_t TID_ReqQryInstrument = 600026;
constexpr uint32_t TID_ReqQryDepthMarketData = 600027;
constexpr uint32_t TID_ReqQrySettlementInfo = 600028;
constexpr uint32_t TID_ReqQryTransferBank = 600029;
constexpr uint32_t TID_ReqQryInvestorPositionDetail = 600030;
constexpr uint32_t TID_ReqQryNotice = 600031;
constexpr uint32_t TID_ReqQrySettlementInfoConfirm = 600032;
constexpr uint32_t TID_ReqQryInvestorPositionCombineDetail = 600033;
constexpr uint32_t TID_ReqQryCFMMCTradingAccountKey = 600034;
constexpr uint32_t TID_ReqQryTransferSerial = 600035;
constexpr uint32_t TID_ReqQryContractBank = 600036;
constexpr uint32_t TID_ReqQryParkedOrder = 600037;
constexpr uint32_t TID_ReqQryParkedOrderAction = 600038;
constexpr uint32_t TID_ReqQryTradingNotice = 600039;
constexpr uint32_t TID_ReqQryBrokerTradingParams = 600040;
constexpr uint32_t TID_ReqQryBrokerTradingAlgos = 600041;
constexpr uint32_t TID_ReqFromBankToFutureByFuture = 600042;
constexpr uint32_t TID_ReqFromFutureToBankByFuture = 600043;
constexpr uint32_t TID_ReqQueryBankAccountMoneyByFuture = 600044;
constexpr uint32_t TID_ReqQryAccountregister = 600045;

// Kingstar B2C adapter, internal.
constexpr uint32_t TID_ReqQryOrderStatus = 700001;

// Strategy host.
constexpr uint32_t TID_StgStart = 700100;
constexpr uint32_t TID_StgStop = 700101;
constexpr uint32_t TID_StgStatus = 700102;
constexpr uint32_t TID_StgUpdate = 700103;
constexpr uint32_t TID_StgQry = 700104;

// A log line; an adapter echoes the whole body back at once on the calling thread.
constexpr uint32_t TID_WriteLog = 800001;

// Copy-trading engine.
constexpr uint32_t TID_StgfReserved100 = 900100;
constexpr uint32_t TID_StgfReserved101 = 900101;
constexpr uint32_t TID_StgfReserved102 = 900102;
constexpr uint32_t TID_GDSetParam = 900200;
constexpr uint32_t TID_GDStart = 900201;
constexpr uint32_t TID_GDStop = 900202;
constexpr uint32_t TID_GDLog = 900203;
constexpr uint32_t TID_GDOrder = 900210;

// XT adapter: login status push.
constexpr uint32_t TID_XtOnRtnLoginStatus = 6000050;

// Routing ranges.

// The gateway hands codes below 10000 to its account-service thread; every other code
// goes to exactly one adapter.
constexpr bool is_service_type(uint32_t rt) { return rt < 10000; }

// Inside an adapter: codes executed by the market-data side.
constexpr bool is_md_request(uint32_t rt) { return rt >= 500001 && rt <= 599999; }

// Inside an adapter: codes of the order queue (woken at once). 600013 (max order
// volume) is a query and not part of this range.
constexpr bool is_order_request(uint32_t rt) {
  return (rt >= 600000 && rt <= 600012) || (rt >= 600014 && rt <= 600016);
}

// Inside an adapter: the code answered at once on the calling thread.
constexpr bool is_echo_request(uint32_t rt) { return rt == TID_WriteLog; }

// Inside an adapter: everything else goes to the paced query queue.
constexpr bool is_query_request(uint32_t rt) {
  return !is_md_request(rt) && !is_order_request(rt) && !is_echo_request(rt);
}

// The gateway routes these two with an empty account to an account that has logged in
// to market data.
constexpr bool is_md_subscription(uint32_t rt) {
  return rt == TID_SubscribeMarketData || rt == TID_UnSubscribeMarketData;
}

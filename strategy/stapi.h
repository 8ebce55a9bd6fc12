// The flat trading interface of Stratkit.so for strategies.
//
// Call STAPI_Init once first: it opens the library's log and registers the library with
// the gateway, whose answers fill the caches the read functions answer from. Requests
// carry the account of the newest successful trading login (600005 answered without
// error); before one arrived they return -1. Texts are UTF-8; records are the CTP
// structures as the gateway delivers them (their texts GBK). Every function may be
// called from any thread except from inside a gateway callback.
#pragma once

#include "api/ctp/ctp_fields.h"
#include "common/export.h"
#include "strategy/st_kdata.h"

extern "C" {

CV_EXPORT void CV_STDCALL STAPI_Init();
// Does nothing.
CV_EXPORT void CV_STDCALL STAPI_UnInit();

// A limit order (good for the day) tagged "F"; the local order id, or -1.
CV_EXPORT int CV_STDCALL STAPI_SendOrder(const char* instrument, double price, int volume,
                                         char direction, char offset, char hedge);
// The same with a tag (BusinessUnit, at most 20 bytes).
CV_EXPORT int CV_STDCALL STAPI_SendOrderEx(const char* instrument, double price, int volume,
                                           char direction, char offset, char hedge,
                                           const char* tag);
// Cancels an order as STAPI_GetOrder returned it: 0 sent, -1 incomplete order.
CV_EXPORT int CV_STDCALL STAPI_CancelOrder(CThostFtdcOrderField* order);
// direction 1: bank to futures, else futures to bank. -1 without a bank register cached
// (a 600045 answer), else the gateway's result.
CV_EXPORT int CV_STDCALL STAPI_CashInOut(const char* account_password, const char* bank_password,
                                         double amount, int direction);
// Writes the text to the library's log and sends it as 800001; the gateway's result.
CV_EXPORT int CV_STDCALL STAPI_WriteLog(const char* text);

// local_id -1: copies at most capacity orders and returns how many are cached; else 1
// (found) or 0.
CV_EXPORT int CV_STDCALL STAPI_GetOrder(CThostFtdcOrderField* out, int local_id, int capacity);
// Empty or null instrument: copies at most capacity positions and returns how many are
// cached; else 1 (found) or 0.
CV_EXPORT int CV_STDCALL STAPI_GetPosition(CThostFtdcInvestorPositionField* out,
                                           const char* instrument, char direction, char hedge,
                                           int capacity);
// Details of the instrument (all when empty) and direction (all when 0): copies at most
// capacity and returns how many match.
CV_EXPORT int CV_STDCALL STAPI_GetPositionDetail(CThostFtdcInvestorPositionDetailField* out,
                                                 const char* instrument, char direction,
                                                 int capacity);
// 0, or -1 when no account is cached.
CV_EXPORT int CV_STDCALL STAPI_GetAccount(CThostFtdcTradingAccountField* out);
CV_EXPORT int CV_STDCALL STAPI_GetInstrument(CThostFtdcInstrumentField* out,
                                             const char* instrument);
// The pushed quote, or the broker's answer to a query (waits at most 30 s); 0 or -1.
CV_EXPORT int CV_STDCALL STAPI_GetMarketData(CThostFtdcDepthMarketDataField* out,
                                             const char* instrument);
// The newest count bars of the series, oldest first; count, or 0 when it holds fewer.
CV_EXPORT int CV_STDCALL STAPI_GetKData(const char* instrument, int ktype, st_kdata* out,
                                        int count);

}  // extern "C"

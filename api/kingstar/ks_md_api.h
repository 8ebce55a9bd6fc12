// KingstarAPI's market-data API (KSMarketDataAPI), in the namespace KingstarAPI: the
// CTP-style market-data API (api/ctp/ctp_md_api.h) over the vendor's records.
#pragma once

#include "api/ctp/ctp_constants.h"
#include "api/kingstar/ks_fields.h"
#include "common/export.h"

namespace KingstarAPI {

// Record of a callback this system never uses; only passed by pointer.
struct CThostFtdcForQuoteRspField;

// The receiver of the market-data API's callbacks, in slot order. Every slot has an
// empty default.
class CThostFtdcMdSpi {
 public:
  /* 0 */ virtual void OnFrontConnected() {}
  /* 1 */ virtual void OnFrontDisconnected(int reason) {}
  /* 2 */ virtual void OnHeartBeatWarning(int time_lapse) {}
  /* 3 */ virtual void OnRspUserLogin(CThostFtdcRspUserLoginField* rsp_user_login,
                                      CThostFtdcRspInfoField* rsp_info, int request_id,
                                      bool is_last) {}
  /* 4 */ virtual void OnRspUserLogout(CThostFtdcUserLogoutField* user_logout,
                                       CThostFtdcRspInfoField* rsp_info, int request_id,
                                       bool is_last) {}
  /* 5 */ virtual void OnRspError(CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) {}
  // One answer per instrument of a SubscribeMarketData call; request id 0.
  /* 6 */ virtual void OnRspSubMarketData(CThostFtdcSpecificInstrumentField* instrument,
                                          CThostFtdcRspInfoField* rsp_info, int request_id,
                                          bool is_last) {}
  /* 7 */ virtual void OnRspUnSubMarketData(CThostFtdcSpecificInstrumentField* instrument,
                                            CThostFtdcRspInfoField* rsp_info, int request_id,
                                            bool is_last) {}
  /* 8 */ virtual void OnRspSubForQuoteRsp(CThostFtdcSpecificInstrumentField* instrument,
                                           CThostFtdcRspInfoField* rsp_info, int request_id,
                                           bool is_last) {}
  /* 9 */ virtual void OnRspUnSubForQuoteRsp(CThostFtdcSpecificInstrumentField* instrument,
                                             CThostFtdcRspInfoField* rsp_info, int request_id,
                                             bool is_last) {}
  /* 10 */ virtual void OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* depth) {}
  /* 11 */ virtual void OnRtnForQuoteRsp(CThostFtdcForQuoteRspField* for_quote_rsp) {}

  virtual ~CThostFtdcMdSpi() = default;
};

class CThostFtdcMdApi;

class CV_EXPORT CThostFtdcMdApi {
 public:
  // The factory (also exported as the C function KS_CreateFtdcMdApi). flow_path names
  // the folder for the object's files ("" or null: the working folder). The simulated
  // front speaks TCP only, so the two transport switches are accepted and ignored.
  static CThostFtdcMdApi* CreateFtdcMdApi(const char* flow_path = "", bool is_using_udp = false,
                                          bool is_multicast = false);
  static const char* GetApiVersion();

  // Stops the object's thread and frees the object (see CThostFtdcTraderApi::Release).
  virtual void Release() = 0;
  // Starts the object's thread: connect, OnFrontConnected, reconnect after a loss.
  virtual void Init() = 0;
  // Waits until the object's thread ends; returns 0.
  virtual int Join() = 0;
  // The trading day of the last good login ("YYYYMMDD"), empty before one.
  virtual const char* GetTradingDay() = 0;
  // Adds the fronts of a comma-separated list of "tcp://host:port" (or "host:port")
  // addresses, as the Kingstar adapter registers its whole list at once. Before Init.
  virtual void RegisterFront(char* front_address) = 0;
  virtual void RegisterSpi(CThostFtdcMdSpi* spi) = 0;
  // Subscribes count instruments (ids[0] .. ids[count-1]); each gets one
  // OnRspSubMarketData. The subscription outlives a reconnection only when the client
  // subscribes again after its next login.
  virtual int SubscribeMarketData(char* ids[], int count) = 0;
  virtual int UnSubscribeMarketData(char* ids[], int count) = 0;
  virtual int ReqUserLogin(CThostFtdcReqUserLoginField* field, int request_id) = 0;
  virtual int ReqUserLogout(CThostFtdcUserLogoutField* field, int request_id) = 0;

 protected:
  virtual ~CThostFtdcMdApi() = default;
};

}  // namespace KingstarAPI

extern "C" {
// The factory under a C name, for clients that bind it with dlsym.
CV_EXPORT KingstarAPI::CThostFtdcMdApi* KS_CreateFtdcMdApi(const char* flow_path, bool is_using_udp,
                                                           bool is_multicast);
}

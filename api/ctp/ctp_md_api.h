// The CTP-style market-data API: the callback class a client derives from and the API
// object that logs in and subscribes quotes.
//
// Threads: every callback arrives on the API object's own thread, one at a time, and
// never inside a request call. Record pointers are valid only during the call (null
// where nothing was delivered).
//
// Requests return 0 when the frame went out and a negative code of ctp_constants.h when
// it did not (kReqNotConnected while no front connection stands).
#pragma once

#include "api/ctp/ctp_constants.h"
#include "api/ctp/ctp_fields.h"
#include "common/export.h"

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

extern "C" {
// The factory the market-data library exports under this C name. flow_path names the
// folder for the object's files ("" or null: the working folder). The simulated front
// speaks TCP only, so the two transport switches are accepted and ignored.
CV_EXPORT CThostFtdcMdApi* CreateFtdcMdApi(const char* flow_path, bool is_using_udp,
                                           bool is_multicast);
}

class CV_EXPORT CThostFtdcMdApi {
 public:
  // Same as the exported C factory.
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
  // Adds a front address "tcp://host:port". Call before Init.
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

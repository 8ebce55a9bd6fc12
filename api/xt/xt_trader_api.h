// The XT trader API (XtTraderApi.so): the API object a client creates per account, the
// callback class it derives from, and the records both carry, in the namespace xti.
//
// Threads: requests may be called from any thread, also from inside a callback, and
// return at once; callbacks arrive on the library's own thread, one at a time. Record
// pointers of a callback are valid during the call only. stop and release are not
// called from inside a callback.
#pragma once

#include "common/export.h"

namespace xti {

constexpr int kXtIdSize = 32;     // account, instrument, market, order ids, references
constexpr int kXtTimeSize = 16;   // "YYYYMMDD", "HH:MM:SS"
constexpr int kXtTextSize = 256;  // messages

// Price types of an order.
enum PriceType { kPriceLimit = 11, kPriceAny = 12 };

// Operation types: what an order does to the position.
enum OperationType {
  kOpenLong = 0,           // buy, open
  kOpenShort = 3,          // sell, open
  kCloseLong = 6,          // sell, close (today's or any)
  kCloseLongHistory = 7,   // sell, close yesterday's
  kCloseShort = 8,         // buy, close (today's or any)
  kCloseShortHistory = 9,  // buy, close yesterday's
};

// Hedge flags: the character codes '1' speculation, '2' arbitrage, '3' hedge.
enum HedgeFlag { kHedgeSpeculation = 49, kHedgeArbitrage = 50, kHedgeHedge = 51 };

// Login status of an account, as onRtnLoginStatus reports it.
enum LoginStatus {
  kLoginInvalid = -1,
  kLoginReady = 0,
  kLoginConnecting = 1,
  kLoginLoggingIn = 2,
  kLoginFailed = 3,
  kLoginInitialising = 4,
  kLoginRefreshing = 5,
  kLoginClosed = 6,
};

// The error of an answer or push: id 0 is success.
struct XtError {
  int id = 0;
  char msg[kXtTextSize] = {};

  bool isSuccess() const { return id == 0; }
  int errorID() const { return id; }
  const char* errorMsg() const { return msg; }
};

// An order as the client sends it.
struct COrdinaryOrder {
  char account_id[kXtIdSize] = {};
  char market[kXtIdSize] = {};  // the exchange id
  char instrument[kXtIdSize] = {};
  int price_type = kPriceLimit;
  double price = 0;
  int volume = 0;
  int operation_type = kOpenLong;
  int hedge_flag = kHedgeSpeculation;
};

// An order as answers and pushes report it. Characters are CTP's codes: price type '1' any
// price, '2' limit; direction '0' buy, '1' sell; offset '0'-'6'; hedge '1'-'3'; status
// '2' queueing, '3' not queueing, '4' part traded not queueing, '5' all traded, '6'
// cancelled, '7' part traded queueing, '0'/'1'/'9'/':' unknown (still going to the
// exchange), '8' all traded elsewhere.
struct COrderDetail {
  char account_id[kXtIdSize] = {};
  char instrument[kXtIdSize] = {};
  char exchange[kXtIdSize] = {};
  char order_sys_id[kXtIdSize] = {};
  char order_ref[kXtIdSize] = {};
  char insert_date[kXtTimeSize] = {};
  char insert_time[kXtTimeSize] = {};
  int order_id = 0;  // the XT order id
  int front_id = 0, session_id = 0;
  double limit_price = 0;
  int volume_total_original = 0, volume_traded = 0, volume_total = 0;
  char price_type = '2', direction = '0', offset = '0', hedge_flag = '1', status = '0';
  char status_msg[kXtTextSize] = {};
};

// A deal (trade).
struct CDealDetail {
  char account_id[kXtIdSize] = {};
  char instrument[kXtIdSize] = {};
  char exchange[kXtIdSize] = {};
  char order_ref[kXtIdSize] = {};
  char trade_id[kXtIdSize] = {};
  char order_sys_id[kXtIdSize] = {};
  char trade_date[kXtTimeSize] = {};
  char trade_time[kXtTimeSize] = {};
  int order_id = 0;  // the XT order id of the deal's order
  double price = 0;
  int volume = 0;
  char direction = '0', offset = '0', hedge_flag = '1';
};

// An account's money.
struct CAccountDetail {
  char account_id[kXtIdSize] = {};
  double pre_mortgage = 0, pre_credit = 0, deposit = 0, withdraw = 0;
  double frozen_margin = 0, frozen_cash = 0, frozen_commission = 0;
  double pre_balance = 0, curr_margin = 0, commission = 0, close_profit = 0;
  double position_profit = 0, balance = 0, available = 0, credit = 0, mortgage = 0;
};

// One position: one instrument, direction ('0' long, '1' short) and date.
struct CPositionStatics {
  char account_id[kXtIdSize] = {};
  char instrument[kXtIdSize] = {};
  char exchange[kXtIdSize] = {};
  char direction = '0';
  bool is_today = false;
  char hedge_flag = '1';
  int volume = 0;
  double position_cost = 0, open_cost = 0, use_margin = 0, frozen_margin = 0;
  double frozen_commission = 0, cash_in = 0, commission = 0, position_profit = 0;
  double settlement_price = 0;
};

// A refused order, pushed to the account's sessions.
struct COrderError {
  char account_id[kXtIdSize] = {};
  char order_ref[kXtIdSize] = {};
  int request_id = 0;
  int error_id = 0;
  char error_msg[kXtTextSize] = {};
};

// A refused cancel, pushed to the account's sessions.
struct CCancelError {
  char account_id[kXtIdSize] = {};
  char order_ref[kXtIdSize] = {};
  int request_id = 0;
  int front_id = 0, session_id = 0;
  int error_id = 0;
  char error_msg[kXtTextSize] = {};
};

// The receiver of the API's callbacks, in slot order. Every slot has an empty default.
class XtTraderApiCallback {
 public:
  virtual ~XtTraderApiCallback() = default;
  /* 0 */ virtual void onConnected(bool success, const char* error_msg) {}
  /* 1 */ virtual void onUserLogin(const char* user, const char* password, int request_id,
                                   const XtError& error) {}
  /* 2 */ virtual void onUserLogout(const char* user, const char* password, int request_id,
                                    const XtError& error) {}
  /* 3 */ virtual void onReqAccountDetail(const char* account_id, int request_id,
                                          const CAccountDetail* data, bool is_last,
                                          const XtError& error) {}
  /* 4 */ virtual void onReqOrderDetail(const char* account_id, int request_id,
                                        const COrderDetail* data, bool is_last,
                                        const XtError& error) {}
  /* 5 */ virtual void onReqDealDetail(const char* account_id, int request_id,
                                       const CDealDetail* data, bool is_last,
                                       const XtError& error) {}
  /* 6 */ virtual void onReqPositionDetail(const char* account_id, int request_id,
                                           const CPositionStatics* data, bool is_last,
                                           const XtError& error) {}
  /* 7 */ virtual void onReqPositionStatics(const char* account_id, int request_id,
                                            const CPositionStatics* data, bool is_last,
                                            const XtError& error) {}
  /* 8 */ virtual void onReserved8() {}
  /* 9 */ virtual void onRtnOrderDetail(const COrderDetail* data) {}
  /* 10 */ virtual void onRtnDealDetail(const CDealDetail* data) {}
  /* 11 */ virtual void onRtnOrderError(const COrderError* data) {}
  /* 12 */ virtual void onRtnCancelError(const CCancelError* data) {}
  /* 13 */ virtual void onRtnLoginStatus(const char* account_id, int status, const char* msg) {}
  /* 14 */ virtual void onReserved14() {}
  /* 15 */ virtual void onReserved15() {}
  /* 16 */ virtual void onRtnAccountDetail(const char* account_id, const CAccountDetail* data) {}
  /* 17 */ virtual void onReserved17() {}
  /* 18 */ virtual void onOrder(int request_id, int order_id, const XtError& error) {}
  /* 19 */ virtual void onCancel(int request_id, const XtError& error) {}
  /* 20 */ virtual void onReserved20() {}
};

// One API object per account: created with the front's address, given its callback,
// initialised (connects on its own thread), then logged in.
class CV_EXPORT XtTraderApi {
 public:
  // address: "tcp://host:port" or "host:port".
  static XtTraderApi* createXtTraderApi(const char* address);

  virtual void setCallback(XtTraderApiCallback* callback) = 0;
  // Starts connecting; onConnected follows. false when it cannot start.
  virtual bool init() = 0;
  // Disconnects; no callback runs after it returns.
  virtual void stop() = 0;
  // Stops and frees the object.
  virtual void release() = 0;

  virtual void reqUserLogin(const char* user, const char* password, int request_id) = 0;
  virtual void reqUserLogout(const char* user, const char* password, int request_id) = 0;
  // Sends an order; onOrder answers with its XT order id (negative when refused).
  virtual void order(const COrdinaryOrder* order, int request_id) = 0;
  // Cancels the order with that XT order id; onCancel answers.
  virtual void cancel(int order_id, int request_id) = 0;
  virtual void reqAccountDetail(const char* account_id, int request_id) = 0;
  virtual void reqOrderDetail(const char* account_id, int request_id) = 0;
  virtual void reqDealDetail(const char* account_id, int request_id) = 0;
  virtual void reqPositionStatics(const char* account_id, int request_id) = 0;

 protected:
  virtual ~XtTraderApi() = default;
};

}  // namespace xti

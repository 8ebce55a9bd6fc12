// The Esunny foreign trade API (ForeignTradeApi.so): the API object a client creates per
// session, the callback class it derives from, and the creation function (ordinal 2 of
// the original library, a named C function here; docs/vendor-apis.md).
//
// Virtual slots are numbered in declaration order; the numbers in the comments are the
// slots the adapter calls. Slots without a role of ours are reserved: requests answer
// kEsNotSupported, callbacks are never called.
//
// Threads: requests may be called from any thread and return at once (the result only
// says whether the request was taken); answers, pushes and connection events arrive on
// the API object's threads (its callback thread, or its connection's thread for pushes
// while nothing else is under way), one at a time, in the order the back end sent them.
// Record pointers of a callback are valid during the call only.
#pragma once

#include "api/esunny/es_foreign_records.h"
#include "common/export.h"

namespace ESForeign {

// Results of the requests.
constexpr int kEsOk = 0;
constexpr int kEsNotConnected = -1;  // no front address set, or the connection is down
constexpr int kEsNotLoggedIn = -2;   // a request that needs a login came before it
constexpr int kEsBadArgument = -3;   // a null record or an unusable field
constexpr int kEsNotSupported = -4;  // a reserved slot
// Error codes of callbacks (beside the back end's own refusal numbers).
constexpr int kEsErrTimeout = 90001;  // the back end did not answer in time
constexpr int kEsErrLost = 90002;     // the connection was lost while waiting

class IEsunnyTradeSpi {
 public:
  virtual ~IEsunnyTradeSpi() {}                 // slot 0
  virtual void OnConnect() {}                   // slot 1: the front connection is up
  virtual void OnDisconnect(int /*reason*/) {}  // slot 2: lost; the API reconnects by itself
  // slot 3: the login's answer (0: logged in).
  virtual void OnRspLogin(int /*err_code*/, int /*request_id*/) {}
  // slot 4: after a good login, once the day's orders and fills went out (OnRtnOrderInfo,
  // OnRtnMatchInfo).
  virtual void OnInitFinished(int /*err_code*/) {}
  virtual void OnRspLogout(int /*err_code*/, int /*request_id*/) {}  // slot 5
  virtual void OnReserved06() {}
  virtual void OnReserved07() {}
  // slot 8: one record per currency; null with last set when there is none.
  virtual void OnRspQryMoney(const TEsMoneyQryRspField* /*rsp*/, bool /*is_last*/,
                             int /*request_id*/) {}
  virtual void OnReserved09() {}
  virtual void OnReserved10() {}
  virtual void OnReserved11() {}
  virtual void OnReserved12() {}
  virtual void OnReserved13() {}
  virtual void OnReserved14() {}
  virtual void OnReserved15() {}
  // slot 16: the order number, or the refusal's error code with the order as sent.
  virtual void OnRspOrderInsert(const TEsOrderInsertRspField* /*rsp*/, int /*err_code*/,
                                int /*request_id*/) {}
  virtual void OnReserved17() {}
  // slot 18: 0 once the order is cancelled, else the refusal's error code.
  virtual void OnRspOrderAction(const TEsOrderActionRspField* /*rsp*/, int /*err_code*/,
                                int /*request_id*/) {}
  // slot 19: one record per order; null with last set when there is none.
  virtual void OnRspQryOrder(const TEsOrderDataNoticeField* /*rsp*/, bool /*is_last*/,
                             int /*err_code*/, int /*request_id*/) {}
  virtual void OnReserved20() {}
  // slot 21: every change of an order of the account (any session's).
  virtual void OnRtnOrderState(const TEsOrderStateNoticeField* /*rtn*/) {}
  // slot 22: the day's orders, at login.
  virtual void OnRtnOrderInfo(const TEsOrderDataNoticeField* /*rtn*/) {}
  // slot 23: one record per fill; null with last set when there is none.
  virtual void OnRspQryMatch(const TEsMatchInfoNoticeField* /*rsp*/, bool /*is_last*/,
                             int /*request_id*/) {}
  virtual void OnRtnMatchState(const TEsMatchInfoNoticeField* /*rtn*/) {}  // slot 24: a new fill
  // slot 25: the day's fills, at login. A fill made while a login replays the day may come
  // both here and in slot 24.
  virtual void OnRtnMatchInfo(const TEsMatchInfoNoticeField* /*rtn*/) {}
  virtual void OnReserved26() {}
  // slot 27: one record per net position; null with last set when there is none.
  virtual void OnRspQryHold(const TEsHoldQryRspField* /*rsp*/, bool /*is_last*/,
                            int /*request_id*/) {}
  virtual void OnReserved28() {}
  virtual void OnReserved29() {}
  virtual void OnReserved30() {}
  // slot 31: one record per commodity (futures only).
  virtual void OnRspQryCommodity(const TEsCommodityQryRspField* /*rsp*/, bool /*is_last*/,
                                 int /*request_id*/) {}
  // slot 32: one record per contract.
  virtual void OnRspQryContract(const TEsContractQryRspField* /*rsp*/, bool /*is_last*/,
                                int /*request_id*/) {}
  virtual void OnReserved33() {}
  virtual void OnReserved34() {}
  virtual void OnReserved35() {}
  virtual void OnReserved36() {}
  virtual void OnReserved37() {}
  virtual void OnReserved38() {}
  virtual void OnReserved39() {}
  virtual void OnReserved40() {}
  virtual void OnReserved41() {}
  virtual void OnReserved42() {}
  virtual void OnReserved43() {}
  virtual void OnReserved44() {}
  virtual void OnReserved45() {}
  virtual void OnReserved46() {}
};

// Requests with a request id take a pointer to it: the caller's id when it points at a
// positive number (answers then carry it), else the API picks one and writes it back.
class IEsunnyTradeApi {
 public:
  // slot 0: ends the session and frees the object. Callbacks may still run until it
  // returns, none after. From a callback of this object, the object is freed once the
  // callback returns.
  virtual void Release() = 0;
  virtual int RegisterSpi(IEsunnyTradeSpi* spi) = 0;  // slot 1: before SetAddress
  virtual int Reserved02() = 0;
  virtual int Reserved03() = 0;
  // slot 4: connects to the front (once per object; later calls are refused with
  // kEsBadArgument). OnConnect follows; a lost connection is retried by itself.
  virtual int SetAddress(const TEsAddressField* address) = 0;
  virtual int Reserved05() = 0;
  virtual int Reserved06() = 0;
  // slot 7: logs in with the user and password; the certificate and application id of
  // the creation are checked by the back end. OnRspLogin, then OnInitFinished.
  virtual int Login(const TEsLoginReqField* login, int* request_id) = 0;
  virtual int Logout(int* request_id) = 0;  // slot 8: OnRspLogout
  virtual int Reserved09() = 0;
  virtual int Reserved10() = 0;
  virtual int Reserved11() = 0;
  virtual int QryMoney(const TEsMoneyQryReqField* req, int* request_id) = 0;  // slot 12
  virtual int QryOrder(const TEsOrderQryReqField* req, int* request_id) = 0;  // slot 13
  virtual int QryMatch(const TEsMatchQryReqField* req, int* request_id) = 0;  // slot 14
  virtual int QryHold(const TEsHoldQryReqField* req, int* request_id) = 0;    // slot 15
  virtual int Reserved16() = 0;
  virtual int QryCommodity(const TEsCommodityQryReqField* req, int* request_id) = 0;  // slot 17
  virtual int QryContract(const TEsContractQryReqField* req, int* request_id) = 0;    // slot 18
  // slot 19: OnRspOrderInsert, then the order's states (OnRtnOrderState).
  virtual int OrderInsert(const TEsOrderInsertReqField* order, int* request_id) = 0;
  virtual int Reserved20() = 0;
  // slot 21: OnRspOrderAction; the cancelled state comes as OnRtnOrderState.
  virtual int OrderAction(const TEsOrderActionReqField* action, int* request_id) = 0;

 protected:
  ~IEsunnyTradeApi() = default;  // Release frees the object
};

}  // namespace ESForeign

extern "C" {
// Ordinal 2 of the original library: a new API object, or null with *error_code set.
// certificate and app_id are checked at login as the account's authentication code and
// application id; log_folder is where the API may write its log (may be empty).
CV_EXPORT ESForeign::IEsunnyTradeApi* CV_STDCALL ESForeign_CreateTradeApi(const char* certificate,
                                                                          int* error_code,
                                                                          const char* log_folder,
                                                                          const char* app_id);
}

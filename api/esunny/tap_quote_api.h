// The TAP quote API (TapQuoteAPI.so): a market-data session that takes any login, says
// when it is ready, subscribes contracts by exchange, commodity and contract with an
// answer per request, and pushes whole quotes.
//
// Exchanges are the quote side's names (HKFE for the HKEX contracts).
//
// Virtual slots are numbered in declaration order. Threads: API calls from any thread,
// returning at once; callbacks arrive on the API's own thread, one at a time; records are
// valid during the call only.
#pragma once

#include <cstdint>

#include "common/export.h"

#pragma pack(push, 1)
// The application's information given at creation.
struct TapAPIApplicationInfo {
  char AuthCode[513];             // 0
  char KeyOperationLogPath[301];  // 513: "" for none
};
static_assert(sizeof(TapAPIApplicationInfo) == 814);

struct TapAPIQuoteLoginAuth {
  char UserNo[21];             // 0
  char ISModifyPassword;       // 21: 'N'
  char Password[21];           // 22
  char NewPassword[21];        // 43
  char QuoteTempPassword[21];  // 64
  char ISDDA;                  // 85: 'N'
  char DDASerialNo[31];        // 86
};
static_assert(sizeof(TapAPIQuoteLoginAuth) == 117);

struct TapAPIQuotLoginRspInfo {
  char UserNo[21];       // 0
  char UserName[21];     // 21
  char LoginTime[20];    // 42: "YYYY-MM-DD HH:MM:SS"
  char TradingDate[11];  // 62: "YYYY-MM-DD"
  char Reserved[3];      // 73
};
static_assert(sizeof(TapAPIQuotLoginRspInfo) == 76);

struct TapAPIContract {
  char ExchangeNo[11];    // 0
  char CommodityType;     // 11: 'F'
  char CommodityNo[11];   // 12
  char ContractNo1[11];   // 23
  char StrikePrice1[11];  // 34
  char CallOrPutFlag1;    // 45: 'N'
  char ContractNo2[11];   // 46
  char StrikePrice2[11];  // 57
  char CallOrPutFlag2;    // 68: 'N'
};
static_assert(sizeof(TapAPIContract) == 69);

// A whole quote: prices are doubles, quantities 64-bit.
struct TapAPIQuoteWhole {
  TapAPIContract Contract;   // 0
  char CurrencyNo[11];       // 69
  char TradingState;         // 80
  char DateTimeStamp[24];    // 81: "YYYY-MM-DD HH:MM:SS.mmm"
  double QPreClosingPrice;   // 105
  double QPreSettlePrice;    // 113
  uint64_t QPrePositionQty;  // 121
  double QOpeningPrice;      // 129
  double QLastPrice;         // 137
  double QHighPrice;         // 145
  double QLimitDownPrice;    // 153: lower price limit
  double QLowPrice;          // 161
  double QLimitUpPrice;      // 169
  uint64_t QTotalQty;        // 177
  double QTotalTurnover;     // 185
  uint64_t QPositionQty;     // 193
  double QAveragePrice;      // 201
  double QClosingPrice;      // 209
  double QSettlePrice;       // 217
  uint64_t QLastQty;         // 225
  char Reserved1[16];        // 233
  double QBidPrice[20];      // 249: best first
  uint64_t QBidQty[20];      // 409
  double QAskPrice[20];      // 569
  uint64_t QAskQty[20];      // 729
  char Reserved2[8];         // 889
};
static_assert(sizeof(TapAPIQuoteWhole) == 897);
#pragma pack(pop)

// Results of the API calls and error codes of the callbacks.
constexpr int kTapOk = 0;
constexpr int kTapNotConnected = -1;  // no host address, or the session is down
constexpr int kTapNotReady = -2;      // before OnAPIReady
constexpr int kTapBadArgument = -3;
constexpr int kTapNotSupported = -4;
constexpr int kTapErrConnect = 90001;  // OnRspLogin: the host could not be reached
constexpr int kTapErrTimeout = 90002;  // no answer in time
constexpr int kTapErrLost = 90003;     // the session ended while waiting

class ITapQuoteAPINotify {
 public:
  // slot 0: the login's answer (0: logged in; OnAPIReady follows).
  virtual void OnRspLogin(int /*err*/, const TapAPIQuotLoginRspInfo* /*info*/) {}
  virtual void OnAPIReady() {}                  // slot 1
  virtual void OnDisconnect(int /*reason*/) {}  // slot 2: no reconnection follows
  virtual void OnReserved3() {}
  virtual void OnReserved4() {}
  // slot 5: the answer to SubscribeQuote; the quote holds the contract, the current quote
  // follows as OnRtnQuote.
  virtual void OnRspSubscribeQuote(unsigned int /*session_id*/, int /*err*/, char /*is_last*/,
                                   const TapAPIQuoteWhole* /*info*/) {}
  // slot 6: the answer to UnSubscribeQuote.
  virtual void OnRspUnSubscribeQuote(unsigned int /*session_id*/, int /*err*/, char /*is_last*/,
                                     const TapAPIContract* /*info*/) {}
  virtual void OnRtnQuote(const TapAPIQuoteWhole* /*info*/) {}  // slot 7

 protected:
  ~ITapQuoteAPINotify() = default;
};

class ITapQuoteAPI {
 public:
  virtual int SetAPINotify(ITapQuoteAPINotify* notify) = 0;             // slot 0
  virtual int SetHostAddress(const char* ip, unsigned short port) = 0;  // slot 1
  // slot 2: connects to the host address and logs in (any user); OnRspLogin answers.
  virtual int Login(const TapAPIQuoteLoginAuth* login) = 0;
  virtual int Disconnect() = 0;  // slot 3: OnDisconnect follows
  virtual int Reserved4() = 0;
  virtual int Reserved5() = 0;
  // slot 6: *session_id receives the request's number, which the answer carries.
  virtual int SubscribeQuote(unsigned int* session_id, const TapAPIContract* contract) = 0;
  virtual int UnSubscribeQuote(unsigned int* session_id, const TapAPIContract* contract) = 0;

 protected:
  ~ITapQuoteAPI() = default;  // FreeTapQuoteAPI frees it
};

extern "C" {
// A new API object, or null with *result set.
CV_EXPORT ITapQuoteAPI* CV_STDCALL CreateTapQuoteAPI(const TapAPIApplicationInfo* info,
                                                     int* result);
// Ends the object's session and frees it; no callback runs after it returns. Not from a
// callback of that object.
CV_EXPORT void CV_STDCALL FreeTapQuoteAPI(ITapQuoteAPI* api);
}

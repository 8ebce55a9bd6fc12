// The EsunnyQuot quote client (EsunnyQuot.so): a market-data session that takes any login,
// subscribes instruments by exchange and code, and pushes quote records.
//
// An instrument's code text is "EXCH COMM CONTRACT" (HKFE HSI 2701), the exchange being
// the quote side's name of it; a quote carries the same text, so it matches the trade
// side's instrument text (whose exchange may be named differently, e.g. HKEX traded,
// HKFE quoted).
//
// Virtual slots are numbered in declaration order. Threads: client calls from any thread;
// Connect blocks until connected (bounded), the others return at once. Callbacks arrive
// on the client's own thread, one at a time; records are valid during the call only.
#pragma once

#include <cstdint>

#include "common/export.h"

#pragma pack(push, 1)
// A quote. Prices are floats; volumes are floats holding whole numbers.
struct TEsQuotRecord {
  char Market[11];     // 0: the exchange
  char Reserved1[29];  // 11
  char Code[41];       // 40: "EXCH COMM CONTRACT"
  char Reserved2[25];  // 81
  float YClose;        // 106: previous close
  float YSettle;       // 110: previous settlement
  float Open;          // 114
  float High;          // 118
  float LimitDown;     // 122: lower price limit
  float New;           // 126: last price
  float Low;           // 130
  float LimitUp;       // 134
  float Volume;        // 138
  float Amount;        // 142: turnover
  float Position;      // 146: open interest
  float Settle;        // 150
  float Ask[10];       // 154: ask prices, best first
  float AskVol[10];    // 194
  float Bid[10];       // 234
  float BidVol[10];    // 274
  char QuoteTime[13];  // 314: "HH:MM:SS.mmm"
  char Reserved3[1];   // 327
};
static_assert(sizeof(TEsQuotRecord) == 328);
#pragma pack(pop)

// Results of the client calls.
constexpr int kEsQuotOk = 0;
constexpr int kEsQuotNotConnected = -1;
constexpr int kEsQuotNotLoggedIn = -2;
constexpr int kEsQuotBadArgument = -3;
constexpr int kEsQuotNotSupported = -4;

class IEsunnyQuotNotify {
 public:
  // slot 0: the login's answer (0: logged in; text says why not).
  virtual int OnRspLogin(int /*err*/, const char* /*text*/) { return 0; }
  // slot 1: the session ended; the client does not reconnect.
  virtual int OnChannelLost(int /*reason*/) { return 0; }
  virtual int OnStkQuot(const TEsQuotRecord* /*quote*/) { return 0; }  // slot 2
  // slot 3: the answer to RequestQuot (0: done).
  virtual int OnRspRequestQuot(const char* /*market*/, const char* /*code*/, int /*need*/,
                               int /*err*/) {
    return 0;
  }
  virtual int OnReserved4() { return 0; }
  virtual int OnReserved5() { return 0; }

 protected:
  ~IEsunnyQuotNotify() = default;
};

class IEsunnyQuotClient {
 public:
  // slot 0: opens the session; blocks until connected. 0, or kEsQuotNotConnected.
  virtual int Connect(const char* ip, int port) = 0;
  virtual int Disconnect() = 0;  // slot 1: ends the session (OnChannelLost follows)
  // slot 2: logs in (any user); OnRspLogin answers.
  virtual int Login(const char* user, const char* password) = 0;
  // slot 3: need 1 subscribes, 0 unsubscribes code ("EXCH COMM CONTRACT") of market.
  // OnRspRequestQuot answers; quotes follow as OnStkQuot, the current one at once.
  virtual int RequestQuot(const char* market, const char* code, int need) = 0;
  virtual int Reserved4() = 0;
  virtual int Reserved5() = 0;
  virtual int Reserved6() = 0;
  virtual int Reserved7() = 0;
  // slot 8: the client key (kept; the simulated back end asks for none).
  virtual int SetApiKey(const char* key, int mode) = 0;

 protected:
  ~IEsunnyQuotClient() = default;  // DelEsunnyQuotClient frees it
};

extern "C" {
// A new client bound to notify, or null.
CV_EXPORT IEsunnyQuotClient* CV_STDCALL CreateEsunnyQuotClient(IEsunnyQuotNotify* notify);
// Ends the client's session and frees it; no callback runs after it returns. Not from a
// callback of that client.
CV_EXPORT void CV_STDCALL DelEsunnyQuotClient(IEsunnyQuotClient* client);
}

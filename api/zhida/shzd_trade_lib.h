// The ZhiDa trade library (ShZdTradeLib.so): tag/value messages (CShZdMessage), the
// library object that sends them (IShZdTradeLib, made by GetShZdTradeLib) and the output
// object a client registers to receive them (IShZdTradeOutLib).
//
// Threads: the library calls the output object on a thread of its own, one call at a
// time; a message passed to a callback is valid during the call only. The connect slots
// block until the session is open or refused. Release is not called from inside a
// callback.
#pragma once

#include "common/export.h"

// A message: its type ("A", "O1", ...) and text values under integer tags. Every value is
// text; a tag never set reads "".
class CV_EXPORT CShZdMessage {
 public:
  CShZdMessage();
  ~CShZdMessage();
  CShZdMessage(const CShZdMessage& other);
  CShZdMessage& operator=(const CShZdMessage& other);

  void SetMsgType(const char* type);
  const char* GetMesgType() const;
  // Sets (or replaces) a tag's value; a null value is "".
  void SetTag(int tag, const char* value);
  // The tag's value; "" when absent. Valid until the tag is set again or the message ends.
  const char* GetString(int tag) const;

 private:
  struct Impl;
  Impl* impl_;
};

// What the library calls, in slot order.
class IShZdTradeOutLib {
 public:
  /* 0 */ virtual int OnReceiveTradeInfo(const CShZdMessage* message) = 0;
  /* 1 */ virtual int OnReceiveMarketInfo(const CShZdMessage* message) = 0;
  /* 2 */ virtual int OnReceiveErrorInfo(int code, const char* text) = 0;
  /* 3 */ virtual void SetOption(int value) = 0;

 protected:
  virtual ~IShZdTradeOutLib() = default;
};

// The library object, in slot order.
class IShZdTradeLib {
 public:
  /* 0 */ virtual void Release() = 0;
  /* 1 */ virtual int Init() = 0;
  // Opens the trader session: 0 once it is open, the library's error code otherwise.
  /* 2 */ virtual int ConnectTrade(const char* host, int port) = 0;
  // Opens the quote session: 0 once it is open, the library's error code otherwise.
  /* 3 */ virtual int ConnectMarket(const char* host, int port) = 0;
  /* 4 */ virtual int SendTradeMessage(const CShZdMessage* message) = 0;
  /* 5 */ virtual int SendMarketMessage(const CShZdMessage* message) = 0;
  /* 6 */ virtual void RegisterOutLib(IShZdTradeOutLib* out) = 0;

 protected:
  virtual ~IShZdTradeLib() = default;
};

// The library's own codes: connect results, OnReceiveErrorInfo and tag 404 of the
// refusals it makes itself (the broker's refusals keep the broker's numbers).
constexpr int kShZdErrConnect = 90001;           // the session did not open
constexpr int kShZdErrNoSession = 90002;         // no open session, or not logged in
constexpr int kShZdErrTimeout = 90003;           // the broker did not answer in time
constexpr int kShZdErrSessionLost = 90004;       // the open trader session ended
constexpr int kShZdErrUnknownOrder = 90005;      // a cancel of an order number the account lacks
constexpr int kShZdErrQuoteSessionLost = 90006;  // the open quote session ended

// A new library object; free it with Release.
extern "C" CV_EXPORT IShZdTradeLib* GetShZdTradeLib();

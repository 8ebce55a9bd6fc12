// The records of the Esunny foreign trade API (ForeignTradeApi.so), namespace ESForeign.
//
// Byte-packed: the back end puts numbers at odd offsets (a double at 131, an int at 27),
// which natural alignment cannot give. Every field the adapter reads or writes sits at its
// fixed offset (checked by the layout test); bytes named Reserved are ours and zero. Sizes
// are checked below. Move records with load_record / store_record (es_record_io.h) and
// read numbers by value; never take the address of a packed number.
//
// Texts are zero-terminated single-byte (GBK) texts. A date-time text is
// "YYYY-MM-DD HH:MM:SS". Instruments are named by commodity and contract (HSI, 2701); the
// trade side's exchange is the exchange's own code (HKEX).
#pragma once

#include <cstdint>

namespace ESForeign {

// Order types (TEsOrderInsertReqField::OrderType).
constexpr char kOrderTypeLimit = '1';
constexpr char kOrderTypeMarket = '2';
// Sides.
constexpr char kSideBuy = 'B';
constexpr char kSideSell = 'S';
// Order states (TEsOrderStateNoticeField::OrderState and the others).
constexpr char kStateSent = '0';         // sent, not yet taken by the exchange
constexpr char kStateQueued = '3';       // queued, nothing traded
constexpr char kStatePartDone = '6';     // part traded, no longer queued
constexpr char kStateCancelled = '7';    // cancelled (part traded or not)
constexpr char kStatePartQueued = '8';   // part traded, the rest queued
constexpr char kStateFilled = '9';       // all traded
constexpr char kCommodityFutures = 'F';  // TEsCommodityQryRspField::CommodityType
constexpr char kYes = 'Y';
constexpr char kNo = 'N';

#pragma pack(push, 1)

// The front address (SetAddress).
struct TEsAddressField {
  char Ip[41];    // 0: host, up to 40 characters
  uint16_t Port;  // 41
};
static_assert(sizeof(TEsAddressField) == 43);

// The login request.
struct TEsLoginReqField {
  char IsForcePassword;  // 0: 'N'
  char LoginKind;        // 1: 'c' (a client terminal)
  char IsCaLogin;        // 2: 'N'
  char UserNo[21];       // 3
  char Password[31];     // 24
  char Reserved[37];     // 55
};
static_assert(sizeof(TEsLoginReqField) == 92);

// An order: sent with an insert, embedded in the insert answer, the state and the info
// records.
struct TEsOrderInsertReqField {
  char ClientNo[21];     // 0
  char CommodityNo[11];  // 21
  char ContractNo[11];   // 32
  char ExchangeNo[11];   // 43: filled in answers; ignored in a request
  char Reserved1[49];    // 54
  char OrderType;        // 103: kOrderTypeLimit or kOrderTypeMarket
  char OrderMode;        // 104: 'E'
  char OrderWay;         // 105: '3'
  char Reserved2[21];    // 106
  char IsRiskOrder;      // 127: 'N'
  char Direct;           // 128: kSideBuy or kSideSell
  char Offset;           // 129: 'N' (none: the back end nets positions)
  char Hedge;            // 130: 'T' (speculation)
  double OrderPrice;     // 131
  double TriggerPrice;   // 139: 0
  int32_t OrderVol;      // 147
  int32_t MinMatchVol;   // 151
  int32_t RequestId;     // 155: echoed in answers and returns
  char Reserved3[57];    // 159
};
static_assert(sizeof(TEsOrderInsertReqField) == 216);

// Cancel: the order number of the order.
struct TEsOrderActionReqField {
  int32_t OrderNo;
};
static_assert(sizeof(TEsOrderActionReqField) == 4);

// The answer to an order insert (OnRspOrderInsert).
struct TEsOrderInsertRspField {
  int32_t Reserved1;                  // 0
  int32_t OrderNo;                    // 4: 0 when refused
  char ClientNo[21];                  // 8
  char Reserved2[33];                 // 29
  char OrderDateTime[21];             // 62
  char OrderState;                    // 83
  TEsOrderInsertReqField OrderField;  // 84: the order as the back end took it
  int32_t OrderStreamId;              // 300: the return's number in the account's stream
};
static_assert(sizeof(TEsOrderInsertRspField) == 304);

// A change of an order (OnRtnOrderState).
struct TEsOrderStateNoticeField {
  char ClientNo[21];                  // 0
  char Reserved1[6];                  // 21
  int32_t OrderNo;                    // 27
  char Reserved2[97];                 // 31
  char OrderDateTime[21];             // 128: when the order was taken
  char OrderState;                    // 149
  char Reserved3[8];                  // 150
  int32_t MatchVol;                   // 158: volume traded so far
  char Reserved4[26];                 // 162
  TEsOrderInsertReqField OrderField;  // 188
  int32_t OrderStreamId;              // 404
};
static_assert(sizeof(TEsOrderStateNoticeField) == 408);

// An order as a whole (OnRtnOrderInfo at login, order query answers).
struct TEsOrderDataNoticeField {
  TEsOrderInsertReqField OrderField;  // 0
  int32_t OrderStreamId;              // 216
  char Reserved1[2];                  // 220
  int32_t OrderNo;                    // 222
  char Reserved2[118];                // 226
  char OrderDateTime[21];             // 344
  char Reserved3[32];                 // 365
  char OrderState;                    // 397
  char Reserved4[8];                  // 398
  int32_t MatchVol;                   // 406: volume traded so far
  char Reserved5[2];                  // 410
};
static_assert(sizeof(TEsOrderDataNoticeField) == 412);

// The answer to a cancel (OnRspOrderAction).
struct TEsOrderActionRspField {
  int32_t OrderNo;      // 0
  char Reserved1[517];  // 4
  char ClientNo[13];    // 521
  char Reserved2[2];    // 534
};
static_assert(sizeof(TEsOrderActionRspField) == 536);

// A fill (OnRtnMatchState, OnRtnMatchInfo, match query answers).
struct TEsMatchInfoNoticeField {
  char Reserved1[4];       // 0
  char ClientNo[21];       // 4
  char ExchangeNo[11];     // 25
  char CommodityNo[11];    // 36
  char ContractNo[11];     // 47
  char Direct;             // 58
  char Reserved2[103];     // 59
  double MatchPrice;       // 162
  int32_t MatchVol;        // 170
  char MatchDateTime[21];  // 174
  char Reserved3[22];      // 195
  int32_t OrderNo;         // 217
  int32_t MatchNo;         // 221
  char Reserved4[3];       // 225
};
static_assert(sizeof(TEsMatchInfoNoticeField) == 228);

// Query requests. An empty commodity or contract asks for all.
struct TEsMoneyQryReqField {
  char ClientNo[21];  // 0
};
static_assert(sizeof(TEsMoneyQryReqField) == 21);

struct TEsHoldQryReqField {
  char ClientNo[21];  // 0
  char Reserved[93];  // 21
};
static_assert(sizeof(TEsHoldQryReqField) == 114);

struct TEsOrderQryReqField {
  char Reserved1[4];     // 0
  char ClientNo[21];     // 4
  char Reserved2[11];    // 25
  char CommodityNo[11];  // 36
  char ContractNo[11];   // 47
  char Reserved3[204];   // 58
};
static_assert(sizeof(TEsOrderQryReqField) == 262);

struct TEsMatchQryReqField {
  char Reserved1[4];     // 0
  char ClientNo[21];     // 4
  char Reserved2[188];   // 25
  char CommodityNo[11];  // 213
  char ContractNo[11];   // 224
  char Reserved3[56];    // 235
};
static_assert(sizeof(TEsMatchQryReqField) == 291);

struct TEsCommodityQryReqField {
  char CommodityNo[11];  // 0
};
static_assert(sizeof(TEsCommodityQryReqField) == 11);

struct TEsContractQryReqField {
  char CommodityNo[11];  // 0
  char Reserved[4];      // 11
};
static_assert(sizeof(TEsContractQryReqField) == 15);

// The money of one currency (money query answers).
struct TEsMoneyQryRspField {
  char ClientNo[21];     // 0
  char CurrencyNo[11];   // 21
  char Reserved1[24];    // 32
  double PreBalance;     // 56
  char Reserved2[16];    // 64
  double CashIn;         // 80
  double CashOut;        // 88
  double Fee;            // 96
  char Reserved3[8];     // 104
  double CoverProfit;    // 112
  char Reserved4[8];     // 120
  double FloatProfit;    // 128
  char Reserved5[24];    // 136
  double Deposit;        // 160: margin in use
  char Reserved6[16];    // 168
  double TAvailable;     // 184
  char Reserved7[32];    // 192
  double FrozenDeposit;  // 224
  double FrozenFee;      // 232
  char Reserved8[32];    // 240
  double TMoney;         // 272: the currency's equity; 0 when nothing is held in it
  char Reserved9[8];     // 280
  double TCanCashOut;    // 288
};
static_assert(sizeof(TEsMoneyQryRspField) == 296);

// One net position (hold query answers).
struct TEsHoldQryRspField {
  char Reserved1[4];      // 0
  char ClientNo[21];      // 4
  char CommodityNo[11];   // 25
  char ContractNo[11];    // 36
  char ExchangeNo[11];    // 47
  char Reserved2[49];     // 58
  char Direct;            // 107
  char Hedge;             // 108: 'T'
  double OpenPrice;       // 109: average open price
  int32_t HoldVol;        // 117
  double PreSettlePrice;  // 121
  double CurrPrice;       // 129
  double FloatProfit;     // 137: in money (multiplier applied)
  char Reserved3[84];     // 145
  double Deposit;         // 229: margin
  char Reserved4[3];      // 237
};
static_assert(sizeof(TEsHoldQryRspField) == 240);

// A commodity (product). The tick is UpperTick / LowerTick.
struct TEsCommodityQryRspField {
  char ExchangeNo[11];     // 0
  char CommodityType;      // 11: kCommodityFutures
  char CommodityNo[11];    // 12
  char Reserved1[11];      // 23
  char CommodityName[41];  // 34
  char Reserved2[2];       // 75
  double ProductDot;       // 77: the multiplier
  double UpperTick;        // 85
  int32_t LowerTick;       // 93
  char Reserved3[11];      // 97
};
static_assert(sizeof(TEsCommodityQryRspField) == 108);

// A contract.
struct TEsContractQryRspField {
  char CommodityNo[11];   // 0
  char ContractNo[11];    // 11
  char ExchangeNo[11];    // 22
  char Reserved1[49];     // 33
  char ContractName[22];  // 82
  char IsTrading;         // 104: kYes or kNo
  char ExpiryDate[11];    // 105: "YYYY-MM-DD"
};
static_assert(sizeof(TEsContractQryRspField) == 116);

#pragma pack(pop)

}  // namespace ESForeign

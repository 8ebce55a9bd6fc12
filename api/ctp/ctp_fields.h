// The field records of the CTP-style broker API: what requests carry and what answers
// and pushes deliver.
//
// Every record is a plain struct in natural alignment (no packing), so it can be copied
// with memcpy and its size is part of the interface: records travel inside st_cpack
// bodies and over the simulated broker's wire with these exact sizes, checked below.
// Text fields are fixed-width, NUL-terminated and GBK; write them with copy_field so
// they always stay terminated. Single-character fields take the codes of
// ctp_constants.h; a zero byte means "not set".
#pragma once

#include <cstddef>

// Kinds of text fields: fixed-width, NUL-terminated, GBK.
typedef char TThostFtdcDateType[9];
// Eight characters and the NUL, enough for HH:MM:SS. Zero-padded times of this width sort
// correctly as plain text within one calendar day.
typedef char TThostFtdcTimeType[9];
// These names are plain aliases of char arrays, so the compiler sees no difference between two
// kinds of equal width, such as this one and the product-info text, both 11 bytes. As a function
// parameter such a type decays to a char pointer, and sizeof then yields the pointer's size, not
// the field's width.
typedef char TThostFtdcBrokerIDType[11];
typedef char TThostFtdcInvestorIDType[13];
typedef char TThostFtdcUserIDType[16];
typedef char TThostFtdcPasswordType[41];
typedef char TThostFtdcProductInfoType[11];
// Holds up to 30 bytes. This width appears in most order, position and quote records, so changing
// it moves every later field there and trips their size checks.
typedef char TThostFtdcInstrumentIDType[31];
typedef char TThostFtdcExchangeIDType[9];
typedef char TThostFtdcExchangeInstIDType[31];
// A number kept as text, at most 12 characters. Compare references as numbers, or pad them to one
// width: as plain text "9" sorts after "10".
typedef char TThostFtdcOrderRefType[13];
// Up to 20 characters and the NUL. Leading blanks count in a text comparison, so a trimmed number
// and an untrimmed one do not match although they name the same order.
typedef char TThostFtdcOrderSysIDType[21];
typedef char TThostFtdcOrderLocalIDType[13];
typedef char TThostFtdcTradeIDType[21];
typedef char TThostFtdcParticipantIDType[11];
typedef char TThostFtdcClientIDType[11];
typedef char TThostFtdcTraderIDType[21];
typedef char TThostFtdcBusinessUnitType[21];
// 80 usable bytes. A Chinese character takes two bytes in GBK, so this is room for at most 40 of
// them, and a cut at an odd byte can split one.
typedef char TThostFtdcErrorMsgType[81];
typedef char TThostFtdcAccountIDType[13];
// Exactly a three-letter currency code and its NUL, for example CNY or USD; nothing longer fits.
typedef char TThostFtdcCurrencyIDType[4];
// One character per leg of a combination, up to four legs. A single-leg order uses element 0 and
// leaves a NUL behind it, so the field still reads as a one-character text.
typedef char TThostFtdcCombOffsetFlagType[5];
typedef char TThostFtdcCombHedgeFlagType[5];
typedef char TThostFtdcBankIDType[4];
typedef char TThostFtdcBankBrchIDType[5];
typedef char TThostFtdcBankAccountType[41];
// 500 bytes of text and the NUL. Longer content has to be spread over several records.
typedef char TThostFtdcContentType[501];
typedef char TThostFtdcProductIDType[31];
typedef char TThostFtdcInstrumentNameType[21];
// Six digits and the NUL, which is exactly the length of the transfer codes in ctp_constants.h,
// for example "202001".
typedef char TThostFtdcTradeCodeType[7];
typedef char TThostFtdcBankSerialType[13];
typedef char TThostFtdcBranchIDType[31];
typedef char TThostFtdcIdentifiedCardNoType[51];
typedef char TThostFtdcPersonNameType[51];
typedef char TThostFtdcAuthCodeType[17];
typedef char TThostFtdcAppIDType[33];
// The longest dotted IPv4 text has 15 characters and just fits with its NUL; a full-length IPv6
// text does not.
typedef char TThostFtdcIPAddressType[16];
typedef char TThostFtdcMacAddressType[21];
typedef char TThostFtdcSystemNameType[41];
typedef char TThostFtdcExchangeNameType[61];
typedef char TThostFtdcPartyNameType[81];
typedef char TThostFtdcStatusMsgType[81];
typedef char TThostFtdcTelephoneType[41];
typedef char TThostFtdcAddressType[101];
typedef char TThostFtdcBankNameType[101];
typedef char TThostFtdcDigestType[36];
typedef char TThostFtdcDeviceIDType[3];
typedef char TThostFtdcOperNoType[17];
typedef char TThostFtdcInvestorGroupIDType[13];
typedef char TThostFtdcModelIDType[13];
typedef char TThostFtdcSettlementGroupIDType[9];

// ----------------------------------------------------------------------------------------
// Errors
// ----------------------------------------------------------------------------------------

// The error record of an answer: ErrorID 0 means success.
struct CThostFtdcRspInfoField {
  // Test this number and not the text to tell success from failure.
  int ErrorID;
  TThostFtdcErrorMsgType ErrorMsg;
};
// 4 bytes of number and 81 of text make 85; three bytes of tail padding round the record up to a
// multiple of 4. Padding travels with the record, so clear a record before filling it, and compare
// records field by field, not with memcmp.
static_assert(sizeof(CThostFtdcRspInfoField) == 88);

// ----------------------------------------------------------------------------------------
// Session: authentication, login, logout, passwords
// ----------------------------------------------------------------------------------------

struct CThostFtdcReqAuthenticateField {
  // The record is made of char arrays alone, so it has no padding: 11 + 16 + 11 + 17 + 33 = 88.
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcUserIDType UserID;
  TThostFtdcProductInfoType UserProductInfo;
  TThostFtdcAuthCodeType AuthCode;
  TThostFtdcAppIDType AppID;
};
static_assert(sizeof(CThostFtdcReqAuthenticateField) == 88);

// Repeats the first three fields of the request at the same offsets. The authentication code and
// the application id are not echoed.
struct CThostFtdcRspAuthenticateField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcUserIDType UserID;
  TThostFtdcProductInfoType UserProductInfo;
};
static_assert(sizeof(CThostFtdcRspAuthenticateField) == 38);

// Login request. BrokerID, UserID, Password and UserProductInfo lie inside the
// first 156 bytes: the market-data side keeps only those for its automatic re-login.
struct CThostFtdcReqUserLoginField {
  TThostFtdcDateType TradingDay;
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcUserIDType UserID;
  TThostFtdcPasswordType Password;
  // Starts at byte 77 and ends at byte 88, well inside the 156 bytes that are kept. A field
  // inserted before it may use up at most 68 more bytes.
  TThostFtdcProductInfoType UserProductInfo;
  TThostFtdcProductInfoType InterfaceProductInfo;
  TThostFtdcProductInfoType ProtocolInfo;
  TThostFtdcMacAddressType MacAddress;
  // Spans bytes 131 to 171, so a copy of the first 156 bytes cuts it after 25 bytes, and
  // ClientIPAddress at 172 is lost entirely. Neither can be relied on after an automatic re-login
  // from such a copy.
  TThostFtdcPasswordType OneTimePassword;
  TThostFtdcIPAddressType ClientIPAddress;
};
static_assert(sizeof(CThostFtdcReqUserLoginField) == 188);

// Login answer. MaxOrderRef is a decimal text; FrontID and SessionID name the
// connection for order references and cancels.
struct CThostFtdcRspUserLoginField {
  TThostFtdcDateType TradingDay;
  TThostFtdcTimeType LoginTime;
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcUserIDType UserID;
  TThostFtdcSystemNameType SystemName;
  // The five texts before it end at byte 86; two bytes of padding bring this number to offset 88.
  // FrontID and SessionID belong together: an OrderRef identifies an order only in combination
  // with both.
  int FrontID;
  int SessionID;
  // Convert it to a number before counting on from it. New orders of the session need references
  // above this value, so that they do not collide with earlier ones.
  TThostFtdcOrderRefType MaxOrderRef;
  // Clock readings of the single exchanges at login. They may differ from each other and from
  // LoginTime, so an offset against the local clock has to be kept per exchange.
  TThostFtdcTimeType SHFETime;
  TThostFtdcTimeType DCETime;
  TThostFtdcTimeType CZCETime;
  TThostFtdcTimeType FFEXTime;
  TThostFtdcTimeType INETime;
};
static_assert(sizeof(CThostFtdcRspUserLoginField) == 156);

// Names the login by broker and user; it holds no FrontID or SessionID. The same two fields at the
// same offsets open the password change record.
struct CThostFtdcUserLogoutField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcUserIDType UserID;
};
static_assert(sizeof(CThostFtdcUserLogoutField) == 27);

// Changes the password of the login user. The password of the funds account is a separate one and
// has its own record below.
struct CThostFtdcUserPasswordUpdateField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcUserIDType UserID;
  TThostFtdcPasswordType OldPassword;
  TThostFtdcPasswordType NewPassword;
};
static_assert(sizeof(CThostFtdcUserPasswordUpdateField) == 109);

// Keyed by account and currency instead of user. The different key shifts both passwords:
// OldPassword sits at byte 24 here and at byte 27 in the user's record, so the two must not be
// copied over each other.
struct CThostFtdcTradingAccountPasswordUpdateField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcAccountIDType AccountID;
  TThostFtdcPasswordType OldPassword;
  TThostFtdcPasswordType NewPassword;
  TThostFtdcCurrencyIDType CurrencyID;
};
static_assert(sizeof(CThostFtdcTradingAccountPasswordUpdateField) == 110);

// ----------------------------------------------------------------------------------------
// Market-data subscriptions
// ----------------------------------------------------------------------------------------

struct CThostFtdcSpecificInstrumentField {
  // The only field, so an array of these records is a gapless run of 31-byte texts.
  TThostFtdcInstrumentIDType InstrumentID;
};
static_assert(sizeof(CThostFtdcSpecificInstrumentField) == 31);

// ----------------------------------------------------------------------------------------
// Orders, cancels and trades
// ----------------------------------------------------------------------------------------

// An order as the client sends it (ReqOrderInsert) and as rejections echo it.
struct CThostFtdcInputOrderField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  TThostFtdcInstrumentIDType InstrumentID;
  // Chosen by the client and echoed in reports, which is how an answer is matched to its request.
  // It should grow within a session, since brokers refuse a repeated or smaller reference.
  TThostFtdcOrderRefType OrderRef;
  TThostFtdcUserIDType UserID;
  // Decides how LimitPrice is read: with kPriceTypeLimitPrice it is the worst price accepted, with
  // kPriceTypeAnyPrice the order names no price limit. The type is normally paired with a matching
  // TimeCondition, for example a market order with kTimeConditionIOC.
  char OrderPriceType;
  char Direction;
  // Element 0 carries the flag of a simple order. Exchanges that keep today's and earlier
  // positions apart need kOffsetCloseToday for today's lots; for the others plain kOffsetClose
  // covers both.
  TThostFtdcCombOffsetFlagType CombOffsetFlag;
  TThostFtdcCombHedgeFlagType CombHedgeFlag;
  double LimitPrice;
  int VolumeTotalOriginal;
  char TimeCondition;
  // Matters only with kTimeConditionGTD; the other time conditions do not look at a date.
  TThostFtdcDateType GTDDate;
  // Works with TimeCondition. IOC with kVolumeConditionAll gives fill-or-kill, while IOC with
  // kVolumeConditionAny gives fill-and-kill: of 10 lots with 4 available, the first trades nothing
  // and the second trades 4 and cancels 6.
  char VolumeCondition;
  int MinVolume;
  char ContingentCondition;
  // The trigger price of a touch order. It has no effect with kContingentImmediately.
  double StopPrice;
  char ForceCloseReason;
  int IsAutoSuspend;
  TThostFtdcBusinessUnitType BusinessUnit;
  // The client's request number, by which the answer is matched to the call; it is not a key of
  // the order itself.
  int RequestID;
  int UserForceClose;
  int IsSwapOrder;
};
// The last field ends at byte 180, and the doubles force a multiple of 8, hence 184. On a platform
// that aligns double to 4 bytes the size would be 180 and the build would stop here, which keeps
// records of unequal layout from being exchanged.
static_assert(sizeof(CThostFtdcInputOrderField) == 184);

// An order as the broker reports it. BrokerOrderSeq is unique per trading day and
// non-zero; OrderSysID is right-aligned with leading blanks, as the exchanges send it.
struct CThostFtdcOrderField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  TThostFtdcInstrumentIDType InstrumentID;
  TThostFtdcOrderRefType OrderRef;
  TThostFtdcUserIDType UserID;
  char OrderPriceType;
  char Direction;
  TThostFtdcCombOffsetFlagType CombOffsetFlag;
  TThostFtdcCombHedgeFlagType CombHedgeFlag;
  double LimitPrice;
  int VolumeTotalOriginal;
  char TimeCondition;
  TThostFtdcDateType GTDDate;
  char VolumeCondition;
  int MinVolume;
  char ContingentCondition;
  double StopPrice;
  char ForceCloseReason;
  int IsAutoSuspend;
  TThostFtdcBusinessUnitType BusinessUnit;
  // Up to and including this field, 172 bytes, the layout equals that of
  // CThostFtdcInputOrderField. Behind it the two part: the input record goes on with
  // UserForceClose where this one has OrderLocalID, so copying the whole 184-byte input record
  // would spoil the local id.
  int RequestID;
  TThostFtdcOrderLocalIDType OrderLocalID;
  TThostFtdcExchangeIDType ExchangeID;
  TThostFtdcParticipantIDType ParticipantID;
  TThostFtdcClientIDType ClientID;
  TThostFtdcExchangeInstIDType ExchangeInstID;
  TThostFtdcTraderIDType TraderID;
  int InstallID;
  // Tells how the last request about the order fared (insert, cancel or modify), while OrderStatus
  // tells the state of the order itself. After a refused cancel the two differ: this is
  // kSubmitCancelRejected while the order may still be kOrderStatusNoTradeQueueing.
  char OrderSubmitStatus;
  int NotifySequence;
  TThostFtdcDateType TradingDay;
  int SettlementID;
  // Empty until the exchange has accepted the order. Until then the order can be named only by
  // FrontID, SessionID and OrderRef. The number is unique within an exchange, so use it together
  // with ExchangeID.
  TThostFtdcOrderSysIDType OrderSysID;
  char OrderSource;
  // kOrderStatusCanceled can come with VolumeTraded above zero: an order of 10 lots cancelled
  // after 3 traded keeps its 3 fills. So a cancelled order is not the same as one that never
  // traded.
  char OrderStatus;
  char OrderType;
  int VolumeTraded;
  // The open remainder, not the size of the order: with VolumeTotalOriginal 10 and 3 lots traded,
  // VolumeTraded is 3 and this field is 7.
  int VolumeTotal;
  TThostFtdcDateType InsertDate;
  TThostFtdcTimeType InsertTime;
  TThostFtdcTimeType ActiveTime;
  TThostFtdcTimeType SuspendTime;
  TThostFtdcTimeType UpdateTime;
  TThostFtdcTimeType CancelTime;
  TThostFtdcTraderIDType ActiveTraderID;
  TThostFtdcParticipantIDType ClearingPartID;
  int SequenceNo;
  // With SessionID and OrderRef this names the order from the moment it is sent. Compare both
  // numbers with those of the login answer to tell one's own orders from orders of another session
  // of the same user.
  int FrontID;
  int SessionID;
  TThostFtdcProductInfoType UserProductInfo;
  // Text for people, in GBK. Programs should decide by OrderStatus and OrderSubmitStatus, because
  // the wording is free.
  TThostFtdcStatusMsgType StatusMsg;
  int UserForceClose;
  TThostFtdcUserIDType ActiveUserID;
  int BrokerOrderSeq;
  TThostFtdcOrderSysIDType RelativeOrderSysID;
  int ZCETotalTradedVolume;
  int IsSwapOrder;
};
// The record ends exactly at byte 576 with no tail padding, so a further field would change the
// size at once.
static_assert(sizeof(CThostFtdcOrderField) == 576);

// One fill.
struct CThostFtdcTradeField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  TThostFtdcInstrumentIDType InstrumentID;
  // Alone it does not identify the order, since a trade carries no FrontID or SessionID. Match a
  // fill to its order by ExchangeID and OrderSysID.
  TThostFtdcOrderRefType OrderRef;
  TThostFtdcUserIDType UserID;
  TThostFtdcExchangeIDType ExchangeID;
  // Needed to recognise a repeated fill when a flow is replayed. The two sides of a self-trade can
  // share one number, so include Direction in the key.
  TThostFtdcTradeIDType TradeID;
  char Direction;
  TThostFtdcOrderSysIDType OrderSysID;
  TThostFtdcParticipantIDType ParticipantID;
  TThostFtdcClientIDType ClientID;
  char TradingRole;
  TThostFtdcExchangeInstIDType ExchangeInstID;
  // A single character here, but a text in the order record: compare it with CombOffsetFlag[0].
  char OffsetFlag;
  char HedgeFlag;
  double Price;
  // The lots of this fill alone, not a running total. Fills of 3 and 7 lots arrive as two records,
  // and their sum is what the order reports as VolumeTraded.
  int Volume;
  // TradeDate and TradingDay can differ: a night session belongs to the next trading day. Use
  // TradingDay to group fills for settlement.
  TThostFtdcDateType TradeDate;
  TThostFtdcTimeType TradeTime;
  char TradeType;
  char PriceSource;
  TThostFtdcTraderIDType TraderID;
  TThostFtdcOrderLocalIDType OrderLocalID;
  TThostFtdcParticipantIDType ClearingPartID;
  TThostFtdcBusinessUnitType BusinessUnit;
  int SequenceNo;
  TThostFtdcDateType TradingDay;
  int SettlementID;
  int BrokerOrderSeq;
  char TradeSource;
};
static_assert(sizeof(CThostFtdcTradeField) == 320);

// A cancel request (ActionFlag delete). The order is named either by
// FrontID + SessionID + OrderRef or by ExchangeID + OrderSysID.
struct CThostFtdcInputOrderActionField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  int OrderActionRef;
  TThostFtdcOrderRefType OrderRef;
  int RequestID;
  int FrontID;
  int SessionID;
  TThostFtdcExchangeIDType ExchangeID;
  // Pass it exactly as the order report gave it, leading blanks included, and together with
  // ExchangeID.
  TThostFtdcOrderSysIDType OrderSysID;
  char ActionFlag;
  // LimitPrice and VolumeChange belong to kActionFlagModify; a plain delete has no use for them.
  double LimitPrice;
  int VolumeChange;
  TThostFtdcUserIDType UserID;
  TThostFtdcInstrumentIDType InstrumentID;
};
static_assert(sizeof(CThostFtdcInputOrderActionField) == 152);

// A cancel as the broker reports it (with the reason of a rejection).
struct CThostFtdcOrderActionField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  int OrderActionRef;
  TThostFtdcOrderRefType OrderRef;
  int RequestID;
  int FrontID;
  int SessionID;
  TThostFtdcExchangeIDType ExchangeID;
  TThostFtdcOrderSysIDType OrderSysID;
  // Up to VolumeChange the first 100 bytes match the request record, so that part can be copied
  // over as a block. From there on the layouts differ: the request continues with UserID, this
  // record with ActionDate.
  char ActionFlag;
  double LimitPrice;
  int VolumeChange;
  TThostFtdcDateType ActionDate;
  TThostFtdcTimeType ActionTime;
  TThostFtdcTraderIDType TraderID;
  int InstallID;
  // OrderLocalID belongs to the order being cancelled and ActionLocalID to the cancel itself; they
  // must not be swapped when matching.
  TThostFtdcOrderLocalIDType OrderLocalID;
  TThostFtdcOrderLocalIDType ActionLocalID;
  TThostFtdcParticipantIDType ParticipantID;
  TThostFtdcClientIDType ClientID;
  TThostFtdcBusinessUnitType BusinessUnit;
  // The state of the cancel, in the action-status codes 'a' to 'c'. The order-status codes use the
  // same letters with other meanings: 'a' is "submitted" here but "unknown" in OrderStatus.
  char OrderActionStatus;
  TThostFtdcUserIDType UserID;
  TThostFtdcStatusMsgType StatusMsg;
  TThostFtdcInstrumentIDType InstrumentID;
};
static_assert(sizeof(CThostFtdcOrderActionField) == 344);

// ----------------------------------------------------------------------------------------
// Parked orders and order limits
// ----------------------------------------------------------------------------------------

struct CThostFtdcParkedOrderField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  TThostFtdcInstrumentIDType InstrumentID;
  TThostFtdcOrderRefType OrderRef;
  TThostFtdcUserIDType UserID;
  char OrderPriceType;
  char Direction;
  TThostFtdcCombOffsetFlagType CombOffsetFlag;
  TThostFtdcCombHedgeFlagType CombHedgeFlag;
  double LimitPrice;
  int VolumeTotalOriginal;
  char TimeCondition;
  TThostFtdcDateType GTDDate;
  char VolumeCondition;
  int MinVolume;
  char ContingentCondition;
  double StopPrice;
  char ForceCloseReason;
  int IsAutoSuspend;
  TThostFtdcBusinessUnitType BusinessUnit;
  int RequestID;
  int UserForceClose;
  TThostFtdcExchangeIDType ExchangeID;
  // Identifies the parked order until it is sent or removed; the remove request names it by this
  // id and not by OrderRef.
  char ParkedOrderID[13];
  char UserType;
  char Status;
  int ErrorID;
  TThostFtdcErrorMsgType ErrorMsg;
  int IsSwapOrder;
};
static_assert(sizeof(CThostFtdcParkedOrderField) == 296);

// A cancel held back for later sending. The first 147 bytes match CThostFtdcInputOrderActionField,
// but that record is 152 bytes long with its padding, so copying its full size would write five
// stray bytes into ParkedOrderActionID. Copy first and fill the id afterwards.
struct CThostFtdcParkedOrderActionField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  int OrderActionRef;
  TThostFtdcOrderRefType OrderRef;
  int RequestID;
  int FrontID;
  int SessionID;
  TThostFtdcExchangeIDType ExchangeID;
  TThostFtdcOrderSysIDType OrderSysID;
  char ActionFlag;
  double LimitPrice;
  int VolumeChange;
  TThostFtdcUserIDType UserID;
  TThostFtdcInstrumentIDType InstrumentID;
  char ParkedOrderActionID[13];
  char UserType;
  char Status;
  int ErrorID;
  TThostFtdcErrorMsgType ErrorMsg;
};
static_assert(sizeof(CThostFtdcParkedOrderActionField) == 256);

// Removes a parked order, while the next record removes a parked cancel. Both are 37 bytes with
// the same layout, so neither size nor content shows which one is meant; the kind of request must
// be known from outside.
struct CThostFtdcRemoveParkedOrderField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  char ParkedOrderID[13];
};
static_assert(sizeof(CThostFtdcRemoveParkedOrderField) == 37);

struct CThostFtdcRemoveParkedOrderActionField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  char ParkedOrderActionID[13];
};
static_assert(sizeof(CThostFtdcRemoveParkedOrderActionField) == 37);

// Asks how many lots may be ordered; MaxVolume carries the answer.
struct CThostFtdcQueryMaxOrderVolumeField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  TThostFtdcInstrumentIDType InstrumentID;
  // Direction, offset and hedge flag all bear on the answer: a closing order is bounded by the
  // position held, an opening one by the funds available.
  char Direction;
  char OffsetFlag;
  char HedgeFlag;
  int MaxVolume;
};
static_assert(sizeof(CThostFtdcQueryMaxOrderVolumeField) == 64);

// ----------------------------------------------------------------------------------------
// Settlement confirmation
// ----------------------------------------------------------------------------------------

struct CThostFtdcSettlementInfoConfirmField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  TThostFtdcDateType ConfirmDate;
  TThostFtdcTimeType ConfirmTime;
};
static_assert(sizeof(CThostFtdcSettlementInfoConfirmField) == 42);

// ----------------------------------------------------------------------------------------
// Positions, funds and the investor
// ----------------------------------------------------------------------------------------

// One position line per instrument, direction, hedge flag and position date.
struct CThostFtdcInvestorPositionField {
  // The instrument comes first here, while order records start with BrokerID. Blocks of leading
  // fields therefore cannot be copied between the two kinds.
  TThostFtdcInstrumentIDType InstrumentID;
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  // Uses the position codes '1' to '3', not the order directions '0' and '1'. A long position is
  // '2' and is closed by a sell, '1'; the two sets need an explicit mapping.
  char PosiDirection;
  char HedgeFlag;
  // Where an exchange keeps today's and earlier lots apart, one holding comes as two lines that
  // differ in this field. A total has to add both; a key without this field would let one
  // overwrite the other.
  char PositionDate;
  // By CTP convention this is the holding at the start of the day, and closing during the day does
  // not reduce it. The earlier lots still held are Position minus TodayPosition: with Position 5
  // and TodayPosition 2, that is 3.
  int YdPosition;
  int Position;
  // Lots tied up by working orders. They are still counted in Position, so the lots free to close
  // are fewer than Position while closing orders are open.
  int LongFrozen;
  int ShortFrozen;
  double LongFrozenAmount;
  double ShortFrozenAmount;
  int OpenVolume;
  int CloseVolume;
  double OpenAmount;
  double CloseAmount;
  // Based on the previous settlement price for lots carried over, while OpenCost keeps the
  // original opening price. Both are amounts, price times lots times contract multiplier, so
  // divide by lots and multiplier to get an average price.
  double PositionCost;
  double PreMargin;
  double UseMargin;
  double FrozenMargin;
  double FrozenCash;
  double FrozenCommission;
  double CashIn;
  double Commission;
  double CloseProfit;
  double PositionProfit;
  double PreSettlementPrice;
  double SettlementPrice;
  TThostFtdcDateType TradingDay;
  int SettlementID;
  double OpenCost;
  double ExchangeMargin;
  int CombPosition;
  int CombLongFrozen;
  int CombShortFrozen;
  // The two closing profits differ only for lots held overnight: by date they are measured from
  // the last settlement price, by trade from the opening price. For lots opened and closed on the
  // same day they agree.
  double CloseProfitByDate;
  double CloseProfitByTrade;
  int TodayPosition;
  double MarginRateByMoney;
  double MarginRateByVolume;
  int StrikeFrozen;
  double StrikeFrozenAmount;
  int AbandonFrozen;
};
static_assert(sizeof(CThostFtdcInvestorPositionField) == 328);

// Funds of one account and currency.
struct CThostFtdcTradingAccountField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcAccountIDType AccountID;
  double PreMortgage;
  double PreCredit;
  double PreDeposit;
  double PreBalance;
  double PreMargin;
  double InterestBase;
  double Interest;
  double Deposit;
  double Withdraw;
  double FrozenMargin;
  double FrozenCash;
  double FrozenCommission;
  double CurrMargin;
  double CashIn;
  double Commission;
  double CloseProfit;
  double PositionProfit;
  // Balance is the equity including profit and loss; Available is what remains for new orders once
  // margin and frozen amounts are taken off. WithdrawQuota can be lower still, so the three are
  // not interchangeable.
  double Balance;
  double Available;
  double WithdrawQuota;
  double Reserve;
  TThostFtdcDateType TradingDay;
  int SettlementID;
  double Credit;
  double Mortgage;
  double ExchangeMargin;
  double DeliveryMargin;
  double ExchangeDeliveryMargin;
  double ReserveBalance;
  // Ends at byte 260; four bytes of padding follow before the next double at 264. The field lies
  // in the middle of the amounts, so the record cannot be read as one array of doubles.
  TThostFtdcCurrencyIDType CurrencyID;
  double PreFundMortgageIn;
  double PreFundMortgageOut;
  double FundMortgageIn;
  double FundMortgageOut;
  double FundMortgageAvailable;
  double MortgageableFund;
  double SpecProductMargin;
  double SpecProductFrozenMargin;
  double SpecProductCommission;
  double SpecProductFrozenCommission;
  double SpecProductPositionProfit;
  double SpecProductCloseProfit;
  double SpecProductPositionProfitByAlg;
  double SpecProductExchangeMargin;
};
static_assert(sizeof(CThostFtdcTradingAccountField) == 376);

// Personal data of the account holder. The name and address are GBK texts, to be converted before
// display.
struct CThostFtdcInvestorField {
  TThostFtdcInvestorIDType InvestorID;
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorGroupIDType InvestorGroupID;
  TThostFtdcPartyNameType InvestorName;
  char IdentifiedCardType;
  TThostFtdcIdentifiedCardNoType IdentifiedCardNo;
  int IsActive;
  TThostFtdcTelephoneType Telephone;
  TThostFtdcAddressType Address;
  TThostFtdcDateType OpenDate;
  TThostFtdcTelephoneType Mobile;
  TThostFtdcModelIDType CommModelID;
  TThostFtdcModelIDType MarginModelID;
};
static_assert(sizeof(CThostFtdcInvestorField) == 396);

// An investor has a client code per exchange, so ExchangeID is part of the key. Two codes on one
// exchange can still differ by ClientIDType.
struct CThostFtdcTradingCodeField {
  TThostFtdcInvestorIDType InvestorID;
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcExchangeIDType ExchangeID;
  TThostFtdcClientIDType ClientID;
  int IsActive;
  char ClientIDType;
};
static_assert(sizeof(CThostFtdcTradingCodeField) == 52);

// ----------------------------------------------------------------------------------------
// Rates, exchanges, products and instruments
// ----------------------------------------------------------------------------------------

struct CThostFtdcInstrumentMarginRateField {
  TThostFtdcInstrumentIDType InstrumentID;
  char InvestorRange;
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  char HedgeFlag;
  // Margin is the sum of a part by value and a part by lots. At price 4000 and multiplier 10, a
  // ratio of 0.08 by money and 0 by volume gives 4000 * 10 * 0.08 = 3200 per lot.
  double LongMarginRatioByMoney;
  double LongMarginRatioByVolume;
  double ShortMarginRatioByMoney;
  double ShortMarginRatioByVolume;
  // Says whether the ratios stand alone or are to be taken relative to the exchange's rates. Read
  // it before using the four ratios.
  int IsRelative;
};
static_assert(sizeof(CThostFtdcInstrumentMarginRateField) == 104);

struct CThostFtdcInstrumentCommissionRateField {
  TThostFtdcInstrumentIDType InstrumentID;
  char InvestorRange;
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  // Both parts add up as for margin. At price 4000 and multiplier 10, 0.0001 by money and 1.5 by
  // volume give 4 + 1.5 = 5.5 per lot.
  double OpenRatioByMoney;
  double OpenRatioByVolume;
  double CloseRatioByMoney;
  double CloseRatioByVolume;
  // Closing lots opened today has its own rate, which may be higher or lower than the ordinary
  // closing rate, so a fee estimate needs to know which lots are closed.
  double CloseTodayRatioByMoney;
  double CloseTodayRatioByVolume;
};
// The same size as the margin rate record, 104 bytes. A size check cannot tell these two apart,
// and reading one as the other would go unnoticed.
static_assert(sizeof(CThostFtdcInstrumentCommissionRateField) == 104);

struct CThostFtdcExchangeField {
  TThostFtdcExchangeIDType ExchangeID;
  TThostFtdcExchangeNameType ExchangeName;
  char ExchangeProperty;
};
static_assert(sizeof(CThostFtdcExchangeField) == 71);

// A product (commodity) of an exchange.
struct CThostFtdcProductField {
  TThostFtdcProductIDType ProductID;
  char ProductName[21];
  TThostFtdcExchangeIDType ExchangeID;
  char ProductClass;
  // Turns a price into money: with multiplier 10, a move of 2 points is worth 20 per lot.
  int VolumeMultiple;
  // Order prices must be whole multiples of this step. Round through an integer count of ticks,
  // since a step such as 0.2 has no exact binary form and a remainder test on doubles can fail.
  double PriceTick;
  int MaxMarketOrderVolume;
  int MinMarketOrderVolume;
  int MaxLimitOrderVolume;
  int MinLimitOrderVolume;
  char PositionType;
  // Decides whether closing must distinguish today's lots from earlier ones, and so which offset
  // flag an order needs.
  char PositionDateType;
  char CloseDealType;
  TThostFtdcCurrencyIDType TradeCurrencyID;
  char MortgageFundUseRange;
  TThostFtdcProductIDType ExchangeProductID;
  double UnderlyingMultiple;
};
static_assert(sizeof(CThostFtdcProductField) == 144);

struct CThostFtdcInstrumentField {
  TThostFtdcInstrumentIDType InstrumentID;
  TThostFtdcExchangeIDType ExchangeID;
  TThostFtdcInstrumentNameType InstrumentName;
  // The exchange's own code for the instrument; it may be written differently from InstrumentID,
  // so do not use one in place of the other.
  TThostFtdcExchangeInstIDType ExchangeInstID;
  TThostFtdcProductIDType ProductID;
  char ProductClass;
  int DeliveryYear;
  int DeliveryMonth;
  // Market orders and limit orders have separate size bounds. An order above the maximum has to be
  // split: with a maximum of 100, 250 lots need at least three orders.
  int MaxMarketOrderVolume;
  int MinMarketOrderVolume;
  int MaxLimitOrderVolume;
  int MinLimitOrderVolume;
  int VolumeMultiple;
  double PriceTick;
  TThostFtdcDateType CreateDate;
  TThostFtdcDateType OpenDate;
  TThostFtdcDateType ExpireDate;
  TThostFtdcDateType StartDelivDate;
  TThostFtdcDateType EndDelivDate;
  char InstLifePhase;
  // Whether the instrument may be traded at present, as a number and not a character code;
  // InstLifePhase beside it uses the '0' to '3' codes.
  int IsTrading;
  char PositionType;
  char PositionDateType;
  double LongMarginRatio;
  double ShortMarginRatio;
  char MaxMarginSideAlgorithm;
  // This field, StrikePrice and OptionsType have a meaning only for options; check ProductClass
  // first.
  TThostFtdcInstrumentIDType UnderlyingInstrID;
  double StrikePrice;
  char OptionsType;
  double UnderlyingMultiple;
  char CombinationType;
};
static_assert(sizeof(CThostFtdcInstrumentField) == 296);

// ----------------------------------------------------------------------------------------
// Market data
// ----------------------------------------------------------------------------------------

// A quote: last price, the day's figures and five bid/ask levels. A price the
// exchange has not set is DBL_MAX.
struct CThostFtdcDepthMarketDataField {
  TThostFtdcDateType TradingDay;
  TThostFtdcInstrumentIDType InstrumentID;
  TThostFtdcExchangeIDType ExchangeID;
  TThostFtdcExchangeInstIDType ExchangeInstID;
  // Test a price against DBL_MAX before calculating with it: the sum of two unset prices overflows
  // to infinity, and so does their average computed from that sum.
  double LastPrice;
  double PreSettlementPrice;
  double PreClosePrice;
  double PreOpenInterest;
  double OpenPrice;
  double HighestPrice;
  double LowestPrice;
  // A running total of the trading day, as is Turnover. The lots traded between two quotes are the
  // difference of their values: 1200 after 1150 means 50. A smaller value than before marks a new
  // day and must not give a negative volume.
  int Volume;
  double Turnover;
  double OpenInterest;
  double ClosePrice;
  double SettlementPrice;
  double UpperLimitPrice;
  double LowerLimitPrice;
  double PreDelta;
  double CurrDelta;
  // Has whole seconds only; UpdateMillisec adds the fraction. Quotes within one second can be
  // ordered only with both.
  TThostFtdcTimeType UpdateTime;
  int UpdateMillisec;
  // Each level takes 32 bytes, because both volumes are followed by four bytes of padding. The bid
  // price of level n lies at 224 + 32 * (n - 1), so level 3 is at 288.
  double BidPrice1;
  int BidVolume1;
  double AskPrice1;
  int AskVolume1;
  // Levels 2 to 5 are filled only where the feed carries depth. With a one-level feed they stay
  // unset and are no sign of an empty market.
  double BidPrice2;
  int BidVolume2;
  double AskPrice2;
  int AskVolume2;
  double BidPrice3;
  int BidVolume3;
  double AskPrice3;
  int AskVolume3;
  double BidPrice4;
  int BidVolume4;
  double AskPrice4;
  int AskVolume4;
  double BidPrice5;
  int BidVolume5;
  double AskPrice5;
  int AskVolume5;
  double AveragePrice;
  // The calendar date of the update, where TradingDay is the day the session counts for. In a
  // night session they differ, so a time stamp should be built from this date, although exchanges
  // do not all fill the two fields alike.
  TThostFtdcDateType ActionDay;
};
static_assert(sizeof(CThostFtdcDepthMarketDataField) == 408);

// ----------------------------------------------------------------------------------------
// Settlement statements, banks, notices and position details
// ----------------------------------------------------------------------------------------

// One piece of a settlement statement. A statement comes in pieces cut at a fixed
// size wherever that falls (even inside a GBK character); join Content in
// SequenceNo order before converting the text.
struct CThostFtdcSettlementInfoField {
  TThostFtdcDateType TradingDay;
  int SettlementID;
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  int SequenceNo;
  // At most 500 bytes per piece, so a statement of 1200 bytes takes at least three. Because a cut
  // may fall inside a character, join the raw bytes first; converting each piece alone would
  // damage the character at the seam.
  TThostFtdcContentType Content;
};
static_assert(sizeof(CThostFtdcSettlementInfoField) == 548);

// BankID alone is not the key: branches of one bank differ in BankBrchID.
struct CThostFtdcTransferBankField {
  TThostFtdcBankIDType BankID;
  TThostFtdcBankBrchIDType BankBrchID;
  TThostFtdcBankNameType BankName;
  int IsActive;
};
static_assert(sizeof(CThostFtdcTransferBankField) == 116);

// One record per opening trade, where the position record sums them up. It keeps the opening date,
// trade number and price, which the summary cannot give.
struct CThostFtdcInvestorPositionDetailField {
  TThostFtdcInstrumentIDType InstrumentID;
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  char HedgeFlag;
  // Holds the order direction of the opening trade, '0' for buy and '1' for sell, and not the '2'
  // and '3' of PosiDirection in the summary record.
  char Direction;
  TThostFtdcDateType OpenDate;
  TThostFtdcTradeIDType TradeID;
  int Volume;
  double OpenPrice;
  TThostFtdcDateType TradingDay;
  int SettlementID;
  char TradeType;
  TThostFtdcInstrumentIDType CombInstrumentID;
  TThostFtdcExchangeIDType ExchangeID;
  double CloseProfitByDate;
  double CloseProfitByTrade;
  // By date, lots carried over are valued from LastSettlementPrice; by trade, from OpenPrice. A
  // long lot with multiplier 10, opened earlier at 4000, last settled at 4050 and now at 4080,
  // shows 300 by date and 800 by trade.
  double PositionProfitByDate;
  double PositionProfitByTrade;
  double Margin;
  double ExchMargin;
  double MarginRateByMoney;
  double MarginRateByVolume;
  double LastSettlementPrice;
  double SettlementPrice;
  int CloseVolume;
  double CloseAmount;
};
static_assert(sizeof(CThostFtdcInvestorPositionDetailField) == 264);

struct CThostFtdcNoticeField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcContentType Content;
  // A one-character label and its NUL, which orders the pieces of a notice longer than one
  // Content.
  char SequenceLabel[2];
};
static_assert(sizeof(CThostFtdcNoticeField) == 514);

// One record per leg of a combined position. The legs of one combination share ComTradeID, while
// TradeID and InstrumentID belong to the single leg and CombInstrumentID to the whole.
struct CThostFtdcInvestorPositionCombineDetailField {
  TThostFtdcDateType TradingDay;
  TThostFtdcDateType OpenDate;
  TThostFtdcExchangeIDType ExchangeID;
  int SettlementID;
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  TThostFtdcTradeIDType ComTradeID;
  TThostFtdcTradeIDType TradeID;
  TThostFtdcInstrumentIDType InstrumentID;
  char HedgeFlag;
  char Direction;
  int TotalAmt;
  double Margin;
  double ExchMargin;
  double MarginRateByMoney;
  double MarginRateByVolume;
  int LegID;
  // Lots of this leg per unit of the combination; take it into account before comparing the legs'
  // sizes.
  int LegMultiple;
  TThostFtdcInstrumentIDType CombInstrumentID;
  int TradeGroupID;
};
static_assert(sizeof(CThostFtdcInvestorPositionCombineDetailField) == 216);

struct CThostFtdcCFMMCTradingAccountKeyField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcParticipantIDType ParticipantID;
  TThostFtdcAccountIDType AccountID;
  int KeyID;
  // Up to 20 characters. KeyID says which key this is, so store both together when the key
  // changes.
  char CurrentKey[21];
};
static_assert(sizeof(CThostFtdcCFMMCTradingAccountKeyField) == 64);

struct CThostFtdcTransferSerialField {
  // Three serial numbers describe one transfer: the platform's here, the bank's in BankSerial and
  // the broker's in FutureSerial. The bank's is a text and the others are numbers.
  int PlateSerial;
  TThostFtdcDateType TradeDate;
  TThostFtdcDateType TradingDay;
  TThostFtdcTimeType TradeTime;
  // The direction of the transfer: "202001" is from bank to futures account, "202002" the other
  // way. TradeAmount itself does not have to carry a sign, so read the code before booking it.
  TThostFtdcTradeCodeType TradeCode;
  int SessionID;
  TThostFtdcBankIDType BankID;
  TThostFtdcBankBrchIDType BankBranchID;
  char BankAccType;
  TThostFtdcBankAccountType BankAccount;
  TThostFtdcBankSerialType BankSerial;
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcBranchIDType BrokerBranchID;
  char FutureAccType;
  TThostFtdcAccountIDType AccountID;
  TThostFtdcInvestorIDType InvestorID;
  int FutureSerial;
  char IdCardType;
  TThostFtdcIdentifiedCardNoType IdentifiedCardNo;
  TThostFtdcCurrencyIDType CurrencyID;
  double TradeAmount;
  double CustFee;
  double BrokerFee;
  char AvailabilityFlag;
  TThostFtdcOperNoType OperatorCode;
  TThostFtdcBankAccountType BankNewAccount;
  // A listed transfer may have failed. Check this number before counting TradeAmount.
  int ErrorID;
  TThostFtdcErrorMsgType ErrorMsg;
};
static_assert(sizeof(CThostFtdcTransferSerialField) == 416);

struct CThostFtdcAccountregisterField {
  TThostFtdcDateType TradeDay;
  TThostFtdcBankIDType BankID;
  TThostFtdcBankBrchIDType BankBranchID;
  TThostFtdcBankAccountType BankAccount;
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcBranchIDType BrokerBranchID;
  TThostFtdcAccountIDType AccountID;
  char IdCardType;
  TThostFtdcIdentifiedCardNoType IdentifiedCardNo;
  TThostFtdcPersonNameType CustomerName;
  TThostFtdcCurrencyIDType CurrencyID;
  // Tells a binding from an unbinding, so a record being present does not prove that the bank
  // account is still linked.
  char OpenOrDestroy;
  TThostFtdcDateType RegDate;
  TThostFtdcDateType OutDate;
  int TID;
  char CustType;
  char BankAccType;
};
static_assert(sizeof(CThostFtdcAccountregisterField) == 248);

// ----------------------------------------------------------------------------------------
// Pushed notices and states
// ----------------------------------------------------------------------------------------

struct CThostFtdcInstrumentStatusField {
  TThostFtdcExchangeIDType ExchangeID;
  TThostFtdcExchangeInstIDType ExchangeInstID;
  TThostFtdcSettlementGroupIDType SettlementGroupID;
  TThostFtdcInstrumentIDType InstrumentID;
  // A pushed trading phase, in the '0' to '6' instrument-status codes. Orders are matched
  // continuously only in kInstrumentStatusContinous; during an auction they are collected first.
  char InstrumentStatus;
  int TradingSegmentSN;
  TThostFtdcTimeType EnterTime;
  char EnterReason;
};
static_assert(sizeof(CThostFtdcInstrumentStatusField) == 100);

struct CThostFtdcTradingNoticeInfoField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  TThostFtdcTimeType SendTime;
  TThostFtdcContentType FieldContent;
  // Two bytes wide. The texts before it end at byte 534, which is even, and the next number falls
  // on 536, so this record has no padding at all.
  short SequenceSeries;
  int SequenceNo;
};
static_assert(sizeof(CThostFtdcTradingNoticeInfoField) == 540);

// Carries nearly the same content as the record above but in another order and with a range and a
// user added. FieldContent starts at byte 60 here and at byte 33 there, so convert field by field.
struct CThostFtdcTradingNoticeField {
  TThostFtdcBrokerIDType BrokerID;
  char InvestorRange;
  TThostFtdcInvestorIDType InvestorID;
  short SequenceSeries;
  TThostFtdcUserIDType UserID;
  TThostFtdcTimeType SendTime;
  int SequenceNo;
  TThostFtdcContentType FieldContent;
};
static_assert(sizeof(CThostFtdcTradingNoticeField) == 564);

// A conditional order that failed when it was triggered, with the reason. The first 572 bytes
// match CThostFtdcOrderField; at that offset the order record has IsSwapOrder, this one ErrorID.
// Copying a whole order into it would thus put the swap flag in the error number.
struct CThostFtdcErrorConditionalOrderField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  TThostFtdcInstrumentIDType InstrumentID;
  TThostFtdcOrderRefType OrderRef;
  TThostFtdcUserIDType UserID;
  char OrderPriceType;
  char Direction;
  TThostFtdcCombOffsetFlagType CombOffsetFlag;
  TThostFtdcCombHedgeFlagType CombHedgeFlag;
  double LimitPrice;
  int VolumeTotalOriginal;
  char TimeCondition;
  TThostFtdcDateType GTDDate;
  char VolumeCondition;
  int MinVolume;
  char ContingentCondition;
  double StopPrice;
  char ForceCloseReason;
  int IsAutoSuspend;
  TThostFtdcBusinessUnitType BusinessUnit;
  int RequestID;
  TThostFtdcOrderLocalIDType OrderLocalID;
  TThostFtdcExchangeIDType ExchangeID;
  TThostFtdcParticipantIDType ParticipantID;
  TThostFtdcClientIDType ClientID;
  TThostFtdcExchangeInstIDType ExchangeInstID;
  TThostFtdcTraderIDType TraderID;
  int InstallID;
  char OrderSubmitStatus;
  int NotifySequence;
  TThostFtdcDateType TradingDay;
  int SettlementID;
  TThostFtdcOrderSysIDType OrderSysID;
  char OrderSource;
  char OrderStatus;
  char OrderType;
  int VolumeTraded;
  int VolumeTotal;
  TThostFtdcDateType InsertDate;
  TThostFtdcTimeType InsertTime;
  TThostFtdcTimeType ActiveTime;
  TThostFtdcTimeType SuspendTime;
  TThostFtdcTimeType UpdateTime;
  TThostFtdcTimeType CancelTime;
  TThostFtdcTraderIDType ActiveTraderID;
  TThostFtdcParticipantIDType ClearingPartID;
  int SequenceNo;
  int FrontID;
  int SessionID;
  TThostFtdcProductInfoType UserProductInfo;
  TThostFtdcStatusMsgType StatusMsg;
  int UserForceClose;
  TThostFtdcUserIDType ActiveUserID;
  int BrokerOrderSeq;
  TThostFtdcOrderSysIDType RelativeOrderSysID;
  int ZCETotalTradedVolume;
  int ErrorID;
  TThostFtdcErrorMsgType ErrorMsg;
  int IsSwapOrder;
};
static_assert(sizeof(CThostFtdcErrorConditionalOrderField) == 664);

// ----------------------------------------------------------------------------------------
// Broker parameters
// ----------------------------------------------------------------------------------------

struct CThostFtdcContractBankField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcBankIDType BankID;
  TThostFtdcBankBrchIDType BankBrchID;
  TThostFtdcBankNameType BankName;
};
static_assert(sizeof(CThostFtdcContractBankField) == 121);

struct CThostFtdcBrokerTradingParamsField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  // The codes in this record select how the broker computes margin and available funds. A local
  // estimate made under other settings will not agree with the account record.
  char MarginPriceType;
  char Algorithm;
  char AvailIncludeCloseProfit;
  TThostFtdcCurrencyIDType CurrencyID;
  char OptionRoyaltyPriceType;
};
static_assert(sizeof(CThostFtdcBrokerTradingParamsField) == 32);

// The algorithm choices can differ per exchange and instrument, so one record does not describe
// the whole broker.
struct CThostFtdcBrokerTradingAlgosField {
  TThostFtdcExchangeIDType ExchangeID;
  TThostFtdcInstrumentIDType InstrumentID;
  TThostFtdcBrokerIDType BrokerID;
  char HandlePositionAlgoID;
  char FindMarginRateAlgoID;
  char HandleTradingAccountAlgoID;
};
static_assert(sizeof(CThostFtdcBrokerTradingAlgosField) == 54);

// ----------------------------------------------------------------------------------------
// Bank-futures transfers
// ----------------------------------------------------------------------------------------

// A bank-futures transfer or its error return.
struct CThostFtdcReqTransferField {
  TThostFtdcTradeCodeType TradeCode;
  TThostFtdcBankIDType BankID;
  TThostFtdcBankBrchIDType BankBranchID;
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcBranchIDType BrokerBranchID;
  TThostFtdcDateType TradeDate;
  TThostFtdcTimeType TradeTime;
  TThostFtdcBankSerialType BankSerial;
  TThostFtdcDateType TradingDay;
  // The date before it ends at byte 98; two bytes of padding bring this number to 100. Up to
  // Password the layout equals that of the balance query.
  int PlateSerial;
  char LastFragment;
  int SessionID;
  TThostFtdcPersonNameType CustomerName;
  char IdCardType;
  TThostFtdcIdentifiedCardNoType IdentifiedCardNo;
  char CustType;
  TThostFtdcBankAccountType BankAccount;
  // The bank's password, while Password below is that of the futures account. BankPwdFlag and
  // SecuPwdFlag say for each whether it is checked and whether it is sent encrypted.
  TThostFtdcPasswordType BankPassWord;
  TThostFtdcAccountIDType AccountID;
  TThostFtdcPasswordType Password;
  int InstallID;
  int FutureSerial;
  TThostFtdcUserIDType UserID;
  char VerifyCertNoFlag;
  TThostFtdcCurrencyIDType CurrencyID;
  // The amount asked for. The fees stand apart in CustFee and BrokerFee, and FeePayFlag says who
  // bears them.
  double TradeAmount;
  double FutureFetchAmount;
  char FeePayFlag;
  double CustFee;
  double BrokerFee;
  char Message[129];
  TThostFtdcDigestType Digest;
  char BankAccType;
  TThostFtdcDeviceIDType DeviceID;
  char BankSecuAccType;
  char BrokerIDByBank[33];
  TThostFtdcBankAccountType BankSecuAcc;
  char BankPwdFlag;
  char SecuPwdFlag;
  TThostFtdcOperNoType OperNo;
  int RequestID;
  int TID;
  char TransferStatus;
};
static_assert(sizeof(CThostFtdcReqTransferField) == 704);

// A transfer result as the bank or the broker pushes it.
struct CThostFtdcRspTransferField {
  TThostFtdcTradeCodeType TradeCode;
  TThostFtdcBankIDType BankID;
  TThostFtdcBankBrchIDType BankBranchID;
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcBranchIDType BrokerBranchID;
  TThostFtdcDateType TradeDate;
  TThostFtdcTimeType TradeTime;
  TThostFtdcBankSerialType BankSerial;
  TThostFtdcDateType TradingDay;
  int PlateSerial;
  char LastFragment;
  int SessionID;
  TThostFtdcPersonNameType CustomerName;
  char IdCardType;
  TThostFtdcIdentifiedCardNoType IdentifiedCardNo;
  char CustType;
  TThostFtdcBankAccountType BankAccount;
  TThostFtdcPasswordType BankPassWord;
  TThostFtdcAccountIDType AccountID;
  TThostFtdcPasswordType Password;
  int InstallID;
  int FutureSerial;
  TThostFtdcUserIDType UserID;
  char VerifyCertNoFlag;
  TThostFtdcCurrencyIDType CurrencyID;
  double TradeAmount;
  double FutureFetchAmount;
  char FeePayFlag;
  double CustFee;
  double BrokerFee;
  char Message[129];
  TThostFtdcDigestType Digest;
  char BankAccType;
  TThostFtdcDeviceIDType DeviceID;
  char BankSecuAccType;
  char BrokerIDByBank[33];
  TThostFtdcBankAccountType BankSecuAcc;
  char BankPwdFlag;
  char SecuPwdFlag;
  TThostFtdcOperNoType OperNo;
  int RequestID;
  int TID;
  char TransferStatus;
  // Sits at byte 700, inside the tail padding of CThostFtdcReqTransferField, whose last field ends
  // at 697 while its size is 704. Copying a whole request into this record overwrites the number
  // with padding bytes, so set it after the copy.
  int ErrorID;
  TThostFtdcErrorMsgType ErrorMsg;
};
static_assert(sizeof(CThostFtdcRspTransferField) == 792);

// A transfer reversal request or its error return.
struct CThostFtdcReqRepealField {
  // The seven fields up to FutureRepealSerial describe the reversal; from TradeCode on the record
  // repeats the transfer being reversed. BankRepealSerial and BankSerial are thus numbers of two
  // different transactions.
  int RepealTimeInterval;
  int RepealedTimes;
  char BankRepealFlag;
  char BrokerRepealFlag;
  int PlateRepealSerial;
  TThostFtdcBankSerialType BankRepealSerial;
  int FutureRepealSerial;
  TThostFtdcTradeCodeType TradeCode;
  TThostFtdcBankIDType BankID;
  TThostFtdcBankBrchIDType BankBranchID;
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcBranchIDType BrokerBranchID;
  TThostFtdcDateType TradeDate;
  TThostFtdcTimeType TradeTime;
  TThostFtdcBankSerialType BankSerial;
  TThostFtdcDateType TradingDay;
  int PlateSerial;
  char LastFragment;
  int SessionID;
  TThostFtdcPersonNameType CustomerName;
  char IdCardType;
  TThostFtdcIdentifiedCardNoType IdentifiedCardNo;
  char CustType;
  TThostFtdcBankAccountType BankAccount;
  TThostFtdcPasswordType BankPassWord;
  TThostFtdcAccountIDType AccountID;
  TThostFtdcPasswordType Password;
  int InstallID;
  int FutureSerial;
  TThostFtdcUserIDType UserID;
  char VerifyCertNoFlag;
  TThostFtdcCurrencyIDType CurrencyID;
  // The fields from TradeCode to CurrencyID lie 36 bytes later than in the transfer record, but
  // alignment moves this one and those after it by 40, from 384 to 424. One block copy of the
  // transfer part would therefore misplace the amounts.
  double TradeAmount;
  double FutureFetchAmount;
  char FeePayFlag;
  double CustFee;
  double BrokerFee;
  char Message[129];
  TThostFtdcDigestType Digest;
  char BankAccType;
  TThostFtdcDeviceIDType DeviceID;
  char BankSecuAccType;
  char BrokerIDByBank[33];
  TThostFtdcBankAccountType BankSecuAcc;
  char BankPwdFlag;
  char SecuPwdFlag;
  TThostFtdcOperNoType OperNo;
  int RequestID;
  int TID;
  char TransferStatus;
};
static_assert(sizeof(CThostFtdcReqRepealField) == 744);

// A transfer reversal result.
struct CThostFtdcRspRepealField {
  int RepealTimeInterval;
  int RepealedTimes;
  char BankRepealFlag;
  char BrokerRepealFlag;
  int PlateRepealSerial;
  TThostFtdcBankSerialType BankRepealSerial;
  int FutureRepealSerial;
  TThostFtdcTradeCodeType TradeCode;
  TThostFtdcBankIDType BankID;
  TThostFtdcBankBrchIDType BankBranchID;
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcBranchIDType BrokerBranchID;
  TThostFtdcDateType TradeDate;
  TThostFtdcTimeType TradeTime;
  TThostFtdcBankSerialType BankSerial;
  TThostFtdcDateType TradingDay;
  int PlateSerial;
  char LastFragment;
  int SessionID;
  TThostFtdcPersonNameType CustomerName;
  char IdCardType;
  TThostFtdcIdentifiedCardNoType IdentifiedCardNo;
  char CustType;
  TThostFtdcBankAccountType BankAccount;
  TThostFtdcPasswordType BankPassWord;
  TThostFtdcAccountIDType AccountID;
  TThostFtdcPasswordType Password;
  int InstallID;
  int FutureSerial;
  TThostFtdcUserIDType UserID;
  char VerifyCertNoFlag;
  TThostFtdcCurrencyIDType CurrencyID;
  double TradeAmount;
  double FutureFetchAmount;
  char FeePayFlag;
  double CustFee;
  double BrokerFee;
  char Message[129];
  TThostFtdcDigestType Digest;
  char BankAccType;
  TThostFtdcDeviceIDType DeviceID;
  char BankSecuAccType;
  char BrokerIDByBank[33];
  TThostFtdcBankAccountType BankSecuAcc;
  char BankPwdFlag;
  char SecuPwdFlag;
  TThostFtdcOperNoType OperNo;
  int RequestID;
  int TID;
  char TransferStatus;
  // At byte 740, within the tail padding of the 744-byte request record, so a copy of the whole
  // request must come before this field is set, as with the transfer result.
  int ErrorID;
  TThostFtdcErrorMsgType ErrorMsg;
};
static_assert(sizeof(CThostFtdcRspRepealField) == 832);

// A bank balance query.
struct CThostFtdcReqQueryAccountField {
  TThostFtdcTradeCodeType TradeCode;
  TThostFtdcBankIDType BankID;
  TThostFtdcBankBrchIDType BankBranchID;
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcBranchIDType BrokerBranchID;
  TThostFtdcDateType TradeDate;
  TThostFtdcTimeType TradeTime;
  TThostFtdcBankSerialType BankSerial;
  TThostFtdcDateType TradingDay;
  int PlateSerial;
  char LastFragment;
  int SessionID;
  TThostFtdcPersonNameType CustomerName;
  char IdCardType;
  TThostFtdcIdentifiedCardNoType IdentifiedCardNo;
  char CustType;
  TThostFtdcBankAccountType BankAccount;
  TThostFtdcPasswordType BankPassWord;
  TThostFtdcAccountIDType AccountID;
  TThostFtdcPasswordType Password;
  // FutureSerial comes before InstallID here, the reverse of the transfer records. Both are int,
  // so a block copy between the kinds would swap them without any warning.
  int FutureSerial;
  int InstallID;
  TThostFtdcUserIDType UserID;
  char VerifyCertNoFlag;
  TThostFtdcCurrencyIDType CurrencyID;
  TThostFtdcDigestType Digest;
  char BankAccType;
  TThostFtdcDeviceIDType DeviceID;
  char BankSecuAccType;
  char BrokerIDByBank[33];
  TThostFtdcBankAccountType BankSecuAcc;
  char BankPwdFlag;
  char SecuPwdFlag;
  TThostFtdcOperNoType OperNo;
  int RequestID;
  int TID;
};
// Ends at byte 524 without tail padding, and the answer below repeats all of it. A whole request
// can be copied into the answer without touching the answer's own fields.
static_assert(sizeof(CThostFtdcReqQueryAccountField) == 524);

// A bank balance answer: BankFetchAmount is what can be withdrawn.
struct CThostFtdcNotifyQueryAccountField {
  TThostFtdcTradeCodeType TradeCode;
  TThostFtdcBankIDType BankID;
  TThostFtdcBankBrchIDType BankBranchID;
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcBranchIDType BrokerBranchID;
  TThostFtdcDateType TradeDate;
  TThostFtdcTimeType TradeTime;
  TThostFtdcBankSerialType BankSerial;
  TThostFtdcDateType TradingDay;
  int PlateSerial;
  char LastFragment;
  int SessionID;
  TThostFtdcPersonNameType CustomerName;
  char IdCardType;
  TThostFtdcIdentifiedCardNoType IdentifiedCardNo;
  char CustType;
  TThostFtdcBankAccountType BankAccount;
  TThostFtdcPasswordType BankPassWord;
  TThostFtdcAccountIDType AccountID;
  TThostFtdcPasswordType Password;
  int FutureSerial;
  int InstallID;
  TThostFtdcUserIDType UserID;
  char VerifyCertNoFlag;
  TThostFtdcCurrencyIDType CurrencyID;
  TThostFtdcDigestType Digest;
  char BankAccType;
  TThostFtdcDeviceIDType DeviceID;
  char BankSecuAccType;
  char BrokerIDByBank[33];
  TThostFtdcBankAccountType BankSecuAcc;
  char BankPwdFlag;
  char SecuPwdFlag;
  TThostFtdcOperNoType OperNo;
  int RequestID;
  int TID;
  // The balance in use at the bank, which may be more than BankFetchAmount; only the latter bounds
  // a transfer to the futures account. Both have a meaning only when ErrorID is 0.
  double BankUseAmount;
  double BankFetchAmount;
  int ErrorID;
  TThostFtdcErrorMsgType ErrorMsg;
};
static_assert(sizeof(CThostFtdcNotifyQueryAccountField) == 632);

// ----------------------------------------------------------------------------------------
// Query requests
// ----------------------------------------------------------------------------------------

struct CThostFtdcQryOrderField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  TThostFtdcInstrumentIDType InstrumentID;
  TThostFtdcExchangeIDType ExchangeID;
  TThostFtdcOrderSysIDType OrderSysID;
  TThostFtdcTimeType InsertTimeStart;
  TThostFtdcTimeType InsertTimeEnd;
};
static_assert(sizeof(CThostFtdcQryOrderField) == 103);

// The same size and field widths as the order query, with TradeID in place of OrderSysID. Mixing
// them up passes a size check, so the request kind must tell them apart.
struct CThostFtdcQryTradeField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  TThostFtdcInstrumentIDType InstrumentID;
  TThostFtdcExchangeIDType ExchangeID;
  TThostFtdcTradeIDType TradeID;
  TThostFtdcTimeType TradeTimeStart;
  TThostFtdcTimeType TradeTimeEnd;
};
static_assert(sizeof(CThostFtdcQryTradeField) == 103);

struct CThostFtdcQryInvestorPositionField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  TThostFtdcInstrumentIDType InstrumentID;
};
static_assert(sizeof(CThostFtdcQryInvestorPositionField) == 55);

// Asks by investor, while the answer names the account in AccountID. CurrencyID picks one of the
// account's currencies.
struct CThostFtdcQryTradingAccountField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  TThostFtdcCurrencyIDType CurrencyID;
};
static_assert(sizeof(CThostFtdcQryTradingAccountField) == 28);

struct CThostFtdcQryInvestorField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
};
static_assert(sizeof(CThostFtdcQryInvestorField) == 24);

struct CThostFtdcQryTradingCodeField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  TThostFtdcExchangeIDType ExchangeID;
  TThostFtdcClientIDType ClientID;
  char ClientIDType;
};
static_assert(sizeof(CThostFtdcQryTradingCodeField) == 45);

struct CThostFtdcQryInstrumentMarginRateField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  TThostFtdcInstrumentIDType InstrumentID;
  // Margin rates can differ by hedge flag, so the flag is part of the question; the commission
  // query has no such field.
  char HedgeFlag;
};
static_assert(sizeof(CThostFtdcQryInstrumentMarginRateField) == 56);

struct CThostFtdcQryInstrumentCommissionRateField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  TThostFtdcInstrumentIDType InstrumentID;
};
static_assert(sizeof(CThostFtdcQryInstrumentCommissionRateField) == 55);

struct CThostFtdcQryExchangeField {
  TThostFtdcExchangeIDType ExchangeID;
};
static_assert(sizeof(CThostFtdcQryExchangeField) == 9);

struct CThostFtdcQryInstrumentField {
  TThostFtdcInstrumentIDType InstrumentID;
  TThostFtdcExchangeIDType ExchangeID;
  TThostFtdcExchangeInstIDType ExchangeInstID;
  // Selects all instruments of one product, which keeps an answer much smaller than a query
  // without filters.
  TThostFtdcProductIDType ProductID;
};
static_assert(sizeof(CThostFtdcQryInstrumentField) == 102);

struct CThostFtdcQryDepthMarketDataField {
  TThostFtdcInstrumentIDType InstrumentID;
};
static_assert(sizeof(CThostFtdcQryDepthMarketDataField) == 31);

struct CThostFtdcQrySettlementInfoField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  // Names the day whose statement is wanted; the answer can come in several pieces.
  TThostFtdcDateType TradingDay;
};
static_assert(sizeof(CThostFtdcQrySettlementInfoField) == 33);

struct CThostFtdcQryTransferBankField {
  TThostFtdcBankIDType BankID;
  TThostFtdcBankBrchIDType BankBrchID;
};
static_assert(sizeof(CThostFtdcQryTransferBankField) == 9);

struct CThostFtdcQryInvestorPositionDetailField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  TThostFtdcInstrumentIDType InstrumentID;
};
static_assert(sizeof(CThostFtdcQryInvestorPositionDetailField) == 55);

struct CThostFtdcQryNoticeField {
  TThostFtdcBrokerIDType BrokerID;
};
static_assert(sizeof(CThostFtdcQryNoticeField) == 11);

struct CThostFtdcQrySettlementInfoConfirmField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
};
static_assert(sizeof(CThostFtdcQrySettlementInfoConfirmField) == 24);

// Filters by the combination's own id and not by that of a leg. The layout equals the position
// query, 55 bytes, though the last field has another meaning.
struct CThostFtdcQryInvestorPositionCombineDetailField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  TThostFtdcInstrumentIDType CombInstrumentID;
};
static_assert(sizeof(CThostFtdcQryInvestorPositionCombineDetailField) == 55);

struct CThostFtdcQryCFMMCTradingAccountKeyField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
};
static_assert(sizeof(CThostFtdcQryCFMMCTradingAccountKeyField) == 24);

// Here the account is named by AccountID. It has the same width as InvestorID, so the compiler
// accepts either one, but in CTP the two identify different things.
struct CThostFtdcQryTransferSerialField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcAccountIDType AccountID;
  TThostFtdcBankIDType BankID;
  TThostFtdcCurrencyIDType CurrencyID;
};
static_assert(sizeof(CThostFtdcQryTransferSerialField) == 32);

struct CThostFtdcQryContractBankField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcBankIDType BankID;
  TThostFtdcBankBrchIDType BankBrchID;
};
static_assert(sizeof(CThostFtdcQryContractBankField) == 20);

struct CThostFtdcQryParkedOrderField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  TThostFtdcInstrumentIDType InstrumentID;
  TThostFtdcExchangeIDType ExchangeID;
};
static_assert(sizeof(CThostFtdcQryParkedOrderField) == 64);

struct CThostFtdcQryParkedOrderActionField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  // Names the instrument of the parked cancel. This query is byte for byte laid out like the one
  // for parked orders, yet its answers are CThostFtdcParkedOrderActionField records.
  TThostFtdcInstrumentIDType InstrumentID;
  TThostFtdcExchangeIDType ExchangeID;
};
static_assert(sizeof(CThostFtdcQryParkedOrderActionField) == 64);

struct CThostFtdcQryTradingNoticeField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
};
static_assert(sizeof(CThostFtdcQryTradingNoticeField) == 24);

struct CThostFtdcQryBrokerTradingParamsField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcInvestorIDType InvestorID;
  TThostFtdcCurrencyIDType CurrencyID;
};
static_assert(sizeof(CThostFtdcQryBrokerTradingParamsField) == 28);

// ExchangeID comes before InstrumentID here, the reverse of the parked-order queries, so fill the
// fields by name and not from a shared block.
struct CThostFtdcQryBrokerTradingAlgosField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcExchangeIDType ExchangeID;
  TThostFtdcInstrumentIDType InstrumentID;
};
static_assert(sizeof(CThostFtdcQryBrokerTradingAlgosField) == 51);

struct CThostFtdcQryAccountregisterField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcAccountIDType AccountID;
  TThostFtdcBankIDType BankID;
  TThostFtdcBankBrchIDType BankBranchID;
  // Follows BankBranchID, which the transfer serial query lacks; the currency therefore lies at
  // byte 33 here and at byte 28 there.
  TThostFtdcCurrencyIDType CurrencyID;
};
static_assert(sizeof(CThostFtdcQryAccountregisterField) == 37);

// The login request keeps what the market-data side saves (its first 156 bytes).
static_assert(offsetof(CThostFtdcReqUserLoginField, UserProductInfo) +
                  sizeof(CThostFtdcReqUserLoginField::UserProductInfo) <=
              156);

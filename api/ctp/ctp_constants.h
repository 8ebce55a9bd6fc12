// The single-character codes of the CTP-style field records, the resume types of the
// private and public flows, and the return codes of the request functions.
//
// A zero byte in a code field means "not set"; every code below is a printable
// character, as the brokers send them.
#pragma once

// How a flow (the private flow of one's own orders and trades, the public flow of
// exchange notices) starts when an API object first connects. An automatic
// reconnection of the same object always continues each flow where it stopped.
enum THOST_TE_RESUME_TYPE {
  THOST_TERT_RESTART = 0,  // replay the trading day's flow from its start
  THOST_TERT_RESUME = 1,   // continue after the last record this client received
  THOST_TERT_QUICK = 2,    // only what comes after the login
};

namespace ctp {

// Direction (orders, trades).
constexpr char kDirectionBuy = '0';
constexpr char kDirectionSell = '1';

// Offset flag (CombOffsetFlag[0] of orders, OffsetFlag of trades).
constexpr char kOffsetOpen = '0';
constexpr char kOffsetClose = '1';
constexpr char kOffsetForceClose = '2';
constexpr char kOffsetCloseToday = '3';
constexpr char kOffsetCloseYesterday = '4';
constexpr char kOffsetForceOff = '5';
constexpr char kOffsetLocalForceClose = '6';

// Hedge flag (CombHedgeFlag[0] of orders, HedgeFlag of trades and positions).
constexpr char kHedgeSpeculation = '1';
constexpr char kHedgeArbitrage = '2';
constexpr char kHedgeHedge = '3';

// Order price type.
constexpr char kPriceTypeAnyPrice = '1';  // a market order
constexpr char kPriceTypeLimitPrice = '2';
constexpr char kPriceTypeBestPrice = '3';
constexpr char kPriceTypeLastPrice = '4';

// Time condition.
constexpr char kTimeConditionIOC = '1';  // immediate or cancel
constexpr char kTimeConditionGFS = '2';  // good for the session
constexpr char kTimeConditionGFD = '3';  // good for the day
constexpr char kTimeConditionGTD = '4';  // good till GTDDate
constexpr char kTimeConditionGTC = '5';  // good till cancelled
constexpr char kTimeConditionGFA = '6';  // good for the auction

// Volume condition.
constexpr char kVolumeConditionAny = '1';
constexpr char kVolumeConditionMin = '2';  // at least MinVolume
constexpr char kVolumeConditionAll = '3';

// Contingent condition.
constexpr char kContingentImmediately = '1';
constexpr char kContingentTouch = '2';
constexpr char kContingentTouchProfit = '3';
constexpr char kContingentParkedOrder = '4';

// Force close reason.
constexpr char kForceCloseNotForceClose = '0';
constexpr char kForceCloseLackDeposit = '1';

// Order status.
constexpr char kOrderStatusAllTraded = '0';
constexpr char kOrderStatusPartTradedQueueing = '1';
constexpr char kOrderStatusPartTradedNotQueueing = '2';
constexpr char kOrderStatusNoTradeQueueing = '3';
constexpr char kOrderStatusNoTradeNotQueueing = '4';
constexpr char kOrderStatusCanceled = '5';
constexpr char kOrderStatusUnknown = 'a';
constexpr char kOrderStatusNotTouched = 'b';
constexpr char kOrderStatusTouched = 'c';

// Order submit status.
constexpr char kSubmitInsertSubmitted = '0';
constexpr char kSubmitCancelSubmitted = '1';
constexpr char kSubmitModifySubmitted = '2';
constexpr char kSubmitAccepted = '3';
constexpr char kSubmitInsertRejected = '4';
constexpr char kSubmitCancelRejected = '5';
constexpr char kSubmitModifyRejected = '6';

// Order action status (OrderActionStatus of a cancel report).
constexpr char kActionStatusSubmitted = 'a';
constexpr char kActionStatusAccepted = 'b';
constexpr char kActionStatusRejected = 'c';

// Order type and order source.
constexpr char kOrderTypeNormal = '0';
constexpr char kOrderSourceParticipant = '0';
constexpr char kOrderSourceAdministrator = '1';

// Action flag of a cancel request.
constexpr char kActionFlagDelete = '0';
constexpr char kActionFlagModify = '3';

// Position direction (PosiDirection).
constexpr char kPosiDirectionNet = '1';
constexpr char kPosiDirectionLong = '2';
constexpr char kPosiDirectionShort = '3';

// Position date.
constexpr char kPositionDateToday = '1';
constexpr char kPositionDateHistory = '2';

// Position date type of an instrument: whether its exchange keeps today's and earlier
// positions apart (SHFE, INE) or not.
constexpr char kPositionDateTypeUseHistory = '1';
constexpr char kPositionDateTypeNoUseHistory = '2';

// Position type of an instrument.
constexpr char kPositionTypeNet = '1';
constexpr char kPositionTypeGross = '2';

// Product class.
constexpr char kProductClassFutures = '1';
constexpr char kProductClassOptions = '2';
constexpr char kProductClassCombination = '3';

// Instrument life phase.
constexpr char kLifePhaseNotStart = '0';
constexpr char kLifePhaseStarted = '1';
constexpr char kLifePhasePause = '2';
constexpr char kLifePhaseExpired = '3';

// Instrument status (pushed trading-session states).
constexpr char kInstrumentStatusBeforeTrading = '0';
constexpr char kInstrumentStatusNoTrading = '1';
constexpr char kInstrumentStatusContinous = '2';
constexpr char kInstrumentStatusAuctionOrdering = '3';
constexpr char kInstrumentStatusAuctionBalance = '4';
constexpr char kInstrumentStatusAuctionMatch = '5';
constexpr char kInstrumentStatusClosed = '6';

// Trading role and trade type of a fill.
constexpr char kTradingRoleBroker = '1';
constexpr char kTradeTypeCommon = '0';
constexpr char kPriceSourceLastPrice = '0';

// Exchange property.
constexpr char kExchangePropertyNormal = '0';

// Bank-futures transfers: trade codes, password flags.
constexpr const char* kTradeCodeBankToFuture = "202001";
constexpr const char* kTradeCodeFutureToBank = "202002";
constexpr const char* kTradeCodeQueryBankBalance = "204002";
constexpr char kPwdFlagNoCheck = '0';
constexpr char kPwdFlagBlankCheck = '1';
constexpr char kPwdFlagEncryptedCheck = '2';

// Resume types as plain numbers (the values of THOST_TE_RESUME_TYPE).
constexpr int kResumeRestart = THOST_TERT_RESTART;
constexpr int kResumeResume = THOST_TERT_RESUME;
constexpr int kResumeQuick = THOST_TERT_QUICK;

// Return codes of the Req... functions.
constexpr int kReqSent = 0;
constexpr int kReqNotConnected = -1;      // no connection to the front (network failure)
constexpr int kReqTooManyPending = -2;    // too many requests not yet answered
constexpr int kReqTooManyPerSecond = -3;  // request rate exceeded

// Reasons given to OnFrontDisconnected.
constexpr int kDisconnectReadFailed = 0x1001;
constexpr int kDisconnectWriteFailed = 0x1002;
constexpr int kDisconnectHeartbeatTimeout = 0x2001;
constexpr int kDisconnectHeartbeatSendFailed = 0x2002;
constexpr int kDisconnectBadMessage = 0x2003;

}  // namespace ctp

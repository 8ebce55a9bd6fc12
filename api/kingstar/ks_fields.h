// The field records of KingstarAPI (KSTradeAPI, KSMarketDataAPI), namespace KingstarAPI.
//
// The vendor's records carry the CTP-style records' fields under the same names and in
// the same order, with a longer instrument id (80 characters and the NUL) and a longer
// error text (up to 255 characters), some extra fields, and the sizes the Kingstar
// adapter relies on (checked below; reserved bytes at the end make up the difference).
// Natural alignment, like the CTP-style records.
//
// Each record's shared fields are listed once, in a KS_FIELDS_<record>(X) list of
// X(type, name, array bounds); the vendor struct is declared from it and the
// conversion between the two layouts (api/kingstar/ks_convert.h) is generated from it.
#pragma once

#include <cstddef>

#include "api/ctp/ctp_fields.h"

namespace KingstarAPI {

// Kinds of text fields: those of the CTP-style API, but for the instrument id.
using ::TThostFtdcBrokerIDType;
using ::TThostFtdcDateType;
using ::TThostFtdcInvestorIDType;
using ::TThostFtdcPasswordType;
using ::TThostFtdcProductInfoType;
using ::TThostFtdcTimeType;
using ::TThostFtdcUserIDType;
// Declared here instead of being taken over by a using-declaration. Inside this namespace the name
// hides the global one, so a list entry X(TThostFtdcInstrumentIDType, InstrumentID, ) gives 81
// bytes in the structs below. Bringing in the global name as well would clash with this typedef if
// the two widths differ. The width also enters the size checks, so changing it fails the assert of
// a record that holds an instrument id, unless padding or reserved bytes are adjusted to match.
typedef char TThostFtdcInstrumentIDType[81];
using ::TThostFtdcAccountIDType;
using ::TThostFtdcAddressType;
using ::TThostFtdcAppIDType;
using ::TThostFtdcAuthCodeType;
using ::TThostFtdcBankAccountType;
using ::TThostFtdcBankBrchIDType;
using ::TThostFtdcBankIDType;
using ::TThostFtdcBankNameType;
using ::TThostFtdcBankSerialType;
using ::TThostFtdcBranchIDType;
using ::TThostFtdcBusinessUnitType;
using ::TThostFtdcClientIDType;
using ::TThostFtdcCombHedgeFlagType;
using ::TThostFtdcCombOffsetFlagType;
using ::TThostFtdcContentType;
using ::TThostFtdcCurrencyIDType;
using ::TThostFtdcDeviceIDType;
using ::TThostFtdcDigestType;
using ::TThostFtdcErrorMsgType;
using ::TThostFtdcExchangeIDType;
using ::TThostFtdcExchangeInstIDType;
using ::TThostFtdcExchangeNameType;
using ::TThostFtdcIdentifiedCardNoType;
using ::TThostFtdcInstrumentNameType;
using ::TThostFtdcInvestorGroupIDType;
using ::TThostFtdcIPAddressType;
using ::TThostFtdcMacAddressType;
using ::TThostFtdcModelIDType;
using ::TThostFtdcOperNoType;
using ::TThostFtdcOrderLocalIDType;
using ::TThostFtdcOrderRefType;
using ::TThostFtdcOrderSysIDType;
using ::TThostFtdcParticipantIDType;
using ::TThostFtdcPartyNameType;
using ::TThostFtdcPersonNameType;
using ::TThostFtdcProductIDType;
using ::TThostFtdcSettlementGroupIDType;
using ::TThostFtdcStatusMsgType;
using ::TThostFtdcSystemNameType;
using ::TThostFtdcTelephoneType;
using ::TThostFtdcTradeCodeType;
using ::TThostFtdcTradeIDType;
using ::TThostFtdcTraderIDType;

// Turns one list entry into a member declaration with its own semicolon, so nothing is needed
// between a list and a member written after it. The bounds come after the name because C++ puts
// array bounds there: X(char, ParkedOrderID, [13]) becomes char ParkedOrderID[13]; and X(int,
// ErrorID, ) becomes a plain int. Types that are array typedefs already take empty bounds too. The
// conversion passes its own macro to the same lists and uses only the name, so a listed name must
// exist on both sides.
#define KS_DECLARE_FIELD(type, name, bounds) type name bounds;

// The text has bounds of its own here, while the other records with an ErrorMsg use
// TThostFtdcErrorMsgType. A long text can therefore be cut on its way to the CTP-style record; on
// the way back the unused part of the 256 bytes is filled with zeros. ErrorID is copied as a
// number and must be an int on both sides, or the static_assert in ConvertField stops the build.
#define KS_FIELDS_RspInfo(X) \
  X(int, ErrorID, )          \
  X(char, ErrorMsg, [256])
// The order of a list is the order in memory. Conversion goes by name and still compiles after two
// entries are swapped, and the size check sees only the total, so an exchange of two fields of
// equal width goes unnoticed by both. Treat the order as part of the binary layout.
struct CThostFtdcRspInfoField {
  KS_FIELDS_RspInfo(KS_DECLARE_FIELD)
};
// 4 bytes of int and 256 of text make 260, a multiple of the int's alignment, so there is no
// padding.
static_assert(sizeof(CThostFtdcRspInfoField) == 260);

// The list name and the struct name must share the same middle part, here ReqAuthenticate:
// KS_CONVERSION builds KS_FIELDS_<record> and CThostFtdc<record>Field from that one token. A new
// record also needs its own KS_CONVERSION line in ks_convert.h, or it has neither a Convert nor a
// VendorRecord mapping.
#define KS_FIELDS_ReqAuthenticate(X)              \
  X(TThostFtdcBrokerIDType, BrokerID, )           \
  X(TThostFtdcUserIDType, UserID, )               \
  X(TThostFtdcProductInfoType, UserProductInfo, ) \
  X(TThostFtdcAuthCodeType, AuthCode, )           \
  X(TThostFtdcAppIDType, AppID, )
struct CThostFtdcReqAuthenticateField {
  KS_FIELDS_ReqAuthenticate(KS_DECLARE_FIELD)
};
// Only char arrays, so the alignment is 1 and the size is the plain sum of the widths: 11 + 16 +
// 11 + 17 + 33 = 88.
static_assert(sizeof(CThostFtdcReqAuthenticateField) == 88);

#define KS_FIELDS_RspAuthenticate(X)    \
  X(TThostFtdcBrokerIDType, BrokerID, ) \
  X(TThostFtdcUserIDType, UserID, )     \
  X(TThostFtdcProductInfoType, UserProductInfo, )
struct CThostFtdcRspAuthenticateField {
  KS_FIELDS_RspAuthenticate(KS_DECLARE_FIELD)
};
// 11 + 16 + 11 = 38, the same three leading fields as ReqAuthenticate. The remaining 50 bytes
// there are AuthCode and AppID, which this record does not carry.
static_assert(sizeof(CThostFtdcRspAuthenticateField) == 38);

// Three entries share the product info type and two the password type, so a changed width in one
// of these typedefs moves several fields at once. All entries are text and go through the array
// overload of ConvertField, which leaves each target terminated even if the source fills its whole
// array.
#define KS_FIELDS_ReqUserLogin(X)                      \
  X(TThostFtdcDateType, TradingDay, )                  \
  X(TThostFtdcBrokerIDType, BrokerID, )                \
  X(TThostFtdcUserIDType, UserID, )                    \
  X(TThostFtdcPasswordType, Password, )                \
  X(TThostFtdcProductInfoType, UserProductInfo, )      \
  X(TThostFtdcProductInfoType, InterfaceProductInfo, ) \
  X(TThostFtdcProductInfoType, ProtocolInfo, )         \
  X(TThostFtdcMacAddressType, MacAddress, )            \
  X(TThostFtdcPasswordType, OneTimePassword, )         \
  X(TThostFtdcIPAddressType, ClientIPAddress, )
struct CThostFtdcReqUserLoginField {
  KS_FIELDS_ReqUserLogin(KS_DECLARE_FIELD)
};
// No padding between char arrays: 9 + 11 + 16 + 41 + 3 * 11 + 21 + 41 + 16 = 188.
static_assert(sizeof(CThostFtdcReqUserLoginField) == 188);

// The two ints in the middle give the record an alignment of 4, although most of its fields are
// text. MaxOrderRef is text as well: it is copied as characters, so leading blanks or zeros
// survive the conversion.
#define KS_FIELDS_RspUserLogin(X)           \
  X(TThostFtdcDateType, TradingDay, )       \
  X(TThostFtdcTimeType, LoginTime, )        \
  X(TThostFtdcBrokerIDType, BrokerID, )     \
  X(TThostFtdcUserIDType, UserID, )         \
  X(TThostFtdcSystemNameType, SystemName, ) \
  X(int, FrontID, )                         \
  X(int, SessionID, )                       \
  X(TThostFtdcOrderRefType, MaxOrderRef, )  \
  X(TThostFtdcTimeType, SHFETime, )         \
  X(TThostFtdcTimeType, DCETime, )          \
  X(TThostFtdcTimeType, CZCETime, )         \
  X(TThostFtdcTimeType, FFEXTime, )         \
  X(TThostFtdcTimeType, INETime, )
struct CThostFtdcRspUserLoginField {
  KS_FIELDS_RspUserLogin(KS_DECLARE_FIELD)
};
// The first five texts end at 86, FrontID starts at 88 after two bytes of padding, SessionID at 92
// and MaxOrderRef at 96. The five times end at 154, and the size is rounded up to 156. With 1-byte
// packing the sum would be 152, so this check also catches a packing setting left active by
// another header.
static_assert(sizeof(CThostFtdcRspUserLoginField) == 156);

#define KS_FIELDS_UserLogout(X)         \
  X(TThostFtdcBrokerIDType, BrokerID, ) \
  X(TThostFtdcUserIDType, UserID, )
struct CThostFtdcUserLogoutField {
  KS_FIELDS_UserLogout(KS_DECLARE_FIELD)
};
// 11 + 16 = 27. With alignment 1 an odd size stands as it is, and no tail padding is added.
static_assert(sizeof(CThostFtdcUserLogoutField) == 27);

// OldPassword and NewPassword have the same type. Swapping them in the list would pass both the
// size check and the conversion, yet each would sit at the other's offset, so their order has to
// be kept by hand.
#define KS_FIELDS_UserPasswordUpdate(X)    \
  X(TThostFtdcBrokerIDType, BrokerID, )    \
  X(TThostFtdcUserIDType, UserID, )        \
  X(TThostFtdcPasswordType, OldPassword, ) \
  X(TThostFtdcPasswordType, NewPassword, )
struct CThostFtdcUserPasswordUpdateField {
  KS_FIELDS_UserPasswordUpdate(KS_DECLARE_FIELD)
};
// 11 + 16 + 41 + 41 = 109.
static_assert(sizeof(CThostFtdcUserPasswordUpdateField) == 109);

// Identified by AccountID, 13 bytes, where UserPasswordUpdate has the 16-byte UserID, and with a
// currency at the end. The password fields thus start at 24 instead of 27, and the two records
// cannot stand in for each other.
#define KS_FIELDS_TradingAccountPasswordUpdate(X) \
  X(TThostFtdcBrokerIDType, BrokerID, )           \
  X(TThostFtdcAccountIDType, AccountID, )         \
  X(TThostFtdcPasswordType, OldPassword, )        \
  X(TThostFtdcPasswordType, NewPassword, )        \
  X(TThostFtdcCurrencyIDType, CurrencyID, )
struct CThostFtdcTradingAccountPasswordUpdateField {
  KS_FIELDS_TradingAccountPasswordUpdate(KS_DECLARE_FIELD)
};
// 11 + 13 + 41 + 41 + 4 = 110.
static_assert(sizeof(CThostFtdcTradingAccountPasswordUpdateField) == 110);

// The only field is the instrument id, so the assert below pins the width of the namespace's own
// typedef directly: if that typedef changes, this is the simplest check to read.
#define KS_FIELDS_SpecificInstrument(X) X(TThostFtdcInstrumentIDType, InstrumentID, )
struct CThostFtdcSpecificInstrumentField {
  KS_FIELDS_SpecificInstrument(KS_DECLARE_FIELD)
};
static_assert(sizeof(CThostFtdcSpecificInstrumentField) == 81);

// Both flags named Comb... are char arrays of 5 bytes, not single codes, so they are converted as
// text up to the first NUL. OrderPriceType, Direction and the conditions are single chars and are
// copied unchanged, without any check of their value.
#define KS_FIELDS_InputOrder(X)                     \
  X(TThostFtdcBrokerIDType, BrokerID, )             \
  X(TThostFtdcInvestorIDType, InvestorID, )         \
  X(TThostFtdcInstrumentIDType, InstrumentID, )     \
  X(TThostFtdcOrderRefType, OrderRef, )             \
  X(TThostFtdcUserIDType, UserID, )                 \
  X(char, OrderPriceType, )                         \
  X(char, Direction, )                              \
  X(TThostFtdcCombOffsetFlagType, CombOffsetFlag, ) \
  X(TThostFtdcCombHedgeFlagType, CombHedgeFlag, )   \
  X(double, LimitPrice, )                           \
  X(int, VolumeTotalOriginal, )                     \
  X(char, TimeCondition, )                          \
  X(TThostFtdcDateType, GTDDate, )                  \
  X(char, VolumeCondition, )                        \
  X(int, MinVolume, )                               \
  X(char, ContingentCondition, )                    \
  X(double, StopPrice, )                            \
  X(char, ForceCloseReason, )                       \
  X(int, IsAutoSuspend, )                           \
  X(TThostFtdcBusinessUnitType, BusinessUnit, )     \
  X(int, RequestID, )                               \
  X(int, UserForceClose, )                          \
  X(int, IsSwapOrder, )
// ExchangeID is kept out of the list, so neither Convert touches it by name: towards this record
// it is left zeroed, and from this record it is dropped. Code that wants to send an exchange has
// to set it after calling Convert, because Convert clears the whole record first. Moving it into
// the list would require a field of that name in the CTP-style record.
struct CThostFtdcInputOrderField {
  KS_FIELDS_InputOrder(KS_DECLARE_FIELD)
      TThostFtdcExchangeIDType ExchangeID;  // the vendor's own: the order's exchange
};
// LimitPrice is aligned to 152, StopPrice to 184, RequestID to 224; IsSwapOrder ends at 236.
// ExchangeID takes 236 to 245, and the double alignment rounds the size up to 248. The three bytes
// at the end are slack: a further char there would not change the size and so would not be caught
// here.
static_assert(sizeof(CThostFtdcInputOrderField) == 248);

// The first 21 fields, up to RequestID, are those of InputOrder at the same offsets, ending at
// 228. After that the layouts part: here OrderLocalID follows, where InputOrder has
// UserForceClose. Copying the common start as raw bytes beyond RequestID would mix up fields.
#define KS_FIELDS_Order(X)                          \
  X(TThostFtdcBrokerIDType, BrokerID, )             \
  X(TThostFtdcInvestorIDType, InvestorID, )         \
  X(TThostFtdcInstrumentIDType, InstrumentID, )     \
  X(TThostFtdcOrderRefType, OrderRef, )             \
  X(TThostFtdcUserIDType, UserID, )                 \
  X(char, OrderPriceType, )                         \
  X(char, Direction, )                              \
  X(TThostFtdcCombOffsetFlagType, CombOffsetFlag, ) \
  X(TThostFtdcCombHedgeFlagType, CombHedgeFlag, )   \
  X(double, LimitPrice, )                           \
  X(int, VolumeTotalOriginal, )                     \
  X(char, TimeCondition, )                          \
  X(TThostFtdcDateType, GTDDate, )                  \
  X(char, VolumeCondition, )                        \
  X(int, MinVolume, )                               \
  X(char, ContingentCondition, )                    \
  X(double, StopPrice, )                            \
  X(char, ForceCloseReason, )                       \
  X(int, IsAutoSuspend, )                           \
  X(TThostFtdcBusinessUnitType, BusinessUnit, )     \
  X(int, RequestID, )                               \
  X(TThostFtdcOrderLocalIDType, OrderLocalID, )     \
  X(TThostFtdcExchangeIDType, ExchangeID, )         \
  X(TThostFtdcParticipantIDType, ParticipantID, )   \
  X(TThostFtdcClientIDType, ClientID, )             \
  X(TThostFtdcExchangeInstIDType, ExchangeInstID, ) \
  X(TThostFtdcTraderIDType, TraderID, )             \
  X(int, InstallID, )                               \
  X(char, OrderSubmitStatus, )                      \
  X(int, NotifySequence, )                          \
  X(TThostFtdcDateType, TradingDay, )               \
  X(int, SettlementID, )                            \
  X(TThostFtdcOrderSysIDType, OrderSysID, )         \
  X(char, OrderSource, )                            \
  X(char, OrderStatus, )                            \
  X(char, OrderType, )                              \
  X(int, VolumeTraded, )                            \
  X(int, VolumeTotal, )                             \
  X(TThostFtdcDateType, InsertDate, )               \
  X(TThostFtdcTimeType, InsertTime, )               \
  X(TThostFtdcTimeType, ActiveTime, )               \
  X(TThostFtdcTimeType, SuspendTime, )              \
  X(TThostFtdcTimeType, UpdateTime, )               \
  X(TThostFtdcTimeType, CancelTime, )               \
  X(TThostFtdcTraderIDType, ActiveTraderID, )       \
  X(TThostFtdcParticipantIDType, ClearingPartID, )  \
  X(int, SequenceNo, )                              \
  X(int, FrontID, )                                 \
  X(int, SessionID, )                               \
  X(TThostFtdcProductInfoType, UserProductInfo, )   \
  X(TThostFtdcStatusMsgType, StatusMsg, )           \
  X(int, UserForceClose, )                          \
  X(TThostFtdcUserIDType, ActiveUserID, )           \
  X(int, BrokerOrderSeq, )                          \
  X(TThostFtdcOrderSysIDType, RelativeOrderSysID, ) \
  X(int, ZCETotalTradedVolume, )                    \
  X(int, IsSwapOrder, )
// Reserved can follow the list on the same line because the last entry brings its own semicolon.
// It is not in the list, so Convert leaves it zero towards this record and ignores it in the other
// direction.
struct CThostFtdcOrderField {
  KS_FIELDS_Order(KS_DECLARE_FIELD) char Reserved[192];
};
// IsSwapOrder ends at 632, and 632 + 192 = 824, a multiple of 8, so Reserved fills the record
// exactly. A field added to the list has to be taken out of Reserved: one more int would start at
// 632 and leave 188 bytes. Padding the new field causes has to be counted too.
static_assert(sizeof(CThostFtdcOrderField) == 824);

// OrderRef, OrderSysID, OrderLocalID and TradeID are texts, so they are copied as characters and
// not as numbers. OffsetFlag and HedgeFlag are single chars here, while the order records hold the
// corresponding CombOffsetFlag and CombHedgeFlag as arrays.
#define KS_FIELDS_Trade(X)                          \
  X(TThostFtdcBrokerIDType, BrokerID, )             \
  X(TThostFtdcInvestorIDType, InvestorID, )         \
  X(TThostFtdcInstrumentIDType, InstrumentID, )     \
  X(TThostFtdcOrderRefType, OrderRef, )             \
  X(TThostFtdcUserIDType, UserID, )                 \
  X(TThostFtdcExchangeIDType, ExchangeID, )         \
  X(TThostFtdcTradeIDType, TradeID, )               \
  X(char, Direction, )                              \
  X(TThostFtdcOrderSysIDType, OrderSysID, )         \
  X(TThostFtdcParticipantIDType, ParticipantID, )   \
  X(TThostFtdcClientIDType, ClientID, )             \
  X(char, TradingRole, )                            \
  X(TThostFtdcExchangeInstIDType, ExchangeInstID, ) \
  X(char, OffsetFlag, )                             \
  X(char, HedgeFlag, )                              \
  X(double, Price, )                                \
  X(int, Volume, )                                  \
  X(TThostFtdcDateType, TradeDate, )                \
  X(TThostFtdcTimeType, TradeTime, )                \
  X(char, TradeType, )                              \
  X(char, PriceSource, )                            \
  X(TThostFtdcTraderIDType, TraderID, )             \
  X(TThostFtdcOrderLocalIDType, OrderLocalID, )     \
  X(TThostFtdcParticipantIDType, ClearingPartID, )  \
  X(TThostFtdcBusinessUnitType, BusinessUnit, )     \
  X(int, SequenceNo, )                              \
  X(TThostFtdcDateType, TradingDay, )               \
  X(int, SettlementID, )                            \
  X(int, BrokerOrderSeq, )                          \
  X(char, TradeSource, )
struct CThostFtdcTradeField {
  KS_FIELDS_Trade(KS_DECLARE_FIELD)
};
// HedgeFlag ends at 242 and Price is moved to 248, Volume follows at 256, and BrokerOrderSeq ends
// at 372. TradeSource makes it 373, rounded up to 376 for the double. There is no Reserved here,
// so more than three further bytes at the end would change the size.
static_assert(sizeof(CThostFtdcTradeField) == 376);

// InstrumentID comes last, not near the front as in the order records, so the wider id shifts no
// other field of this record. Code that reads the offsets must not assume the order layout.
#define KS_FIELDS_InputOrderAction(X)       \
  X(TThostFtdcBrokerIDType, BrokerID, )     \
  X(TThostFtdcInvestorIDType, InvestorID, ) \
  X(int, OrderActionRef, )                  \
  X(TThostFtdcOrderRefType, OrderRef, )     \
  X(int, RequestID, )                       \
  X(int, FrontID, )                         \
  X(int, SessionID, )                       \
  X(TThostFtdcExchangeIDType, ExchangeID, ) \
  X(TThostFtdcOrderSysIDType, OrderSysID, ) \
  X(char, ActionFlag, )                     \
  X(double, LimitPrice, )                   \
  X(int, VolumeChange, )                    \
  X(TThostFtdcUserIDType, UserID, )         \
  X(TThostFtdcInstrumentIDType, InstrumentID, )
struct CThostFtdcInputOrderActionField {
  KS_FIELDS_InputOrderAction(KS_DECLARE_FIELD)
};
// The ints from RequestID on start at 44, after OrderRef ends at 41. LimitPrice is at 88,
// VolumeChange at 96, UserID at 100, and InstrumentID takes 116 to 197. Rounded up to a multiple
// of 8 this is 200.
static_assert(sizeof(CThostFtdcInputOrderActionField) == 200);

// Agrees with InputOrderAction up to VolumeChange, which ends at 100. From there ActionDate
// follows, where the input record has UserID, so the same name lies at another offset in the two
// records and a copy has to go field by field.
#define KS_FIELDS_OrderAction(X)                  \
  X(TThostFtdcBrokerIDType, BrokerID, )           \
  X(TThostFtdcInvestorIDType, InvestorID, )       \
  X(int, OrderActionRef, )                        \
  X(TThostFtdcOrderRefType, OrderRef, )           \
  X(int, RequestID, )                             \
  X(int, FrontID, )                               \
  X(int, SessionID, )                             \
  X(TThostFtdcExchangeIDType, ExchangeID, )       \
  X(TThostFtdcOrderSysIDType, OrderSysID, )       \
  X(char, ActionFlag, )                           \
  X(double, LimitPrice, )                         \
  X(int, VolumeChange, )                          \
  X(TThostFtdcDateType, ActionDate, )             \
  X(TThostFtdcTimeType, ActionTime, )             \
  X(TThostFtdcTraderIDType, TraderID, )           \
  X(int, InstallID, )                             \
  X(TThostFtdcOrderLocalIDType, OrderLocalID, )   \
  X(TThostFtdcOrderLocalIDType, ActionLocalID, )  \
  X(TThostFtdcParticipantIDType, ParticipantID, ) \
  X(TThostFtdcClientIDType, ClientID, )           \
  X(TThostFtdcBusinessUnitType, BusinessUnit, )   \
  X(char, OrderActionStatus, )                    \
  X(TThostFtdcUserIDType, UserID, )               \
  X(TThostFtdcStatusMsgType, StatusMsg, )         \
  X(TThostFtdcInstrumentIDType, InstrumentID, )
struct CThostFtdcOrderActionField {
  KS_FIELDS_OrderAction(KS_DECLARE_FIELD)
};
// InstallID is aligned to 140 after TraderID ends at 139; from InstallID's end at 144 on only
// chars follow, and InstrumentID takes 311 to 392. That is already a multiple of 8, so the record
// has no slack at its end: one byte more would give 400.
static_assert(sizeof(CThostFtdcOrderActionField) == 392);

// Same fields and offsets as InputOrder up to UserForceClose, which ends at 232. ExchangeID
// follows as a listed field here, so it is converted in both directions, unlike the one InputOrder
// carries outside its list. ErrorMsg has the CTP-style width, not the 256 bytes of RspInfo.
#define KS_FIELDS_ParkedOrder(X)                    \
  X(TThostFtdcBrokerIDType, BrokerID, )             \
  X(TThostFtdcInvestorIDType, InvestorID, )         \
  X(TThostFtdcInstrumentIDType, InstrumentID, )     \
  X(TThostFtdcOrderRefType, OrderRef, )             \
  X(TThostFtdcUserIDType, UserID, )                 \
  X(char, OrderPriceType, )                         \
  X(char, Direction, )                              \
  X(TThostFtdcCombOffsetFlagType, CombOffsetFlag, ) \
  X(TThostFtdcCombHedgeFlagType, CombHedgeFlag, )   \
  X(double, LimitPrice, )                           \
  X(int, VolumeTotalOriginal, )                     \
  X(char, TimeCondition, )                          \
  X(TThostFtdcDateType, GTDDate, )                  \
  X(char, VolumeCondition, )                        \
  X(int, MinVolume, )                               \
  X(char, ContingentCondition, )                    \
  X(double, StopPrice, )                            \
  X(char, ForceCloseReason, )                       \
  X(int, IsAutoSuspend, )                           \
  X(TThostFtdcBusinessUnitType, BusinessUnit, )     \
  X(int, RequestID, )                               \
  X(int, UserForceClose, )                          \
  X(TThostFtdcExchangeIDType, ExchangeID, )         \
  X(char, ParkedOrderID, [13])                      \
  X(char, UserType, )                               \
  X(char, Status, )                                 \
  X(int, ErrorID, )                                 \
  X(TThostFtdcErrorMsgType, ErrorMsg, )             \
  X(int, IsSwapOrder, )
// Vendor-only bytes after the shared fields: zeroed by Convert towards this record, skipped on the
// way back.
struct CThostFtdcParkedOrderField {
  KS_FIELDS_ParkedOrder(KS_DECLARE_FIELD) char Reserved[172];
};
// ErrorID is at 256 and ErrorMsg takes 260 to 341. IsSwapOrder has to be aligned and starts at
// 344, so the shared fields end at 348, and 348 + 172 = 520.
static_assert(sizeof(CThostFtdcParkedOrderField) == 520);

// Begins with the complete InputOrderAction list, up to InstrumentID ending at 197.
// ParkedOrderActionID starts right there, in what is tail padding of the shorter record, so the
// two structs are not nested inside one another: copying sizeof(CThostFtdcInputOrderActionField)
// bytes over this one would overwrite the first three characters of the id.
#define KS_FIELDS_ParkedOrderAction(X)          \
  X(TThostFtdcBrokerIDType, BrokerID, )         \
  X(TThostFtdcInvestorIDType, InvestorID, )     \
  X(int, OrderActionRef, )                      \
  X(TThostFtdcOrderRefType, OrderRef, )         \
  X(int, RequestID, )                           \
  X(int, FrontID, )                             \
  X(int, SessionID, )                           \
  X(TThostFtdcExchangeIDType, ExchangeID, )     \
  X(TThostFtdcOrderSysIDType, OrderSysID, )     \
  X(char, ActionFlag, )                         \
  X(double, LimitPrice, )                       \
  X(int, VolumeChange, )                        \
  X(TThostFtdcUserIDType, UserID, )             \
  X(TThostFtdcInstrumentIDType, InstrumentID, ) \
  X(char, ParkedOrderActionID, [13])            \
  X(char, UserType, )                           \
  X(char, Status, )                             \
  X(int, ErrorID, )                             \
  X(TThostFtdcErrorMsgType, ErrorMsg, )
// A char array needs no alignment, so Reserved starts at 297, the byte after ErrorMsg, and not at
// the next multiple of 4 or 8.
struct CThostFtdcParkedOrderActionField {
  KS_FIELDS_ParkedOrderAction(KS_DECLARE_FIELD) char Reserved[175];
};
// ErrorID is at 212, ErrorMsg takes 216 to 297, and 297 + 175 = 472, a multiple of 8 without
// padding.
static_assert(sizeof(CThostFtdcParkedOrderActionField) == 472);

// The id has bounds written in place because it is declared as a plain char array; its width must
// match the ParkedOrderID of ParkedOrder, 13 bytes here too, so that an id taken from that record
// fits without being cut.
#define KS_FIELDS_RemoveParkedOrder(X)      \
  X(TThostFtdcBrokerIDType, BrokerID, )     \
  X(TThostFtdcInvestorIDType, InvestorID, ) \
  X(char, ParkedOrderID, [13])
struct CThostFtdcRemoveParkedOrderField {
  KS_FIELDS_RemoveParkedOrder(KS_DECLARE_FIELD)
};
// 11 + 13 + 13 = 37.
static_assert(sizeof(CThostFtdcRemoveParkedOrderField) == 37);

// Has the same widths and the same size as RemoveParkedOrder and differs only in the name of the
// id. The size check cannot tell the two apart; the name-based conversion and the distinct struct
// types do.
#define KS_FIELDS_RemoveParkedOrderAction(X) \
  X(TThostFtdcBrokerIDType, BrokerID, )      \
  X(TThostFtdcInvestorIDType, InvestorID, )  \
  X(char, ParkedOrderActionID, [13])
struct CThostFtdcRemoveParkedOrderActionField {
  KS_FIELDS_RemoveParkedOrderAction(KS_DECLARE_FIELD)
};
static_assert(sizeof(CThostFtdcRemoveParkedOrderActionField) == 37);

// MaxVolume is the only number. With no double in the record the alignment is 4, which matters for
// the size below.
#define KS_FIELDS_QueryMaxOrderVolume(X)        \
  X(TThostFtdcBrokerIDType, BrokerID, )         \
  X(TThostFtdcInvestorIDType, InvestorID, )     \
  X(TThostFtdcInstrumentIDType, InstrumentID, ) \
  X(char, Direction, )                          \
  X(char, OffsetFlag, )                         \
  X(char, HedgeFlag, )                          \
  X(int, MaxVolume, )
struct CThostFtdcQueryMaxOrderVolumeField {
  KS_FIELDS_QueryMaxOrderVolume(KS_DECLARE_FIELD) char Reserved[12];
};
// The three codes fill 105 to 108, so MaxVolume needs no padding and ends at 112. With the 12
// reserved bytes this gives 124, a multiple of 4 but not of 8. Adding a double to the list would
// raise the alignment to 8, and 124 could then no longer be the size.
static_assert(sizeof(CThostFtdcQueryMaxOrderVolumeField) == 124);

#define KS_FIELDS_SettlementInfoConfirm(X)  \
  X(TThostFtdcBrokerIDType, BrokerID, )     \
  X(TThostFtdcInvestorIDType, InvestorID, ) \
  X(TThostFtdcDateType, ConfirmDate, )      \
  X(TThostFtdcTimeType, ConfirmTime, )
struct CThostFtdcSettlementInfoConfirmField {
  KS_FIELDS_SettlementInfoConfirm(KS_DECLARE_FIELD)
};
// Texts only: 11 + 13 + 9 + 9 = 42.
static_assert(sizeof(CThostFtdcSettlementInfoConfirmField) == 42);

// PositionDate is a one-character code, unlike TradingDay, which is a date text. The volumes are
// ints and the amounts doubles, mixed in the list, so single ints in front of a double, such as
// TodayPosition or StrikeFrozen, each bring four bytes of padding with them.
#define KS_FIELDS_InvestorPosition(X)           \
  X(TThostFtdcInstrumentIDType, InstrumentID, ) \
  X(TThostFtdcBrokerIDType, BrokerID, )         \
  X(TThostFtdcInvestorIDType, InvestorID, )     \
  X(char, PosiDirection, )                      \
  X(char, HedgeFlag, )                          \
  X(char, PositionDate, )                       \
  X(int, YdPosition, )                          \
  X(int, Position, )                            \
  X(int, LongFrozen, )                          \
  X(int, ShortFrozen, )                         \
  X(double, LongFrozenAmount, )                 \
  X(double, ShortFrozenAmount, )                \
  X(int, OpenVolume, )                          \
  X(int, CloseVolume, )                         \
  X(double, OpenAmount, )                       \
  X(double, CloseAmount, )                      \
  X(double, PositionCost, )                     \
  X(double, PreMargin, )                        \
  X(double, UseMargin, )                        \
  X(double, FrozenMargin, )                     \
  X(double, FrozenCash, )                       \
  X(double, FrozenCommission, )                 \
  X(double, CashIn, )                           \
  X(double, Commission, )                       \
  X(double, CloseProfit, )                      \
  X(double, PositionProfit, )                   \
  X(double, PreSettlementPrice, )               \
  X(double, SettlementPrice, )                  \
  X(TThostFtdcDateType, TradingDay, )           \
  X(int, SettlementID, )                        \
  X(double, OpenCost, )                         \
  X(double, ExchangeMargin, )                   \
  X(int, CombPosition, )                        \
  X(int, CombLongFrozen, )                      \
  X(int, CombShortFrozen, )                     \
  X(double, CloseProfitByDate, )                \
  X(double, CloseProfitByTrade, )               \
  X(int, TodayPosition, )                       \
  X(double, MarginRateByMoney, )                \
  X(double, MarginRateByVolume, )               \
  X(int, StrikeFrozen, )                        \
  X(double, StrikeFrozenAmount, )               \
  X(int, AbandonFrozen, )
// Twelve bytes of room behind AbandonFrozen. A further int would take four of them and leave 8. A
// further double would be aligned from 372 to 376 and end at 384, so Reserved would have to go
// completely.
struct CThostFtdcInvestorPositionField {
  KS_FIELDS_InvestorPosition(KS_DECLARE_FIELD) char Reserved[12];
};
// YdPosition is at 108, LongFrozenAmount at 128 after four bytes of padding, TradingDay at 264,
// SettlementID at 276. AbandonFrozen ends at 372, and 372 + 12 = 384.
static_assert(sizeof(CThostFtdcInvestorPositionField) == 384);

// Nearly all entries are doubles, copied as they are: no rounding, and no check for negative or
// special values. Many names differ only by a prefix such as Pre, Frozen or SpecProduct, and a
// swap of two doubles keeps the size, so the order has to be compared with care when the list is
// edited.
#define KS_FIELDS_TradingAccount(X)           \
  X(TThostFtdcBrokerIDType, BrokerID, )       \
  X(TThostFtdcAccountIDType, AccountID, )     \
  X(double, PreMortgage, )                    \
  X(double, PreCredit, )                      \
  X(double, PreDeposit, )                     \
  X(double, PreBalance, )                     \
  X(double, PreMargin, )                      \
  X(double, InterestBase, )                   \
  X(double, Interest, )                       \
  X(double, Deposit, )                        \
  X(double, Withdraw, )                       \
  X(double, FrozenMargin, )                   \
  X(double, FrozenCash, )                     \
  X(double, FrozenCommission, )               \
  X(double, CurrMargin, )                     \
  X(double, CashIn, )                         \
  X(double, Commission, )                     \
  X(double, CloseProfit, )                    \
  X(double, PositionProfit, )                 \
  X(double, Balance, )                        \
  X(double, Available, )                      \
  X(double, WithdrawQuota, )                  \
  X(double, Reserve, )                        \
  X(TThostFtdcDateType, TradingDay, )         \
  X(int, SettlementID, )                      \
  X(double, Credit, )                         \
  X(double, Mortgage, )                       \
  X(double, ExchangeMargin, )                 \
  X(double, DeliveryMargin, )                 \
  X(double, ExchangeDeliveryMargin, )         \
  X(double, ReserveBalance, )                 \
  X(TThostFtdcCurrencyIDType, CurrencyID, )   \
  X(double, PreFundMortgageIn, )              \
  X(double, PreFundMortgageOut, )             \
  X(double, FundMortgageIn, )                 \
  X(double, FundMortgageOut, )                \
  X(double, FundMortgageAvailable, )          \
  X(double, MortgageableFund, )               \
  X(double, SpecProductMargin, )              \
  X(double, SpecProductFrozenMargin, )        \
  X(double, SpecProductCommission, )          \
  X(double, SpecProductFrozenCommission, )    \
  X(double, SpecProductPositionProfit, )      \
  X(double, SpecProductCloseProfit, )         \
  X(double, SpecProductPositionProfitByAlg, ) \
  X(double, SpecProductExchangeMargin, )
struct CThostFtdcTradingAccountField {
  KS_FIELDS_TradingAccount(KS_DECLARE_FIELD)
};
// BrokerID and AccountID fill 24 bytes, so the first double needs no padding. The 21 doubles end
// at 192; TradingDay and SettlementID reach 208, and six more doubles 256. CurrencyID ends at 260,
// the next double starts at 264, and 14 of them end at 376.
static_assert(sizeof(CThostFtdcTradingAccountField) == 376);

// InvestorID stands before BrokerID here, the reverse of most order and query records, so the two
// start at 0 and 13 instead of 11 and 0. InvestorName and Address may hold GBK text; if the target
// is narrower, the cut does not split a two-byte character.
#define KS_FIELDS_Investor(X)                           \
  X(TThostFtdcInvestorIDType, InvestorID, )             \
  X(TThostFtdcBrokerIDType, BrokerID, )                 \
  X(TThostFtdcInvestorGroupIDType, InvestorGroupID, )   \
  X(TThostFtdcPartyNameType, InvestorName, )            \
  X(char, IdentifiedCardType, )                         \
  X(TThostFtdcIdentifiedCardNoType, IdentifiedCardNo, ) \
  X(int, IsActive, )                                    \
  X(TThostFtdcTelephoneType, Telephone, )               \
  X(TThostFtdcAddressType, Address, )                   \
  X(TThostFtdcDateType, OpenDate, )                     \
  X(TThostFtdcTelephoneType, Mobile, )                  \
  X(TThostFtdcModelIDType, CommModelID, )               \
  X(TThostFtdcModelIDType, MarginModelID, )
struct CThostFtdcInvestorField {
  KS_FIELDS_Investor(KS_DECLARE_FIELD) char Reserved[18];
};
// IsActive is aligned from 170 to 172, Telephone starts at 176, and MarginModelID ends at 394.
// With Reserved this is 412, a multiple of 4, the largest alignment in the record. The odd-looking
// 18 comes from the text fields ending two bytes past a multiple of 4.
static_assert(sizeof(CThostFtdcInvestorField) == 412);

// ClientIDType comes after IsActive here but directly after ClientID in QryTradingCode, so the
// query record is not a prefix of this one.
#define KS_FIELDS_TradingCode(X)            \
  X(TThostFtdcInvestorIDType, InvestorID, ) \
  X(TThostFtdcBrokerIDType, BrokerID, )     \
  X(TThostFtdcExchangeIDType, ExchangeID, ) \
  X(TThostFtdcClientIDType, ClientID, )     \
  X(int, IsActive, )                        \
  X(char, ClientIDType, )
struct CThostFtdcTradingCodeField {
  KS_FIELDS_TradingCode(KS_DECLARE_FIELD)
};
// The four texts take exactly 13 + 11 + 9 + 11 = 44 bytes, so IsActive follows without padding and
// ends at 48. ClientIDType makes it 49, rounded up to 52.
static_assert(sizeof(CThostFtdcTradingCodeField) == 52);

// InstrumentID comes first and InvestorRange lies between it and BrokerID, so the broker starts at
// the even offset 82. The four ratios are kept as separate doubles, and IsRelative is carried
// along unchanged: the conversion does not apply it to them.
#define KS_FIELDS_InstrumentMarginRate(X)       \
  X(TThostFtdcInstrumentIDType, InstrumentID, ) \
  X(char, InvestorRange, )                      \
  X(TThostFtdcBrokerIDType, BrokerID, )         \
  X(TThostFtdcInvestorIDType, InvestorID, )     \
  X(char, HedgeFlag, )                          \
  X(double, LongMarginRatioByMoney, )           \
  X(double, LongMarginRatioByVolume, )          \
  X(double, ShortMarginRatioByMoney, )          \
  X(double, ShortMarginRatioByVolume, )         \
  X(int, IsRelative, )
struct CThostFtdcInstrumentMarginRateField {
  KS_FIELDS_InstrumentMarginRate(KS_DECLARE_FIELD)
};
// HedgeFlag ends at 107 and the ratios start at 112. They end at 144, IsRelative at 148, and the
// size is rounded up to 152. The four bytes at the end are padding, not a named reserve.
static_assert(sizeof(CThostFtdcInstrumentMarginRateField) == 152);

// Has no HedgeFlag, unlike the margin rate record. The texts end at 106 instead of 107, and the
// doubles start at 112 in both because of their alignment.
#define KS_FIELDS_InstrumentCommissionRate(X)   \
  X(TThostFtdcInstrumentIDType, InstrumentID, ) \
  X(char, InvestorRange, )                      \
  X(TThostFtdcBrokerIDType, BrokerID, )         \
  X(TThostFtdcInvestorIDType, InvestorID, )     \
  X(double, OpenRatioByMoney, )                 \
  X(double, OpenRatioByVolume, )                \
  X(double, CloseRatioByMoney, )                \
  X(double, CloseRatioByVolume, )               \
  X(double, CloseTodayRatioByMoney, )           \
  X(double, CloseTodayRatioByVolume, )
// The 16 reserved bytes begin on a multiple of 8, so up to two more doubles could be listed here,
// each in exchange for 8 bytes of Reserved, without moving an existing field.
struct CThostFtdcInstrumentCommissionRateField {
  KS_FIELDS_InstrumentCommissionRate(KS_DECLARE_FIELD) char Reserved[16];
};
// Six doubles from 112 to 160, and 160 + 16 = 176.
static_assert(sizeof(CThostFtdcInstrumentCommissionRateField) == 176);

// ExchangeName is text that may hold GBK characters, ExchangeProperty a single code. No field
// needs alignment.
#define KS_FIELDS_Exchange(X)                   \
  X(TThostFtdcExchangeIDType, ExchangeID, )     \
  X(TThostFtdcExchangeNameType, ExchangeName, ) \
  X(char, ExchangeProperty, )
struct CThostFtdcExchangeField {
  KS_FIELDS_Exchange(KS_DECLARE_FIELD)
};
// 9 + 61 + 1 = 71.
static_assert(sizeof(CThostFtdcExchangeField) == 71);

// ProductName has its bounds in place because it does not use one of the named text types.
// ExchangeProductID has the type of ProductID, so a change to that typedef affects two places in
// this record.
#define KS_FIELDS_Product(X)                      \
  X(TThostFtdcProductIDType, ProductID, )         \
  X(char, ProductName, [21])                      \
  X(TThostFtdcExchangeIDType, ExchangeID, )       \
  X(char, ProductClass, )                         \
  X(int, VolumeMultiple, )                        \
  X(double, PriceTick, )                          \
  X(int, MaxMarketOrderVolume, )                  \
  X(int, MinMarketOrderVolume, )                  \
  X(int, MaxLimitOrderVolume, )                   \
  X(int, MinLimitOrderVolume, )                   \
  X(char, PositionType, )                         \
  X(char, PositionDateType, )                     \
  X(char, CloseDealType, )                        \
  X(TThostFtdcCurrencyIDType, TradeCurrencyID, )  \
  X(char, MortgageFundUseRange, )                 \
  X(TThostFtdcProductIDType, ExchangeProductID, ) \
  X(double, UnderlyingMultiple, )
struct CThostFtdcProductField {
  KS_FIELDS_Product(KS_DECLARE_FIELD)
};
// VolumeMultiple is aligned to 64 and PriceTick to 72, with padding before each. The codes from
// PositionType on start at 96; with the 4-byte currency and one more code they end exactly at 104.
// ExchangeProductID ends at 135, and UnderlyingMultiple takes 136 to 144.
static_assert(sizeof(CThostFtdcProductField) == 144);

// Two entries have the wide id type: InstrumentID and, far behind it, UnderlyingInstrID. A change
// to the typedef's width thus counts twice here. ExchangeInstID keeps the CTP-style width of 31,
// so copying an InstrumentID into it by hand needs a length check.
#define KS_FIELDS_Instrument(X)                      \
  X(TThostFtdcInstrumentIDType, InstrumentID, )      \
  X(TThostFtdcExchangeIDType, ExchangeID, )          \
  X(TThostFtdcInstrumentNameType, InstrumentName, )  \
  X(TThostFtdcExchangeInstIDType, ExchangeInstID, )  \
  X(TThostFtdcProductIDType, ProductID, )            \
  X(char, ProductClass, )                            \
  X(int, DeliveryYear, )                             \
  X(int, DeliveryMonth, )                            \
  X(int, MaxMarketOrderVolume, )                     \
  X(int, MinMarketOrderVolume, )                     \
  X(int, MaxLimitOrderVolume, )                      \
  X(int, MinLimitOrderVolume, )                      \
  X(int, VolumeMultiple, )                           \
  X(double, PriceTick, )                             \
  X(TThostFtdcDateType, CreateDate, )                \
  X(TThostFtdcDateType, OpenDate, )                  \
  X(TThostFtdcDateType, ExpireDate, )                \
  X(TThostFtdcDateType, StartDelivDate, )            \
  X(TThostFtdcDateType, EndDelivDate, )              \
  X(char, InstLifePhase, )                           \
  X(int, IsTrading, )                                \
  X(char, PositionType, )                            \
  X(char, PositionDateType, )                        \
  X(double, LongMarginRatio, )                       \
  X(double, ShortMarginRatio, )                      \
  X(char, MaxMarginSideAlgorithm, )                  \
  X(TThostFtdcInstrumentIDType, UnderlyingInstrID, ) \
  X(double, StrikePrice, )                           \
  X(char, OptionsType, )                             \
  X(double, UnderlyingMultiple, )                    \
  X(char, CombinationType, )
// Reserved starts at 401, directly after the one-byte CombinationType. An additional int would be
// aligned to 404 and end at 408, so Reserved would shrink by seven, to 48, not by four.
struct CThostFtdcInstrumentField {
  KS_FIELDS_Instrument(KS_DECLARE_FIELD) char Reserved[55];
};
// UnderlyingInstrID takes 289 to 370, StrikePrice starts at 376 and UnderlyingMultiple at 392
// after the single OptionsType. CombinationType ends at 401, and 401 + 55 = 456.
static_assert(sizeof(CThostFtdcInstrumentField) == 456);

// Prices are copied bit for bit, without a range check, so a special value standing for a missing
// price reaches the other side unchanged and has to be handled by the reader. Each of the five
// levels is listed as bid price, bid volume, ask price, ask volume; the numbered names are
// separate fields, not an array, so a loop over levels has to name them one by one.
#define KS_FIELDS_DepthMarketData(X)                \
  X(TThostFtdcDateType, TradingDay, )               \
  X(TThostFtdcInstrumentIDType, InstrumentID, )     \
  X(TThostFtdcExchangeIDType, ExchangeID, )         \
  X(TThostFtdcExchangeInstIDType, ExchangeInstID, ) \
  X(double, LastPrice, )                            \
  X(double, PreSettlementPrice, )                   \
  X(double, PreClosePrice, )                        \
  X(double, PreOpenInterest, )                      \
  X(double, OpenPrice, )                            \
  X(double, HighestPrice, )                         \
  X(double, LowestPrice, )                          \
  X(int, Volume, )                                  \
  X(double, Turnover, )                             \
  X(double, OpenInterest, )                         \
  X(double, ClosePrice, )                           \
  X(double, SettlementPrice, )                      \
  X(double, UpperLimitPrice, )                      \
  X(double, LowerLimitPrice, )                      \
  X(double, PreDelta, )                             \
  X(double, CurrDelta, )                            \
  X(TThostFtdcTimeType, UpdateTime, )               \
  X(int, UpdateMillisec, )                          \
  X(double, BidPrice1, )                            \
  X(int, BidVolume1, )                              \
  X(double, AskPrice1, )                            \
  X(int, AskVolume1, )                              \
  X(double, BidPrice2, )                            \
  X(int, BidVolume2, )                              \
  X(double, AskPrice2, )                            \
  X(int, AskVolume2, )                              \
  X(double, BidPrice3, )                            \
  X(int, BidVolume3, )                              \
  X(double, AskPrice3, )                            \
  X(int, AskVolume3, )                              \
  X(double, BidPrice4, )                            \
  X(int, BidVolume4, )                              \
  X(double, AskPrice4, )                            \
  X(int, AskVolume4, )                              \
  X(double, BidPrice5, )                            \
  X(int, BidVolume5, )                              \
  X(double, AskPrice5, )                            \
  X(int, AskVolume5, )                              \
  X(double, AveragePrice, )                         \
  X(TThostFtdcDateType, ActionDay, )
struct CThostFtdcDepthMarketDataField {
  KS_FIELDS_DepthMarketData(KS_DECLARE_FIELD)
};
// Each level takes 32 bytes, since each int volume is followed by four bytes of padding before the
// next double: level 1 starts at 280, level 2 at 312, level 5 at 408. AveragePrice is at 440,
// ActionDay takes 448 to 457, and the size is rounded up to 464.
static_assert(sizeof(CThostFtdcDepthMarketDataField) == 464);

// Content is converted as a C string: what follows its first NUL is not copied. If all 501 bytes
// are used with no NUL, a target of the same width receives at most 500 of them, and 499 if the
// last cut would split a two-byte GBK character. SequenceNo is carried along so that the pieces of
// a longer text can be told apart.
#define KS_FIELDS_SettlementInfo(X)         \
  X(TThostFtdcDateType, TradingDay, )       \
  X(int, SettlementID, )                    \
  X(TThostFtdcBrokerIDType, BrokerID, )     \
  X(TThostFtdcInvestorIDType, InvestorID, ) \
  X(int, SequenceNo, )                      \
  X(TThostFtdcContentType, Content, )
struct CThostFtdcSettlementInfoField {
  KS_FIELDS_SettlementInfo(KS_DECLARE_FIELD)
};
// SettlementID is aligned from 9 to 12, BrokerID and InvestorID take 16 to 40, SequenceNo ends at
// 44, and Content ends at 545. Rounded up to a multiple of 4 this is 548.
static_assert(sizeof(CThostFtdcSettlementInfoField) == 548);

// The branch is called BankBrchID here but BankBranchID in the transfer and account registration
// records, with the same type. The conversion matches by name only, so the spelling of each list
// has to agree with the CTP-style record of the same name.
#define KS_FIELDS_TransferBank(X)           \
  X(TThostFtdcBankIDType, BankID, )         \
  X(TThostFtdcBankBrchIDType, BankBrchID, ) \
  X(TThostFtdcBankNameType, BankName, )     \
  X(int, IsActive, )
struct CThostFtdcTransferBankField {
  KS_FIELDS_TransferBank(KS_DECLARE_FIELD)
};
// 4 + 5 + 101 = 110 bytes of text, then two bytes of padding before IsActive at 112, which ends at
// 116.
static_assert(sizeof(CThostFtdcTransferBankField) == 116);

// Holds two instrument ids of 81 bytes each, InstrumentID and CombInstrumentID. CloseProfit and
// PositionProfit come in ByDate and ByTrade variants next to each other; a swap within a pair
// keeps the size and still compiles.
#define KS_FIELDS_InvestorPositionDetail(X)         \
  X(TThostFtdcInstrumentIDType, InstrumentID, )     \
  X(TThostFtdcBrokerIDType, BrokerID, )             \
  X(TThostFtdcInvestorIDType, InvestorID, )         \
  X(char, HedgeFlag, )                              \
  X(char, Direction, )                              \
  X(TThostFtdcDateType, OpenDate, )                 \
  X(TThostFtdcTradeIDType, TradeID, )               \
  X(int, Volume, )                                  \
  X(double, OpenPrice, )                            \
  X(TThostFtdcDateType, TradingDay, )               \
  X(int, SettlementID, )                            \
  X(char, TradeType, )                              \
  X(TThostFtdcInstrumentIDType, CombInstrumentID, ) \
  X(TThostFtdcExchangeIDType, ExchangeID, )         \
  X(double, CloseProfitByDate, )                    \
  X(double, CloseProfitByTrade, )                   \
  X(double, PositionProfitByDate, )                 \
  X(double, PositionProfitByTrade, )                \
  X(double, Margin, )                               \
  X(double, ExchMargin, )                           \
  X(double, MarginRateByMoney, )                    \
  X(double, MarginRateByVolume, )                   \
  X(double, LastSettlementPrice, )                  \
  X(double, SettlementPrice, )                      \
  X(int, CloseVolume, )                             \
  X(double, CloseAmount, )
struct CThostFtdcInvestorPositionDetailField {
  KS_FIELDS_InvestorPositionDetail(KS_DECLARE_FIELD)
};
// Volume is at 140 and OpenPrice at 144. CombInstrumentID takes 169 to 250 and ExchangeID ends at
// 259, so the doubles begin at 264. CloseVolume at 344 is followed by four bytes of padding, and
// CloseAmount ends at 360.
static_assert(sizeof(CThostFtdcInvestorPositionDetailField) == 360);

// SequenceLabel is an array of two bytes, not a char, so it is converted as text: one character
// and its NUL. A source that uses both bytes keeps only what fits in one.
#define KS_FIELDS_Notice(X)             \
  X(TThostFtdcBrokerIDType, BrokerID, ) \
  X(TThostFtdcContentType, Content, )   \
  X(char, SequenceLabel, [2])
struct CThostFtdcNoticeField {
  KS_FIELDS_Notice(KS_DECLARE_FIELD)
};
// 11 + 501 + 2 = 514. All fields are texts, so Content starts at the odd offset 11 and nothing is
// rounded.
static_assert(sizeof(CThostFtdcNoticeField) == 514);

// ComTradeID and TradeID lie next to each other with the same type, as do TradingDay and OpenDate,
// so neither the compiler nor the size check notices an exchange within such a pair. InstrumentID
// and CombInstrumentID both have the wide type.
#define KS_FIELDS_InvestorPositionCombineDetail(X)  \
  X(TThostFtdcDateType, TradingDay, )               \
  X(TThostFtdcDateType, OpenDate, )                 \
  X(TThostFtdcExchangeIDType, ExchangeID, )         \
  X(int, SettlementID, )                            \
  X(TThostFtdcBrokerIDType, BrokerID, )             \
  X(TThostFtdcInvestorIDType, InvestorID, )         \
  X(TThostFtdcTradeIDType, ComTradeID, )            \
  X(TThostFtdcTradeIDType, TradeID, )               \
  X(TThostFtdcInstrumentIDType, InstrumentID, )     \
  X(char, HedgeFlag, )                              \
  X(char, Direction, )                              \
  X(int, TotalAmt, )                                \
  X(double, Margin, )                               \
  X(double, ExchMargin, )                           \
  X(double, MarginRateByMoney, )                    \
  X(double, MarginRateByVolume, )                   \
  X(int, LegID, )                                   \
  X(int, LegMultiple, )                             \
  X(TThostFtdcInstrumentIDType, CombInstrumentID, ) \
  X(int, TradeGroupID, )
struct CThostFtdcInvestorPositionCombineDetailField {
  KS_FIELDS_InvestorPositionCombineDetail(KS_DECLARE_FIELD)
};
// The three leading texts end at 27, SettlementID is at 28, and Direction ends at 181 with
// TotalAmt aligned to 184. The four doubles fill 192 to 224, CombInstrumentID takes 232 to 313,
// and TradeGroupID, aligned to 316, ends at 320 without tail padding.
static_assert(sizeof(CThostFtdcInvestorPositionCombineDetailField) == 320);

// CurrentKey is converted as a text of at most 20 characters and its NUL. A key holding a zero
// byte would be cut there, so the field can carry printable keys only, not raw bytes.
#define KS_FIELDS_CFMMCTradingAccountKey(X)       \
  X(TThostFtdcBrokerIDType, BrokerID, )           \
  X(TThostFtdcParticipantIDType, ParticipantID, ) \
  X(TThostFtdcAccountIDType, AccountID, )         \
  X(int, KeyID, )                                 \
  X(char, CurrentKey, [21])
struct CThostFtdcCFMMCTradingAccountKeyField {
  KS_FIELDS_CFMMCTradingAccountKey(KS_DECLARE_FIELD)
};
// The texts end at 35, KeyID takes 36 to 40, CurrentKey ends at 61, and the size is rounded up to
// 64.
static_assert(sizeof(CThostFtdcCFMMCTradingAccountKeyField) == 64);

// The names differ in places from the transfer records: OperatorCode here has the type of OperNo
// there, and AccountID and InvestorID are both present as separate fields. BankAccount and
// BankNewAccount share one type, 41 bytes each.
#define KS_FIELDS_TransferSerial(X)                     \
  X(int, PlateSerial, )                                 \
  X(TThostFtdcDateType, TradeDate, )                    \
  X(TThostFtdcDateType, TradingDay, )                   \
  X(TThostFtdcTimeType, TradeTime, )                    \
  X(TThostFtdcTradeCodeType, TradeCode, )               \
  X(int, SessionID, )                                   \
  X(TThostFtdcBankIDType, BankID, )                     \
  X(TThostFtdcBankBrchIDType, BankBranchID, )           \
  X(char, BankAccType, )                                \
  X(TThostFtdcBankAccountType, BankAccount, )           \
  X(TThostFtdcBankSerialType, BankSerial, )             \
  X(TThostFtdcBrokerIDType, BrokerID, )                 \
  X(TThostFtdcBranchIDType, BrokerBranchID, )           \
  X(char, FutureAccType, )                              \
  X(TThostFtdcAccountIDType, AccountID, )               \
  X(TThostFtdcInvestorIDType, InvestorID, )             \
  X(int, FutureSerial, )                                \
  X(char, IdCardType, )                                 \
  X(TThostFtdcIdentifiedCardNoType, IdentifiedCardNo, ) \
  X(TThostFtdcCurrencyIDType, CurrencyID, )             \
  X(double, TradeAmount, )                              \
  X(double, CustFee, )                                  \
  X(double, BrokerFee, )                                \
  X(char, AvailabilityFlag, )                           \
  X(TThostFtdcOperNoType, OperatorCode, )               \
  X(TThostFtdcBankAccountType, BankNewAccount, )        \
  X(int, ErrorID, )                                     \
  X(TThostFtdcErrorMsgType, ErrorMsg, )
// As in ParkedOrderAction, Reserved follows ErrorMsg directly, because chars need no alignment; it
// starts at 409.
struct CThostFtdcTransferSerialField {
  KS_FIELDS_TransferSerial(KS_DECLARE_FIELD) char Reserved[175];
};
// SessionID is aligned from 38 to 40 and FutureSerial from 177 to 180. CurrencyID ends at 240, so
// the three amounts follow without a gap up to 264. ErrorID is at 324, ErrorMsg ends at 409, and
// 409 + 175 = 584.
static_assert(sizeof(CThostFtdcTransferSerialField) == 584);

// The date is named TradeDay, not TradingDay or TradeDate as in the other records. A list entry
// renamed to match those would fail to compile in Convert if the CTP-style record lacks it. Of the
// three dates, RegDate and OutDate are neighbours of equal width.
#define KS_FIELDS_Accountregister(X)                    \
  X(TThostFtdcDateType, TradeDay, )                     \
  X(TThostFtdcBankIDType, BankID, )                     \
  X(TThostFtdcBankBrchIDType, BankBranchID, )           \
  X(TThostFtdcBankAccountType, BankAccount, )           \
  X(TThostFtdcBrokerIDType, BrokerID, )                 \
  X(TThostFtdcBranchIDType, BrokerBranchID, )           \
  X(TThostFtdcAccountIDType, AccountID, )               \
  X(char, IdCardType, )                                 \
  X(TThostFtdcIdentifiedCardNoType, IdentifiedCardNo, ) \
  X(TThostFtdcPersonNameType, CustomerName, )           \
  X(TThostFtdcCurrencyIDType, CurrencyID, )             \
  X(char, OpenOrDestroy, )                              \
  X(TThostFtdcDateType, RegDate, )                      \
  X(TThostFtdcDateType, OutDate, )                      \
  X(int, TID, )                                         \
  X(char, CustType, )                                   \
  X(char, BankAccType, )
struct CThostFtdcAccountregisterField {
  KS_FIELDS_Accountregister(KS_DECLARE_FIELD)
};
// CustomerName takes 166 to 217, CurrencyID and OpenOrDestroy follow, and OutDate ends at 240, so
// TID needs no padding. The two codes after it end at 246, rounded up to 248.
static_assert(sizeof(CThostFtdcAccountregisterField) == 248);

// Carries both ExchangeInstID, 31 bytes, and InstrumentID, 81 bytes. They are copied
// independently, so an empty one stays empty and is not filled from the other.
#define KS_FIELDS_InstrumentStatus(X)                     \
  X(TThostFtdcExchangeIDType, ExchangeID, )               \
  X(TThostFtdcExchangeInstIDType, ExchangeInstID, )       \
  X(TThostFtdcSettlementGroupIDType, SettlementGroupID, ) \
  X(TThostFtdcInstrumentIDType, InstrumentID, )           \
  X(char, InstrumentStatus, )                             \
  X(int, TradingSegmentSN, )                              \
  X(TThostFtdcTimeType, EnterTime, )                      \
  X(char, EnterReason, )
struct CThostFtdcInstrumentStatusField {
  KS_FIELDS_InstrumentStatus(KS_DECLARE_FIELD)
};
// The three leading texts end at 49, InstrumentID at 130 and the code InstrumentStatus at 131.
// TradingSegmentSN is aligned to 132, EnterTime takes 136 to 145, and with EnterReason the 146
// bytes are rounded up to 148.
static_assert(sizeof(CThostFtdcInstrumentStatusField) == 148);

// SequenceSeries is a short. ConvertField demands the same arithmetic type on both sides, so
// widening it to int in this list alone would stop the build instead of converting silently.
#define KS_FIELDS_TradingNoticeInfo(X)      \
  X(TThostFtdcBrokerIDType, BrokerID, )     \
  X(TThostFtdcInvestorIDType, InvestorID, ) \
  X(TThostFtdcTimeType, SendTime, )         \
  X(TThostFtdcContentType, FieldContent, )  \
  X(short, SequenceSeries, )                \
  X(int, SequenceNo, )
struct CThostFtdcTradingNoticeInfoField {
  KS_FIELDS_TradingNoticeInfo(KS_DECLARE_FIELD)
};
// FieldContent ends at 534, which is even, so the short fits at once and ends at 536. That is a
// multiple of 4, so SequenceNo follows without padding and ends at 540.
static_assert(sizeof(CThostFtdcTradingNoticeInfoField) == 540);

// Has nearly the same names as TradingNoticeInfo but another order: the sequence fields come
// before the text, and InvestorRange and UserID are added. A raw copy between the two is not
// possible.
#define KS_FIELDS_TradingNotice(X)          \
  X(TThostFtdcBrokerIDType, BrokerID, )     \
  X(char, InvestorRange, )                  \
  X(TThostFtdcInvestorIDType, InvestorID, ) \
  X(short, SequenceSeries, )                \
  X(TThostFtdcUserIDType, UserID, )         \
  X(TThostFtdcTimeType, SendTime, )         \
  X(int, SequenceNo, )                      \
  X(TThostFtdcContentType, FieldContent, )
struct CThostFtdcTradingNoticeField {
  KS_FIELDS_TradingNotice(KS_DECLARE_FIELD)
};
// InvestorID ends at 25, so one byte of padding puts SequenceSeries at 26, and UserID starts at
// 28. SendTime ends at 53, SequenceNo takes 56 to 60, FieldContent ends at 561, and the size is
// rounded up to 564.
static_assert(sizeof(CThostFtdcTradingNoticeField) == 564);

// The same list as Order, at the same offsets, up to ZCETotalTradedVolume. ErrorID then takes the
// place at 628 where Order has IsSwapOrder, so reading this record as an Order would report the
// error number as the swap flag. A change to the common part of one list normally belongs in the
// other too.
#define KS_FIELDS_ErrorConditionalOrder(X)          \
  X(TThostFtdcBrokerIDType, BrokerID, )             \
  X(TThostFtdcInvestorIDType, InvestorID, )         \
  X(TThostFtdcInstrumentIDType, InstrumentID, )     \
  X(TThostFtdcOrderRefType, OrderRef, )             \
  X(TThostFtdcUserIDType, UserID, )                 \
  X(char, OrderPriceType, )                         \
  X(char, Direction, )                              \
  X(TThostFtdcCombOffsetFlagType, CombOffsetFlag, ) \
  X(TThostFtdcCombHedgeFlagType, CombHedgeFlag, )   \
  X(double, LimitPrice, )                           \
  X(int, VolumeTotalOriginal, )                     \
  X(char, TimeCondition, )                          \
  X(TThostFtdcDateType, GTDDate, )                  \
  X(char, VolumeCondition, )                        \
  X(int, MinVolume, )                               \
  X(char, ContingentCondition, )                    \
  X(double, StopPrice, )                            \
  X(char, ForceCloseReason, )                       \
  X(int, IsAutoSuspend, )                           \
  X(TThostFtdcBusinessUnitType, BusinessUnit, )     \
  X(int, RequestID, )                               \
  X(TThostFtdcOrderLocalIDType, OrderLocalID, )     \
  X(TThostFtdcExchangeIDType, ExchangeID, )         \
  X(TThostFtdcParticipantIDType, ParticipantID, )   \
  X(TThostFtdcClientIDType, ClientID, )             \
  X(TThostFtdcExchangeInstIDType, ExchangeInstID, ) \
  X(TThostFtdcTraderIDType, TraderID, )             \
  X(int, InstallID, )                               \
  X(char, OrderSubmitStatus, )                      \
  X(int, NotifySequence, )                          \
  X(TThostFtdcDateType, TradingDay, )               \
  X(int, SettlementID, )                            \
  X(TThostFtdcOrderSysIDType, OrderSysID, )         \
  X(char, OrderSource, )                            \
  X(char, OrderStatus, )                            \
  X(char, OrderType, )                              \
  X(int, VolumeTraded, )                            \
  X(int, VolumeTotal, )                             \
  X(TThostFtdcDateType, InsertDate, )               \
  X(TThostFtdcTimeType, InsertTime, )               \
  X(TThostFtdcTimeType, ActiveTime, )               \
  X(TThostFtdcTimeType, SuspendTime, )              \
  X(TThostFtdcTimeType, UpdateTime, )               \
  X(TThostFtdcTimeType, CancelTime, )               \
  X(TThostFtdcTraderIDType, ActiveTraderID, )       \
  X(TThostFtdcParticipantIDType, ClearingPartID, )  \
  X(int, SequenceNo, )                              \
  X(int, FrontID, )                                 \
  X(int, SessionID, )                               \
  X(TThostFtdcProductInfoType, UserProductInfo, )   \
  X(TThostFtdcStatusMsgType, StatusMsg, )           \
  X(int, UserForceClose, )                          \
  X(TThostFtdcUserIDType, ActiveUserID, )           \
  X(int, BrokerOrderSeq, )                          \
  X(TThostFtdcOrderSysIDType, RelativeOrderSysID, ) \
  X(int, ZCETotalTradedVolume, )                    \
  X(int, ErrorID, )                                 \
  X(TThostFtdcErrorMsgType, ErrorMsg, )             \
  X(int, IsSwapOrder, )
struct CThostFtdcErrorConditionalOrderField {
  KS_FIELDS_ErrorConditionalOrder(KS_DECLARE_FIELD) char Reserved[352];
};
// ErrorID ends at 632, ErrorMsg at 713, and IsSwapOrder takes 716 to 720 after three bytes of
// padding. Adding the 352 reserved bytes gives 1072.
static_assert(sizeof(CThostFtdcErrorConditionalOrderField) == 1072);

// Names the bank but has no IsActive, unlike TransferBank, and starts with the broker. Without a
// number in it the record has alignment 1.
#define KS_FIELDS_ContractBank(X)           \
  X(TThostFtdcBrokerIDType, BrokerID, )     \
  X(TThostFtdcBankIDType, BankID, )         \
  X(TThostFtdcBankBrchIDType, BankBrchID, ) \
  X(TThostFtdcBankNameType, BankName, )
struct CThostFtdcContractBankField {
  KS_FIELDS_ContractBank(KS_DECLARE_FIELD)
};
// 11 + 4 + 5 + 101 = 121.
static_assert(sizeof(CThostFtdcContractBankField) == 121);

// Single codes are copied without looking at their meaning. CurrencyID stands between them as a
// 4-byte text; since nothing here needs alignment, its place at offset 27 costs no padding.
#define KS_FIELDS_BrokerTradingParams(X)    \
  X(TThostFtdcBrokerIDType, BrokerID, )     \
  X(TThostFtdcInvestorIDType, InvestorID, ) \
  X(char, MarginPriceType, )                \
  X(char, Algorithm, )                      \
  X(char, AvailIncludeCloseProfit, )        \
  X(TThostFtdcCurrencyIDType, CurrencyID, ) \
  X(char, OptionRoyaltyPriceType, )
struct CThostFtdcBrokerTradingParamsField {
  KS_FIELDS_BrokerTradingParams(KS_DECLARE_FIELD)
};
// 11 + 13 + 3 + 4 + 1 = 32. The round number is a coincidence of the widths; no field is aligned.
static_assert(sizeof(CThostFtdcBrokerTradingParamsField) == 32);

// ExchangeID comes before BrokerID, while QryBrokerTradingAlgos starts with the broker. The three
// codes at the end have the same type, so their order is guarded by neither the size check nor the
// compiler.
#define KS_FIELDS_BrokerTradingAlgos(X)         \
  X(TThostFtdcExchangeIDType, ExchangeID, )     \
  X(TThostFtdcInstrumentIDType, InstrumentID, ) \
  X(TThostFtdcBrokerIDType, BrokerID, )         \
  X(char, HandlePositionAlgoID, )               \
  X(char, FindMarginRateAlgoID, )               \
  X(char, HandleTradingAccountAlgoID, )
struct CThostFtdcBrokerTradingAlgosField {
  KS_FIELDS_BrokerTradingAlgos(KS_DECLARE_FIELD)
};
// 9 + 81 + 11 + 3 = 104.
static_assert(sizeof(CThostFtdcBrokerTradingAlgosField) == 104);

// BankPassWord and Password are different fields with different spelling of the second word, and
// the conversion needs each exactly as written. Message and BrokerIDByBank have their bounds in
// place; Digest is converted as text and ends at its first NUL.
#define KS_FIELDS_ReqTransfer(X)                        \
  X(TThostFtdcTradeCodeType, TradeCode, )               \
  X(TThostFtdcBankIDType, BankID, )                     \
  X(TThostFtdcBankBrchIDType, BankBranchID, )           \
  X(TThostFtdcBrokerIDType, BrokerID, )                 \
  X(TThostFtdcBranchIDType, BrokerBranchID, )           \
  X(TThostFtdcDateType, TradeDate, )                    \
  X(TThostFtdcTimeType, TradeTime, )                    \
  X(TThostFtdcBankSerialType, BankSerial, )             \
  X(TThostFtdcDateType, TradingDay, )                   \
  X(int, PlateSerial, )                                 \
  X(char, LastFragment, )                               \
  X(int, SessionID, )                                   \
  X(TThostFtdcPersonNameType, CustomerName, )           \
  X(char, IdCardType, )                                 \
  X(TThostFtdcIdentifiedCardNoType, IdentifiedCardNo, ) \
  X(char, CustType, )                                   \
  X(TThostFtdcBankAccountType, BankAccount, )           \
  X(TThostFtdcPasswordType, BankPassWord, )             \
  X(TThostFtdcAccountIDType, AccountID, )               \
  X(TThostFtdcPasswordType, Password, )                 \
  X(int, InstallID, )                                   \
  X(int, FutureSerial, )                                \
  X(TThostFtdcUserIDType, UserID, )                     \
  X(char, VerifyCertNoFlag, )                           \
  X(TThostFtdcCurrencyIDType, CurrencyID, )             \
  X(double, TradeAmount, )                              \
  X(double, FutureFetchAmount, )                        \
  X(char, FeePayFlag, )                                 \
  X(double, CustFee, )                                  \
  X(double, BrokerFee, )                                \
  X(char, Message, [129])                               \
  X(TThostFtdcDigestType, Digest, )                     \
  X(char, BankAccType, )                                \
  X(TThostFtdcDeviceIDType, DeviceID, )                 \
  X(char, BankSecuAccType, )                            \
  X(char, BrokerIDByBank, [33])                         \
  X(TThostFtdcBankAccountType, BankSecuAcc, )           \
  X(char, BankPwdFlag, )                                \
  X(char, SecuPwdFlag, )                                \
  X(TThostFtdcOperNoType, OperNo, )                     \
  X(int, RequestID, )                                   \
  X(int, TID, )                                         \
  X(char, TransferStatus, )
struct CThostFtdcReqTransferField {
  KS_FIELDS_ReqTransfer(KS_DECLARE_FIELD)
};
// PlateSerial is aligned to 100 and SessionID to 108; InstallID and FutureSerial take 352 to 360.
// TradeAmount starts at 384, and CustFee at 408 after the single FeePayFlag. Message starts at
// 424, TID ends at 696, and TransferStatus makes it 697, rounded up to 704.
static_assert(sizeof(CThostFtdcReqTransferField) == 704);

// The complete ReqTransfer list with ErrorID and ErrorMsg added at the end, so the shared names
// have equal offsets. The lists are written out separately: a field added to ReqTransfer has to be
// added here by hand to keep it that way.
#define KS_FIELDS_RspTransfer(X)                        \
  X(TThostFtdcTradeCodeType, TradeCode, )               \
  X(TThostFtdcBankIDType, BankID, )                     \
  X(TThostFtdcBankBrchIDType, BankBranchID, )           \
  X(TThostFtdcBrokerIDType, BrokerID, )                 \
  X(TThostFtdcBranchIDType, BrokerBranchID, )           \
  X(TThostFtdcDateType, TradeDate, )                    \
  X(TThostFtdcTimeType, TradeTime, )                    \
  X(TThostFtdcBankSerialType, BankSerial, )             \
  X(TThostFtdcDateType, TradingDay, )                   \
  X(int, PlateSerial, )                                 \
  X(char, LastFragment, )                               \
  X(int, SessionID, )                                   \
  X(TThostFtdcPersonNameType, CustomerName, )           \
  X(char, IdCardType, )                                 \
  X(TThostFtdcIdentifiedCardNoType, IdentifiedCardNo, ) \
  X(char, CustType, )                                   \
  X(TThostFtdcBankAccountType, BankAccount, )           \
  X(TThostFtdcPasswordType, BankPassWord, )             \
  X(TThostFtdcAccountIDType, AccountID, )               \
  X(TThostFtdcPasswordType, Password, )                 \
  X(int, InstallID, )                                   \
  X(int, FutureSerial, )                                \
  X(TThostFtdcUserIDType, UserID, )                     \
  X(char, VerifyCertNoFlag, )                           \
  X(TThostFtdcCurrencyIDType, CurrencyID, )             \
  X(double, TradeAmount, )                              \
  X(double, FutureFetchAmount, )                        \
  X(char, FeePayFlag, )                                 \
  X(double, CustFee, )                                  \
  X(double, BrokerFee, )                                \
  X(char, Message, [129])                               \
  X(TThostFtdcDigestType, Digest, )                     \
  X(char, BankAccType, )                                \
  X(TThostFtdcDeviceIDType, DeviceID, )                 \
  X(char, BankSecuAccType, )                            \
  X(char, BrokerIDByBank, [33])                         \
  X(TThostFtdcBankAccountType, BankSecuAcc, )           \
  X(char, BankPwdFlag, )                                \
  X(char, SecuPwdFlag, )                                \
  X(TThostFtdcOperNoType, OperNo, )                     \
  X(int, RequestID, )                                   \
  X(int, TID, )                                         \
  X(char, TransferStatus, )                             \
  X(int, ErrorID, )                                     \
  X(TThostFtdcErrorMsgType, ErrorMsg, )
// ErrorMsg is listed and converted; the 175 bytes behind it are not, so nothing placed there would
// reach the CTP-style record.
struct CThostFtdcRspTransferField {
  KS_FIELDS_RspTransfer(KS_DECLARE_FIELD) char Reserved[175];
};
// ErrorID takes 700 to 704, inside what is tail padding in ReqTransfer. ErrorMsg ends at 785, and
// 785 + 175 = 960.
static_assert(sizeof(CThostFtdcRspTransferField) == 960);

// Seven repeal fields come first, then the whole ReqTransfer list. The serials exist twice:
// PlateRepealSerial, BankRepealSerial and FutureRepealSerial in the head, and PlateSerial,
// BankSerial and FutureSerial in the transfer part. They are copied separately and never derived
// from each other here.
#define KS_FIELDS_ReqRepeal(X)                          \
  X(int, RepealTimeInterval, )                          \
  X(int, RepealedTimes, )                               \
  X(char, BankRepealFlag, )                             \
  X(char, BrokerRepealFlag, )                           \
  X(int, PlateRepealSerial, )                           \
  X(TThostFtdcBankSerialType, BankRepealSerial, )       \
  X(int, FutureRepealSerial, )                          \
  X(TThostFtdcTradeCodeType, TradeCode, )               \
  X(TThostFtdcBankIDType, BankID, )                     \
  X(TThostFtdcBankBrchIDType, BankBranchID, )           \
  X(TThostFtdcBrokerIDType, BrokerID, )                 \
  X(TThostFtdcBranchIDType, BrokerBranchID, )           \
  X(TThostFtdcDateType, TradeDate, )                    \
  X(TThostFtdcTimeType, TradeTime, )                    \
  X(TThostFtdcBankSerialType, BankSerial, )             \
  X(TThostFtdcDateType, TradingDay, )                   \
  X(int, PlateSerial, )                                 \
  X(char, LastFragment, )                               \
  X(int, SessionID, )                                   \
  X(TThostFtdcPersonNameType, CustomerName, )           \
  X(char, IdCardType, )                                 \
  X(TThostFtdcIdentifiedCardNoType, IdentifiedCardNo, ) \
  X(char, CustType, )                                   \
  X(TThostFtdcBankAccountType, BankAccount, )           \
  X(TThostFtdcPasswordType, BankPassWord, )             \
  X(TThostFtdcAccountIDType, AccountID, )               \
  X(TThostFtdcPasswordType, Password, )                 \
  X(int, InstallID, )                                   \
  X(int, FutureSerial, )                                \
  X(TThostFtdcUserIDType, UserID, )                     \
  X(char, VerifyCertNoFlag, )                           \
  X(TThostFtdcCurrencyIDType, CurrencyID, )             \
  X(double, TradeAmount, )                              \
  X(double, FutureFetchAmount, )                        \
  X(char, FeePayFlag, )                                 \
  X(double, CustFee, )                                  \
  X(double, BrokerFee, )                                \
  X(char, Message, [129])                               \
  X(TThostFtdcDigestType, Digest, )                     \
  X(char, BankAccType, )                                \
  X(TThostFtdcDeviceIDType, DeviceID, )                 \
  X(char, BankSecuAccType, )                            \
  X(char, BrokerIDByBank, [33])                         \
  X(TThostFtdcBankAccountType, BankSecuAcc, )           \
  X(char, BankPwdFlag, )                                \
  X(char, SecuPwdFlag, )                                \
  X(TThostFtdcOperNoType, OperNo, )                     \
  X(int, RequestID, )                                   \
  X(int, TID, )                                         \
  X(char, TransferStatus, )
struct CThostFtdcReqRepealField {
  KS_FIELDS_ReqRepeal(KS_DECLARE_FIELD)
};
// The head ends at 36, so TradeCode and the fields after it lie 36 bytes further than in
// ReqTransfer. CurrencyID ends at 417 and TradeAmount is aligned to 424, from where the shift is
// 40. The tail can therefore not be read as a ReqTransfer. TransferStatus ends at 737, and the
// size is rounded up to 744.
static_assert(sizeof(CThostFtdcReqRepealField) == 744);

// Relates to ReqRepeal as RspTransfer does to ReqTransfer: the same list at the same offsets, then
// the error number and text. A request can be turned into a response by copying the common fields,
// but ErrorID and ErrorMsg have to be set separately.
#define KS_FIELDS_RspRepeal(X)                          \
  X(int, RepealTimeInterval, )                          \
  X(int, RepealedTimes, )                               \
  X(char, BankRepealFlag, )                             \
  X(char, BrokerRepealFlag, )                           \
  X(int, PlateRepealSerial, )                           \
  X(TThostFtdcBankSerialType, BankRepealSerial, )       \
  X(int, FutureRepealSerial, )                          \
  X(TThostFtdcTradeCodeType, TradeCode, )               \
  X(TThostFtdcBankIDType, BankID, )                     \
  X(TThostFtdcBankBrchIDType, BankBranchID, )           \
  X(TThostFtdcBrokerIDType, BrokerID, )                 \
  X(TThostFtdcBranchIDType, BrokerBranchID, )           \
  X(TThostFtdcDateType, TradeDate, )                    \
  X(TThostFtdcTimeType, TradeTime, )                    \
  X(TThostFtdcBankSerialType, BankSerial, )             \
  X(TThostFtdcDateType, TradingDay, )                   \
  X(int, PlateSerial, )                                 \
  X(char, LastFragment, )                               \
  X(int, SessionID, )                                   \
  X(TThostFtdcPersonNameType, CustomerName, )           \
  X(char, IdCardType, )                                 \
  X(TThostFtdcIdentifiedCardNoType, IdentifiedCardNo, ) \
  X(char, CustType, )                                   \
  X(TThostFtdcBankAccountType, BankAccount, )           \
  X(TThostFtdcPasswordType, BankPassWord, )             \
  X(TThostFtdcAccountIDType, AccountID, )               \
  X(TThostFtdcPasswordType, Password, )                 \
  X(int, InstallID, )                                   \
  X(int, FutureSerial, )                                \
  X(TThostFtdcUserIDType, UserID, )                     \
  X(char, VerifyCertNoFlag, )                           \
  X(TThostFtdcCurrencyIDType, CurrencyID, )             \
  X(double, TradeAmount, )                              \
  X(double, FutureFetchAmount, )                        \
  X(char, FeePayFlag, )                                 \
  X(double, CustFee, )                                  \
  X(double, BrokerFee, )                                \
  X(char, Message, [129])                               \
  X(TThostFtdcDigestType, Digest, )                     \
  X(char, BankAccType, )                                \
  X(TThostFtdcDeviceIDType, DeviceID, )                 \
  X(char, BankSecuAccType, )                            \
  X(char, BrokerIDByBank, [33])                         \
  X(TThostFtdcBankAccountType, BankSecuAcc, )           \
  X(char, BankPwdFlag, )                                \
  X(char, SecuPwdFlag, )                                \
  X(TThostFtdcOperNoType, OperNo, )                     \
  X(int, RequestID, )                                   \
  X(int, TID, )                                         \
  X(char, TransferStatus, )                             \
  X(int, ErrorID, )                                     \
  X(TThostFtdcErrorMsgType, ErrorMsg, )
// Zero after Convert from the CTP-style record, like the reserves of the other records.
struct CThostFtdcRspRepealField {
  KS_FIELDS_RspRepeal(KS_DECLARE_FIELD) char Reserved[175];
};
// ErrorID is aligned from 737 to 740, ErrorMsg takes 744 to 825, and 825 + 175 = 1000, a multiple
// of 8.
static_assert(sizeof(CThostFtdcRspRepealField) == 1000);

// Follows ReqTransfer up to Password, but then FutureSerial stands before InstallID, the other way
// round. Both are ints, so putting them into the transfer order would keep the size at 524 and
// still compile, while the two values would change places in memory. The amounts, fees and Message
// of a transfer are absent.
#define KS_FIELDS_ReqQueryAccount(X)                    \
  X(TThostFtdcTradeCodeType, TradeCode, )               \
  X(TThostFtdcBankIDType, BankID, )                     \
  X(TThostFtdcBankBrchIDType, BankBranchID, )           \
  X(TThostFtdcBrokerIDType, BrokerID, )                 \
  X(TThostFtdcBranchIDType, BrokerBranchID, )           \
  X(TThostFtdcDateType, TradeDate, )                    \
  X(TThostFtdcTimeType, TradeTime, )                    \
  X(TThostFtdcBankSerialType, BankSerial, )             \
  X(TThostFtdcDateType, TradingDay, )                   \
  X(int, PlateSerial, )                                 \
  X(char, LastFragment, )                               \
  X(int, SessionID, )                                   \
  X(TThostFtdcPersonNameType, CustomerName, )           \
  X(char, IdCardType, )                                 \
  X(TThostFtdcIdentifiedCardNoType, IdentifiedCardNo, ) \
  X(char, CustType, )                                   \
  X(TThostFtdcBankAccountType, BankAccount, )           \
  X(TThostFtdcPasswordType, BankPassWord, )             \
  X(TThostFtdcAccountIDType, AccountID, )               \
  X(TThostFtdcPasswordType, Password, )                 \
  X(int, FutureSerial, )                                \
  X(int, InstallID, )                                   \
  X(TThostFtdcUserIDType, UserID, )                     \
  X(char, VerifyCertNoFlag, )                           \
  X(TThostFtdcCurrencyIDType, CurrencyID, )             \
  X(TThostFtdcDigestType, Digest, )                     \
  X(char, BankAccType, )                                \
  X(TThostFtdcDeviceIDType, DeviceID, )                 \
  X(char, BankSecuAccType, )                            \
  X(char, BrokerIDByBank, [33])                         \
  X(TThostFtdcBankAccountType, BankSecuAcc, )           \
  X(char, BankPwdFlag, )                                \
  X(char, SecuPwdFlag, )                                \
  X(TThostFtdcOperNoType, OperNo, )                     \
  X(int, RequestID, )                                   \
  X(int, TID, )
struct CThostFtdcReqQueryAccountField {
  KS_FIELDS_ReqQueryAccount(KS_DECLARE_FIELD)
};
// With no amounts in the record the alignment is 4, not 8. CurrencyID ends at 381, Digest follows
// directly, OperNo ends at 515, and RequestID and TID take 516 to 524.
static_assert(sizeof(CThostFtdcReqQueryAccountField) == 524);

// The ReqQueryAccount list, including its order of FutureSerial before InstallID, followed by two
// amounts and the error fields. The doubles raise the alignment of the whole record from 4 to 8,
// but the common fields keep their offsets.
#define KS_FIELDS_NotifyQueryAccount(X)                 \
  X(TThostFtdcTradeCodeType, TradeCode, )               \
  X(TThostFtdcBankIDType, BankID, )                     \
  X(TThostFtdcBankBrchIDType, BankBranchID, )           \
  X(TThostFtdcBrokerIDType, BrokerID, )                 \
  X(TThostFtdcBranchIDType, BrokerBranchID, )           \
  X(TThostFtdcDateType, TradeDate, )                    \
  X(TThostFtdcTimeType, TradeTime, )                    \
  X(TThostFtdcBankSerialType, BankSerial, )             \
  X(TThostFtdcDateType, TradingDay, )                   \
  X(int, PlateSerial, )                                 \
  X(char, LastFragment, )                               \
  X(int, SessionID, )                                   \
  X(TThostFtdcPersonNameType, CustomerName, )           \
  X(char, IdCardType, )                                 \
  X(TThostFtdcIdentifiedCardNoType, IdentifiedCardNo, ) \
  X(char, CustType, )                                   \
  X(TThostFtdcBankAccountType, BankAccount, )           \
  X(TThostFtdcPasswordType, BankPassWord, )             \
  X(TThostFtdcAccountIDType, AccountID, )               \
  X(TThostFtdcPasswordType, Password, )                 \
  X(int, FutureSerial, )                                \
  X(int, InstallID, )                                   \
  X(TThostFtdcUserIDType, UserID, )                     \
  X(char, VerifyCertNoFlag, )                           \
  X(TThostFtdcCurrencyIDType, CurrencyID, )             \
  X(TThostFtdcDigestType, Digest, )                     \
  X(char, BankAccType, )                                \
  X(TThostFtdcDeviceIDType, DeviceID, )                 \
  X(char, BankSecuAccType, )                            \
  X(char, BrokerIDByBank, [33])                         \
  X(TThostFtdcBankAccountType, BankSecuAcc, )           \
  X(char, BankPwdFlag, )                                \
  X(char, SecuPwdFlag, )                                \
  X(TThostFtdcOperNoType, OperNo, )                     \
  X(int, RequestID, )                                   \
  X(int, TID, )                                         \
  X(double, BankUseAmount, )                            \
  X(double, BankFetchAmount, )                          \
  X(int, ErrorID, )                                     \
  X(TThostFtdcErrorMsgType, ErrorMsg, )
// Four bytes more in reserve than the transfer responses have; the number belongs to this record's
// own size and cannot be taken from a neighbour.
struct CThostFtdcNotifyQueryAccountField {
  KS_FIELDS_NotifyQueryAccount(KS_DECLARE_FIELD) char Reserved[179];
};
// TID ends at 524 and BankUseAmount is aligned to 528. The amounts end at 544, ErrorID at 548,
// ErrorMsg at 629, and 629 + 179 = 808.
static_assert(sizeof(CThostFtdcNotifyQueryAccountField) == 808);

// Conversion copies an empty text as an empty text, so a criterion left blank by the caller
// arrives blank and is not replaced by a default. The two times are neighbours of the same type;
// their order in the list says which is the start.
#define KS_FIELDS_QryOrder(X)                   \
  X(TThostFtdcBrokerIDType, BrokerID, )         \
  X(TThostFtdcInvestorIDType, InvestorID, )     \
  X(TThostFtdcInstrumentIDType, InstrumentID, ) \
  X(TThostFtdcExchangeIDType, ExchangeID, )     \
  X(TThostFtdcOrderSysIDType, OrderSysID, )     \
  X(TThostFtdcTimeType, InsertTimeStart, )      \
  X(TThostFtdcTimeType, InsertTimeEnd, )
struct CThostFtdcQryOrderField {
  KS_FIELDS_QryOrder(KS_DECLARE_FIELD)
};
// 11 + 13 + 81 + 9 + 21 + 9 + 9 = 153.
static_assert(sizeof(CThostFtdcQryOrderField) == 153);

// Has the same widths in the same places as QryOrder, with TradeID where that has OrderSysID. A
// record passed as the wrong one through a void pointer would have the right size and still mean
// something else.
#define KS_FIELDS_QryTrade(X)                   \
  X(TThostFtdcBrokerIDType, BrokerID, )         \
  X(TThostFtdcInvestorIDType, InvestorID, )     \
  X(TThostFtdcInstrumentIDType, InstrumentID, ) \
  X(TThostFtdcExchangeIDType, ExchangeID, )     \
  X(TThostFtdcTradeIDType, TradeID, )           \
  X(TThostFtdcTimeType, TradeTimeStart, )       \
  X(TThostFtdcTimeType, TradeTimeEnd, )
struct CThostFtdcQryTradeField {
  KS_FIELDS_QryTrade(KS_DECLARE_FIELD)
};
// 153 again, since TradeID is 21 bytes like OrderSysID.
static_assert(sizeof(CThostFtdcQryTradeField) == 153);

// The id stands last, so a reader that knows only broker and investor finds both at the offsets
// they have in QryInvestor.
#define KS_FIELDS_QryInvestorPosition(X)    \
  X(TThostFtdcBrokerIDType, BrokerID, )     \
  X(TThostFtdcInvestorIDType, InvestorID, ) \
  X(TThostFtdcInstrumentIDType, InstrumentID, )
struct CThostFtdcQryInvestorPositionField {
  KS_FIELDS_QryInvestorPosition(KS_DECLARE_FIELD)
};
// 11 + 13 + 81 = 105.
static_assert(sizeof(CThostFtdcQryInvestorPositionField) == 105);

// Asks by InvestorID, while the TradingAccount record names its holder AccountID. Both are 13
// bytes wide, but they are different names, and the conversion does not translate one into the
// other.
#define KS_FIELDS_QryTradingAccount(X)      \
  X(TThostFtdcBrokerIDType, BrokerID, )     \
  X(TThostFtdcInvestorIDType, InvestorID, ) \
  X(TThostFtdcCurrencyIDType, CurrencyID, )
struct CThostFtdcQryTradingAccountField {
  KS_FIELDS_QryTradingAccount(KS_DECLARE_FIELD)
};
// 11 + 13 + 4 = 28.
static_assert(sizeof(CThostFtdcQryTradingAccountField) == 28);

#define KS_FIELDS_QryInvestor(X)        \
  X(TThostFtdcBrokerIDType, BrokerID, ) \
  X(TThostFtdcInvestorIDType, InvestorID, )
struct CThostFtdcQryInvestorField {
  KS_FIELDS_QryInvestor(KS_DECLARE_FIELD)
};
// 11 + 13 = 24, the common start of many of the query records.
static_assert(sizeof(CThostFtdcQryInvestorField) == 24);

// ClientIDType is a single code; left at zero, it is copied as zero.
#define KS_FIELDS_QryTradingCode(X)         \
  X(TThostFtdcBrokerIDType, BrokerID, )     \
  X(TThostFtdcInvestorIDType, InvestorID, ) \
  X(TThostFtdcExchangeIDType, ExchangeID, ) \
  X(TThostFtdcClientIDType, ClientID, )     \
  X(char, ClientIDType, )
struct CThostFtdcQryTradingCodeField {
  KS_FIELDS_QryTradingCode(KS_DECLARE_FIELD)
};
// 11 + 13 + 9 + 11 + 1 = 45.
static_assert(sizeof(CThostFtdcQryTradingCodeField) == 45);

// The HedgeFlag at the end is what sets it apart from QryInstrumentCommissionRate, matching the
// result records, of which only the margin rate has that field.
#define KS_FIELDS_QryInstrumentMarginRate(X)    \
  X(TThostFtdcBrokerIDType, BrokerID, )         \
  X(TThostFtdcInvestorIDType, InvestorID, )     \
  X(TThostFtdcInstrumentIDType, InstrumentID, ) \
  X(char, HedgeFlag, )
struct CThostFtdcQryInstrumentMarginRateField {
  KS_FIELDS_QryInstrumentMarginRate(KS_DECLARE_FIELD)
};
// 105 for the three texts and one for the code: 106.
static_assert(sizeof(CThostFtdcQryInstrumentMarginRateField) == 106);

#define KS_FIELDS_QryInstrumentCommissionRate(X) \
  X(TThostFtdcBrokerIDType, BrokerID, )          \
  X(TThostFtdcInvestorIDType, InvestorID, )      \
  X(TThostFtdcInstrumentIDType, InstrumentID, )
struct CThostFtdcQryInstrumentCommissionRateField {
  KS_FIELDS_QryInstrumentCommissionRate(KS_DECLARE_FIELD)
};
// 11 + 13 + 81 = 105.
static_assert(sizeof(CThostFtdcQryInstrumentCommissionRateField) == 105);

#define KS_FIELDS_QryExchange(X) X(TThostFtdcExchangeIDType, ExchangeID, )
struct CThostFtdcQryExchangeField {
  KS_FIELDS_QryExchange(KS_DECLARE_FIELD)
};
// The width of the exchange id alone, so this check shows at once whether that typedef has
// changed.
static_assert(sizeof(CThostFtdcQryExchangeField) == 9);

// The exchange's own id and the product id keep their CTP-style widths; only InstrumentID is wide.
#define KS_FIELDS_QryInstrument(X)                  \
  X(TThostFtdcInstrumentIDType, InstrumentID, )     \
  X(TThostFtdcExchangeIDType, ExchangeID, )         \
  X(TThostFtdcExchangeInstIDType, ExchangeInstID, ) \
  X(TThostFtdcProductIDType, ProductID, )
struct CThostFtdcQryInstrumentField {
  KS_FIELDS_QryInstrument(KS_DECLARE_FIELD)
};
// 81 + 9 + 31 + 31 = 152.
static_assert(sizeof(CThostFtdcQryInstrumentField) == 152);

// Identical in layout to SpecificInstrument, but a type of its own, so that VendorRecord and
// CtpRecord map it to its own counterpart and overloads of Convert stay distinct.
#define KS_FIELDS_QryDepthMarketData(X) X(TThostFtdcInstrumentIDType, InstrumentID, )
struct CThostFtdcQryDepthMarketDataField {
  KS_FIELDS_QryDepthMarketData(KS_DECLARE_FIELD)
};
static_assert(sizeof(CThostFtdcQryDepthMarketDataField) == 81);

#define KS_FIELDS_QrySettlementInfo(X)      \
  X(TThostFtdcBrokerIDType, BrokerID, )     \
  X(TThostFtdcInvestorIDType, InvestorID, ) \
  X(TThostFtdcDateType, TradingDay, )
struct CThostFtdcQrySettlementInfoField {
  KS_FIELDS_QrySettlementInfo(KS_DECLARE_FIELD)
};
// 11 + 13 + 9 = 33.
static_assert(sizeof(CThostFtdcQrySettlementInfoField) == 33);

// No broker id, unlike QryContractBank, which asks for the same two bank fields within a broker.
#define KS_FIELDS_QryTransferBank(X) \
  X(TThostFtdcBankIDType, BankID, )  \
  X(TThostFtdcBankBrchIDType, BankBrchID, )
struct CThostFtdcQryTransferBankField {
  KS_FIELDS_QryTransferBank(KS_DECLARE_FIELD)
};
// 4 + 5 = 9.
static_assert(sizeof(CThostFtdcQryTransferBankField) == 9);

#define KS_FIELDS_QryInvestorPositionDetail(X) \
  X(TThostFtdcBrokerIDType, BrokerID, )        \
  X(TThostFtdcInvestorIDType, InvestorID, )    \
  X(TThostFtdcInstrumentIDType, InstrumentID, )
struct CThostFtdcQryInvestorPositionDetailField {
  KS_FIELDS_QryInvestorPositionDetail(KS_DECLARE_FIELD)
};
// 11 + 13 + 81 = 105, the same layout as QryInvestorPosition.
static_assert(sizeof(CThostFtdcQryInvestorPositionDetailField) == 105);

#define KS_FIELDS_QryNotice(X) X(TThostFtdcBrokerIDType, BrokerID, )
struct CThostFtdcQryNoticeField {
  KS_FIELDS_QryNotice(KS_DECLARE_FIELD)
};
// The width of the broker id alone. It enters most of the sums in this header, so if several
// asserts fail together, this one tells whether the broker id is the cause.
static_assert(sizeof(CThostFtdcQryNoticeField) == 11);

#define KS_FIELDS_QrySettlementInfoConfirm(X) \
  X(TThostFtdcBrokerIDType, BrokerID, )       \
  X(TThostFtdcInvestorIDType, InvestorID, )
struct CThostFtdcQrySettlementInfoConfirmField {
  KS_FIELDS_QrySettlementInfoConfirm(KS_DECLARE_FIELD)
};
// 11 + 13 = 24.
static_assert(sizeof(CThostFtdcQrySettlementInfoConfirmField) == 24);

// The id is named CombInstrumentID, not InstrumentID as in the other position queries. Generic
// code that fills InstrumentID in a query record does not compile for this one and needs a case of
// its own.
#define KS_FIELDS_QryInvestorPositionCombineDetail(X) \
  X(TThostFtdcBrokerIDType, BrokerID, )               \
  X(TThostFtdcInvestorIDType, InvestorID, )           \
  X(TThostFtdcInstrumentIDType, CombInstrumentID, )
struct CThostFtdcQryInvestorPositionCombineDetailField {
  KS_FIELDS_QryInvestorPositionCombineDetail(KS_DECLARE_FIELD)
};
// 11 + 13 + 81 = 105.
static_assert(sizeof(CThostFtdcQryInvestorPositionCombineDetailField) == 105);

// Asks by InvestorID, although the CFMMCTradingAccountKey record has ParticipantID and AccountID
// and no investor, so a result cannot be matched to its query by a field of the same name except
// BrokerID.
#define KS_FIELDS_QryCFMMCTradingAccountKey(X) \
  X(TThostFtdcBrokerIDType, BrokerID, )        \
  X(TThostFtdcInvestorIDType, InvestorID, )
struct CThostFtdcQryCFMMCTradingAccountKeyField {
  KS_FIELDS_QryCFMMCTradingAccountKey(KS_DECLARE_FIELD)
};
static_assert(sizeof(CThostFtdcQryCFMMCTradingAccountKeyField) == 24);

// BankID comes before CurrencyID and both are 4 bytes wide. Exchanging them would pass the size
// check, so the list has to be compared by name.
#define KS_FIELDS_QryTransferSerial(X)    \
  X(TThostFtdcBrokerIDType, BrokerID, )   \
  X(TThostFtdcAccountIDType, AccountID, ) \
  X(TThostFtdcBankIDType, BankID, )       \
  X(TThostFtdcCurrencyIDType, CurrencyID, )
struct CThostFtdcQryTransferSerialField {
  KS_FIELDS_QryTransferSerial(KS_DECLARE_FIELD)
};
// 11 + 13 + 4 + 4 = 32.
static_assert(sizeof(CThostFtdcQryTransferSerialField) == 32);

#define KS_FIELDS_QryContractBank(X)    \
  X(TThostFtdcBrokerIDType, BrokerID, ) \
  X(TThostFtdcBankIDType, BankID, )     \
  X(TThostFtdcBankBrchIDType, BankBrchID, )
struct CThostFtdcQryContractBankField {
  KS_FIELDS_QryContractBank(KS_DECLARE_FIELD)
};
// 11 + 4 + 5 = 20.
static_assert(sizeof(CThostFtdcQryContractBankField) == 20);

// The same four fields as QryParkedOrderAction, listed separately because each list belongs to one
// pair of struct types; a change to one does not carry over to the other.
#define KS_FIELDS_QryParkedOrder(X)             \
  X(TThostFtdcBrokerIDType, BrokerID, )         \
  X(TThostFtdcInvestorIDType, InvestorID, )     \
  X(TThostFtdcInstrumentIDType, InstrumentID, ) \
  X(TThostFtdcExchangeIDType, ExchangeID, )
struct CThostFtdcQryParkedOrderField {
  KS_FIELDS_QryParkedOrder(KS_DECLARE_FIELD)
};
// 11 + 13 + 81 + 9 = 114.
static_assert(sizeof(CThostFtdcQryParkedOrderField) == 114);

#define KS_FIELDS_QryParkedOrderAction(X)       \
  X(TThostFtdcBrokerIDType, BrokerID, )         \
  X(TThostFtdcInvestorIDType, InvestorID, )     \
  X(TThostFtdcInstrumentIDType, InstrumentID, ) \
  X(TThostFtdcExchangeIDType, ExchangeID, )
struct CThostFtdcQryParkedOrderActionField {
  KS_FIELDS_QryParkedOrderAction(KS_DECLARE_FIELD)
};
// 114, as for QryParkedOrder.
static_assert(sizeof(CThostFtdcQryParkedOrderActionField) == 114);

#define KS_FIELDS_QryTradingNotice(X)   \
  X(TThostFtdcBrokerIDType, BrokerID, ) \
  X(TThostFtdcInvestorIDType, InvestorID, )
struct CThostFtdcQryTradingNoticeField {
  KS_FIELDS_QryTradingNotice(KS_DECLARE_FIELD)
};
static_assert(sizeof(CThostFtdcQryTradingNoticeField) == 24);

// Equal in layout to QryTradingAccount, with the currency as the last criterion.
#define KS_FIELDS_QryBrokerTradingParams(X) \
  X(TThostFtdcBrokerIDType, BrokerID, )     \
  X(TThostFtdcInvestorIDType, InvestorID, ) \
  X(TThostFtdcCurrencyIDType, CurrencyID, )
struct CThostFtdcQryBrokerTradingParamsField {
  KS_FIELDS_QryBrokerTradingParams(KS_DECLARE_FIELD)
};
// 11 + 13 + 4 = 28.
static_assert(sizeof(CThostFtdcQryBrokerTradingParamsField) == 28);

// Has no investor, so ExchangeID starts at 11 and InstrumentID at 20, not at 24 as in the queries
// by investor.
#define KS_FIELDS_QryBrokerTradingAlgos(X)  \
  X(TThostFtdcBrokerIDType, BrokerID, )     \
  X(TThostFtdcExchangeIDType, ExchangeID, ) \
  X(TThostFtdcInstrumentIDType, InstrumentID, )
struct CThostFtdcQryBrokerTradingAlgosField {
  KS_FIELDS_QryBrokerTradingAlgos(KS_DECLARE_FIELD)
};
// 11 + 9 + 81 = 101.
static_assert(sizeof(CThostFtdcQryBrokerTradingAlgosField) == 101);

// The branch is spelled BankBranchID as in Accountregister, not BankBrchID as in QryContractBank
// and QryTransferBank. The bank and currency ids are separated by it, so the layout also differs
// from QryTransferSerial from offset 28 on.
#define KS_FIELDS_QryAccountregister(X)       \
  X(TThostFtdcBrokerIDType, BrokerID, )       \
  X(TThostFtdcAccountIDType, AccountID, )     \
  X(TThostFtdcBankIDType, BankID, )           \
  X(TThostFtdcBankBrchIDType, BankBranchID, ) \
  X(TThostFtdcCurrencyIDType, CurrencyID, )
struct CThostFtdcQryAccountregisterField {
  KS_FIELDS_QryAccountregister(KS_DECLARE_FIELD)
};
// 11 + 13 + 4 + 5 + 4 = 37.
static_assert(sizeof(CThostFtdcQryAccountregisterField) == 37);

}  // namespace KingstarAPI

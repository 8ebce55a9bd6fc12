// Conversion between the CTP-style records and KingstarAPI's, field by field by name:
// every field the two share is copied (texts cut to the target's length on a GBK
// character boundary and terminated), vendor-only fields stay empty, fields the target
// does not have are left out. Generated from the KS_FIELDS_<record> lists of ks_fields.h;
// used by the Kingstar adapter and by the stand-in libraries alike.
#pragma once

#include <cstring>
#include <type_traits>

#include "api/ctp/ctp_fields.h"
#include "api/kingstar/ks_fields.h"
#include "common/gbk.h"

namespace kingstar {

// A text field into a text field of another width.
template <size_t N, size_t M>
inline void ConvertField(char (&to)[N], const char (&from)[M]) {
  size_t n = strnlen(from, M);
  if (n > N - 1) n = gbk_boundary(from, n, N - 1);
  std::memcpy(to, from, n);
  std::memset(to + n, 0, N - n);
}
// A number or a one-character code.
template <class T, class U>
inline void ConvertField(T& to, const U& from) {
  static_assert(std::is_arithmetic_v<T> && std::is_same_v<T, U>);
  to = from;
}

#define KS_CONVERT_FIELD(type, name, bounds) ::kingstar::ConvertField(to->name, from.name);

// The record of the other layout: VendorRecord<::CThostFtdcOrderField>::type is
// KingstarAPI::CThostFtdcOrderField, CtpRecord<...> the reverse.
template <class Ctp>
struct VendorRecord;
template <class Vendor>
struct CtpRecord;

// Convert(from, &to) in both directions for one record; `to` is cleared first.
#define KS_CONVERSION(record)                                               \
  inline void Convert(const ::CThostFtdc##record##Field& from,              \
                      ::KingstarAPI::CThostFtdc##record##Field* to) {       \
    std::memset(static_cast<void*>(to), 0, sizeof(*to));                    \
    KS_FIELDS_##record(KS_CONVERT_FIELD)                                    \
  }                                                                         \
  inline void Convert(const ::KingstarAPI::CThostFtdc##record##Field& from, \
                      ::CThostFtdc##record##Field* to) {                    \
    std::memset(static_cast<void*>(to), 0, sizeof(*to));                    \
    KS_FIELDS_##record(KS_CONVERT_FIELD)                                    \
  }                                                                         \
  template <>                                                               \
  struct VendorRecord<::CThostFtdc##record##Field> {                        \
    using type = ::KingstarAPI::CThostFtdc##record##Field;                  \
  };                                                                        \
  template <>                                                               \
  struct CtpRecord<::KingstarAPI::CThostFtdc##record##Field> {              \
    using type = ::CThostFtdc##record##Field;                               \
  };

KS_CONVERSION(RspInfo)
KS_CONVERSION(ReqAuthenticate)
KS_CONVERSION(RspAuthenticate)
KS_CONVERSION(ReqUserLogin)
KS_CONVERSION(RspUserLogin)
KS_CONVERSION(UserLogout)
KS_CONVERSION(UserPasswordUpdate)
KS_CONVERSION(TradingAccountPasswordUpdate)
KS_CONVERSION(SpecificInstrument)
KS_CONVERSION(InputOrder)
KS_CONVERSION(Order)
KS_CONVERSION(Trade)
KS_CONVERSION(InputOrderAction)
KS_CONVERSION(OrderAction)
KS_CONVERSION(ParkedOrder)
KS_CONVERSION(ParkedOrderAction)
KS_CONVERSION(RemoveParkedOrder)
KS_CONVERSION(RemoveParkedOrderAction)
KS_CONVERSION(QueryMaxOrderVolume)
KS_CONVERSION(SettlementInfoConfirm)
KS_CONVERSION(InvestorPosition)
KS_CONVERSION(TradingAccount)
KS_CONVERSION(Investor)
KS_CONVERSION(TradingCode)
KS_CONVERSION(InstrumentMarginRate)
KS_CONVERSION(InstrumentCommissionRate)
KS_CONVERSION(Exchange)
KS_CONVERSION(Product)
KS_CONVERSION(Instrument)
KS_CONVERSION(DepthMarketData)
KS_CONVERSION(SettlementInfo)
KS_CONVERSION(TransferBank)
KS_CONVERSION(InvestorPositionDetail)
KS_CONVERSION(Notice)
KS_CONVERSION(InvestorPositionCombineDetail)
KS_CONVERSION(CFMMCTradingAccountKey)
KS_CONVERSION(TransferSerial)
KS_CONVERSION(Accountregister)
KS_CONVERSION(InstrumentStatus)
KS_CONVERSION(TradingNoticeInfo)
KS_CONVERSION(TradingNotice)
KS_CONVERSION(ErrorConditionalOrder)
KS_CONVERSION(ContractBank)
KS_CONVERSION(BrokerTradingParams)
KS_CONVERSION(BrokerTradingAlgos)
KS_CONVERSION(ReqTransfer)
KS_CONVERSION(RspTransfer)
KS_CONVERSION(ReqRepeal)
KS_CONVERSION(RspRepeal)
KS_CONVERSION(ReqQueryAccount)
KS_CONVERSION(NotifyQueryAccount)
KS_CONVERSION(QryOrder)
KS_CONVERSION(QryTrade)
KS_CONVERSION(QryInvestorPosition)
KS_CONVERSION(QryTradingAccount)
KS_CONVERSION(QryInvestor)
KS_CONVERSION(QryTradingCode)
KS_CONVERSION(QryInstrumentMarginRate)
KS_CONVERSION(QryInstrumentCommissionRate)
KS_CONVERSION(QryExchange)
KS_CONVERSION(QryInstrument)
KS_CONVERSION(QryDepthMarketData)
KS_CONVERSION(QrySettlementInfo)
KS_CONVERSION(QryTransferBank)
KS_CONVERSION(QryInvestorPositionDetail)
KS_CONVERSION(QryNotice)
KS_CONVERSION(QrySettlementInfoConfirm)
KS_CONVERSION(QryInvestorPositionCombineDetail)
KS_CONVERSION(QryCFMMCTradingAccountKey)
KS_CONVERSION(QryTransferSerial)
KS_CONVERSION(QryContractBank)
KS_CONVERSION(QryParkedOrder)
KS_CONVERSION(QryParkedOrderAction)
KS_CONVERSION(QryTradingNotice)
KS_CONVERSION(QryBrokerTradingParams)
KS_CONVERSION(QryBrokerTradingAlgos)
KS_CONVERSION(QryAccountregister)

#undef KS_CONVERSION
#undef KS_CONVERT_FIELD

}  // namespace kingstar

// The field catalogue: the derived datasets' rules, and every field the terminal copies
// from a broker record exists with a type that holds it.
#include <gtest/gtest.h>

#include <type_traits>

#include "api/ctp/ctp_fields.h"
#include "terminal/data/field_catalogue.h"

namespace terminal {
namespace {

// Checks the field catalogue against itself and against the broker API's record types. Every
// lookup by dataset name goes through catalogue_fields, and fields_of turns its null for an
// unknown name into an exception, which GoogleTest reports as a failure of the running test. The
// first test compares derived datasets with the ones they come from, the second pins single flags,
// types and bounds, and the last compares field types and sizes with Probes worked out at compile
// time from the members of the CThostFtdc records.
const std::vector<FieldDef>& fields_of(const char* name) {
  const std::vector<FieldDef>* f = catalogue_fields(name);
  if (!f) throw std::runtime_error(std::string("no dataset ") + name);
  return *f;
}

// Keeps the catalogue's order, so comparing two results checks the sequence of the fields as well
// as their presence. Types, sizes and captions play no part in such a comparison.
std::vector<std::string> names(const std::vector<FieldDef>& fields) {
  std::vector<std::string> out;
  for (const FieldDef& f : fields) out.push_back(f.name);
  return out;
}

// Returns a reference into the catalogue's own list, not a copy. A missing name throws with the
// dataset and the field in the message, so callers can read a member of the result directly
// without a null check.
const FieldDef& field(const char* dataset, const std::string& name) {
  for (const FieldDef& f : fields_of(dataset)) {
    if (f.name == name) return f;
  }
  throw std::runtime_error(std::string(dataset) + " has no " + name);
}

// Equality for the derived dataset rules: name, type, size, caption, format and both flags. The
// bounds min_value and max_value are not compared, so a true result says nothing about them.
bool same(const FieldDef& a, const FieldDef& b) {
  return a.name == b.name && a.type == b.type && a.size == b.size && a.caption == b.caption &&
         a.format == b.format && a.hidden == b.hidden && a.secret == b.secret;
}

TEST(FieldCatalogue, DerivedDatasetsFollowTheirRules) {
  const auto& order = fields_of("mdOrder");
  // The number equals the count of CThostFtdcOrderField members probed for mdOrder in the last
  // test. As those names are all different and each must be found, the two checks together mean
  // that mdOrder has these fields and no others. A field added to mdOrder therefore needs a new
  // number here, in the mdOrder2 check and in the mdOrderGDS positions below.
  ASSERT_EQ(order.size(), 55u);
  // Both copies must repeat the fields of mdOrder at the same positions. mdOrder2 ends there,
  // while mdOrderGDS goes on with two fields of its own.
  for (const char* copy : {"mdOrder2", "mdOrderGDS"}) {
    for (size_t i = 0; i < order.size(); ++i)
      EXPECT_TRUE(same(fields_of(copy)[i], order[i])) << copy << i;
  }
  EXPECT_EQ(fields_of("mdOrder2").size(), 55u);
  const auto& gds = fields_of("mdOrderGDS");
  // 55 copied fields take positions 0 to 54, so the two added ones are at 55 and 56. The size is
  // asserted, not just expected, because both positions are read next.
  ASSERT_EQ(gds.size(), 57u);
  EXPECT_EQ(gds[55].name, "orderkey");
  EXPECT_EQ(gds[55].type, FieldType::kText);
  EXPECT_EQ(gds[55].size, 24);
  EXPECT_EQ(gds[56].name, "GDRequestID");
  EXPECT_EQ(gds[56].type, FieldType::kInt32);

  // Only names and their order have to agree here; a type, width or caption may differ between the
  // two trade datasets without failing this line.
  EXPECT_EQ(names(fields_of("mdTrade2")), names(fields_of("mdTrade")));

  const auto& pos = fields_of("mdPosition");
  const auto& pos2 = fields_of("mdPosition2");
  // The loop reads both lists with one index, so unequal sizes have to end the test before it
  // starts.
  ASSERT_EQ(pos.size(), pos2.size());
  for (size_t i = 0; i < pos.size(); ++i) {
    // PositionDate is the one field allowed to differ, and only its captions are checked. The
    // leading space in the first caption is part of the expected text.
    if (pos[i].name == "PositionDate") {
      EXPECT_EQ(pos[i].caption, " 属性");
      EXPECT_EQ(pos2[i].caption, "持仓日期类型");
    } else {
      EXPECT_TRUE(same(pos[i], pos2[i])) << pos[i].name;
    }
  }

  // Builds the expected field list of mdTradingAccount2 from mdTradingAccount: fields starting
  // with QP_ are dropped and CurrencyID moves to the end. For example, BrokerID, CurrencyID, QP_x,
  // Deposit would become BrokerID, Deposit, CurrencyID.
  std::vector<std::string> funds;
  for (const FieldDef& f : fields_of("mdTradingAccount")) {
    // rfind with position 0 can match only at the very start of the name, so this is a prefix
    // test; a name with QP_ further in is kept.
    if (f.name.rfind("QP_", 0) != 0 && f.name != "CurrencyID") funds.push_back(f.name);
  }
  funds.push_back("CurrencyID");
  EXPECT_EQ(names(fields_of("mdTradingAccount2")), funds);
  // The percent sign in this pattern is literal: format_number shows 12.34 as "12.3%" and does not
  // multiply by 100. The field's value therefore has to be in percent already.
  EXPECT_EQ(field("mdTradingAccount", "RiskDegree").format, "#0.0%");

  const auto& acc = fields_of("mdAccountInfo");
  const auto& acc2 = fields_of("mdAccountInfo2");
  ASSERT_EQ(acc.size(), acc2.size());
  for (size_t i = 0; i < acc.size(); ++i) {
    // These three fields carry a caption in mdAccountInfo but neither caption nor format in
    // mdAccountInfo2. Their types and sizes are not compared here; every other field must be the
    // same in both datasets.
    bool bare = acc[i].name == "str0" || acc[i].name == "str1" || acc[i].name == "dbl0";
    if (bare) {
      EXPECT_FALSE(acc[i].caption.empty());
      EXPECT_TRUE(acc2[i].caption.empty() && acc2[i].format.empty()) << acc2[i].name;
    } else {
      EXPECT_TRUE(same(acc[i], acc2[i])) << acc[i].name;
    }
  }
  // Shows that the format missing from dbl0 in mdAccountInfo2 is a real difference, since the
  // first dataset does have one.
  EXPECT_EQ(field("mdAccountInfo", "dbl0").format, "#,#0");
}

TEST(FieldCatalogue, MarksSecretsHiddenFieldsAndBounds) {
  // The secret flag has to be set in the derived dataset as well as in the first one. accno is the
  // counter-check, so that marking every field secret would not pass.
  for (const char* ds : {"mdAccountInfo", "mdAccountInfo2"}) {
    for (const char* f : {"password", "auth1", "auth2"})
      EXPECT_TRUE(field(ds, f).secret) << ds << f;
    EXPECT_FALSE(field(ds, "accno").secret);
  }
  EXPECT_TRUE(field("mdServer", "AUTHCODE").secret);
  // The flag belongs to a field within its dataset and not to a name: auth1 is secret in the
  // account datasets and plain here.
  EXPECT_FALSE(field("mdFutServers", "auth1").secret);  // a service record field, not a secret
  EXPECT_TRUE(field("mdFutServers", "t1").hidden);
  EXPECT_TRUE(field("mdPublish", "datakey").hidden);
  EXPECT_EQ(field("mdGD", "O_canceltime").min_value, 3);
  EXPECT_EQ(field("mdGD", "C_canceltime").max_value, 9999999);
  EXPECT_EQ(field("mdGD", "ID").type, FieldType::kAutoInc);
  EXPECT_EQ(field("mdApplog", "logstr").type, FieldType::kWideText);
  EXPECT_EQ(field("mdApplog", "logstr").size, 2048);
  EXPECT_EQ(field("mdPreOrder", "time").type, FieldType::kTime);
  EXPECT_EQ(field("mdFutServers", "t1").type, FieldType::kInt64);
  EXPECT_EQ(field("mdAccountInfo", "int2").size, 20);  // declared as a text
  // An unknown dataset gives a null pointer and not an empty list; fields_of relies on this to
  // tell a wrong name from a dataset without fields.
  EXPECT_EQ(catalogue_fields("mdNothing"), nullptr);
  // Goes one step beyond the definitions and builds a dataset from them. The pointer is asserted
  // before it is used, and the count of 32 has to change whenever a field is added to mdGD or
  // removed from it.
  auto ds = make_catalogue_dataset("mdGD");
  ASSERT_TRUE(ds);
  EXPECT_EQ(ds->name(), "mdGD");
  EXPECT_EQ(ds->field_count(), 32);
}

// What a broker record's member can be held in: a text of at least n-1 characters for
// char[n], one character for a char, or the same kind of number.
struct Probe {
  // Points at the string literal made by CTP_FIELD, which lives as long as the program, so no copy
  // is needed.
  const char* name;
  FieldType type;
  // Has a meaning for texts only and is 0 for numbers, whose check looks at the type instead.
  int min_size;
};

// Chooses the Probe from the member's declared type alone, at compile time; no record object is
// needed. The type is given explicitly because it has to arrive as the array type itself, with its
// length, and not as a pointer.
template <class T>
constexpr Probe probe(const char* name) {
  if constexpr (std::is_array_v<T>) {
    // The last char of the array is left for the terminating zero: char[9] holds at most 8
    // characters, so the field needs a size of at least 8.
    return {name, FieldType::kText, static_cast<int>(std::extent_v<T>) - 1};
  } else if constexpr (std::is_same_v<T, char>) {
    // A lone char has no terminator, so nothing is subtracted and the field needs room for one
    // character.
    return {name, FieldType::kText, 1};
  } else if constexpr (std::is_same_v<T, double>) {
    return {name, FieldType::kDouble, 0};
  } else {
    // Only reached by types that none of the branches above took. A member of another type, such
    // as short or a nested struct, stops the build here until a branch is written for it.
    static_assert(std::is_same_v<T, int>);
    return {name, FieldType::kInt32, 0};
  }
}
// One spelling serves both sides: decltype takes the member's type and #field turns its name into
// the text looked up in the catalogue. A member that the record lacks fails to compile, while a
// name that the catalogue lacks fails when the test runs.
#define CTP_FIELD(record, field) probe<decltype(record::field)>(#field)

// Works in one direction: each listed member must have a field of the same name that can hold it.
// Fields that only the catalogue has, such as RiskDegree in mdTradingAccount, are not looked at.
// When another member is to be copied, adding its CTP_FIELD line to the dataset's list brings it
// under the check.
TEST(FieldCatalogue, EveryFieldCopiedFromABrokerRecordHoldsIt) {
  // Pairs a dataset's name with the record members copied into it; the name is resolved through
  // fields_of in the loops below, so a wrong one throws.
  struct Copy {
    const char* dataset;
    std::vector<Probe> fields;
  } copies[] = {
      {"mdOrder",
       {CTP_FIELD(CThostFtdcOrderField, BrokerID),
        CTP_FIELD(CThostFtdcOrderField, InvestorID),
        CTP_FIELD(CThostFtdcOrderField, InstrumentID),
        CTP_FIELD(CThostFtdcOrderField, OrderRef),
        CTP_FIELD(CThostFtdcOrderField, UserID),
        CTP_FIELD(CThostFtdcOrderField, OrderPriceType),
        CTP_FIELD(CThostFtdcOrderField, Direction),
        CTP_FIELD(CThostFtdcOrderField, CombOffsetFlag),
        CTP_FIELD(CThostFtdcOrderField, CombHedgeFlag),
        CTP_FIELD(CThostFtdcOrderField, LimitPrice),
        CTP_FIELD(CThostFtdcOrderField, VolumeTotalOriginal),
        CTP_FIELD(CThostFtdcOrderField, TimeCondition),
        CTP_FIELD(CThostFtdcOrderField, GTDDate),
        CTP_FIELD(CThostFtdcOrderField, VolumeCondition),
        CTP_FIELD(CThostFtdcOrderField, MinVolume),
        CTP_FIELD(CThostFtdcOrderField, ContingentCondition),
        CTP_FIELD(CThostFtdcOrderField, StopPrice),
        CTP_FIELD(CThostFtdcOrderField, ForceCloseReason),
        CTP_FIELD(CThostFtdcOrderField, IsAutoSuspend),
        CTP_FIELD(CThostFtdcOrderField, BusinessUnit),
        CTP_FIELD(CThostFtdcOrderField, RequestID),
        CTP_FIELD(CThostFtdcOrderField, OrderLocalID),
        CTP_FIELD(CThostFtdcOrderField, ExchangeID),
        CTP_FIELD(CThostFtdcOrderField, ParticipantID),
        CTP_FIELD(CThostFtdcOrderField, ClientID),
        CTP_FIELD(CThostFtdcOrderField, ExchangeInstID),
        CTP_FIELD(CThostFtdcOrderField, TraderID),
        CTP_FIELD(CThostFtdcOrderField, InstallID),
        CTP_FIELD(CThostFtdcOrderField, OrderSubmitStatus),
        CTP_FIELD(CThostFtdcOrderField, NotifySequence),
        CTP_FIELD(CThostFtdcOrderField, TradingDay),
        CTP_FIELD(CThostFtdcOrderField, SettlementID),
        CTP_FIELD(CThostFtdcOrderField, OrderSysID),
        CTP_FIELD(CThostFtdcOrderField, OrderSource),
        CTP_FIELD(CThostFtdcOrderField, OrderStatus),
        CTP_FIELD(CThostFtdcOrderField, OrderType),
        CTP_FIELD(CThostFtdcOrderField, VolumeTraded),
        CTP_FIELD(CThostFtdcOrderField, VolumeTotal),
        CTP_FIELD(CThostFtdcOrderField, InsertDate),
        CTP_FIELD(CThostFtdcOrderField, InsertTime),
        CTP_FIELD(CThostFtdcOrderField, ActiveTime),
        CTP_FIELD(CThostFtdcOrderField, SuspendTime),
        CTP_FIELD(CThostFtdcOrderField, UpdateTime),
        CTP_FIELD(CThostFtdcOrderField, CancelTime),
        CTP_FIELD(CThostFtdcOrderField, ActiveTraderID),
        CTP_FIELD(CThostFtdcOrderField, ClearingPartID),
        CTP_FIELD(CThostFtdcOrderField, SequenceNo),
        CTP_FIELD(CThostFtdcOrderField, FrontID),
        CTP_FIELD(CThostFtdcOrderField, SessionID),
        CTP_FIELD(CThostFtdcOrderField, UserProductInfo),
        CTP_FIELD(CThostFtdcOrderField, StatusMsg),
        CTP_FIELD(CThostFtdcOrderField, UserForceClose),
        CTP_FIELD(CThostFtdcOrderField, ActiveUserID),
        CTP_FIELD(CThostFtdcOrderField, BrokerOrderSeq),
        CTP_FIELD(CThostFtdcOrderField, RelativeOrderSysID)}},
      {"mdTrade", {CTP_FIELD(CThostFtdcTradeField, BrokerID),
                   CTP_FIELD(CThostFtdcTradeField, InvestorID),
                   CTP_FIELD(CThostFtdcTradeField, InstrumentID),
                   CTP_FIELD(CThostFtdcTradeField, OrderRef),
                   CTP_FIELD(CThostFtdcTradeField, UserID),
                   CTP_FIELD(CThostFtdcTradeField, ExchangeID),
                   CTP_FIELD(CThostFtdcTradeField, TradeID),
                   CTP_FIELD(CThostFtdcTradeField, Direction),
                   CTP_FIELD(CThostFtdcTradeField, OrderSysID),
                   CTP_FIELD(CThostFtdcTradeField, ParticipantID),
                   CTP_FIELD(CThostFtdcTradeField, ClientID),
                   CTP_FIELD(CThostFtdcTradeField, TradingRole),
                   CTP_FIELD(CThostFtdcTradeField, ExchangeInstID),
                   CTP_FIELD(CThostFtdcTradeField, OffsetFlag),
                   CTP_FIELD(CThostFtdcTradeField, HedgeFlag),
                   CTP_FIELD(CThostFtdcTradeField, Price),
                   CTP_FIELD(CThostFtdcTradeField, Volume),
                   CTP_FIELD(CThostFtdcTradeField, TradeDate),
                   CTP_FIELD(CThostFtdcTradeField, TradeTime),
                   CTP_FIELD(CThostFtdcTradeField, TradeType),
                   CTP_FIELD(CThostFtdcTradeField, PriceSource),
                   CTP_FIELD(CThostFtdcTradeField, TraderID),
                   CTP_FIELD(CThostFtdcTradeField, OrderLocalID),
                   CTP_FIELD(CThostFtdcTradeField, ClearingPartID),
                   CTP_FIELD(CThostFtdcTradeField, BusinessUnit),
                   CTP_FIELD(CThostFtdcTradeField, SequenceNo),
                   CTP_FIELD(CThostFtdcTradeField, TradingDay),
                   CTP_FIELD(CThostFtdcTradeField, SettlementID),
                   CTP_FIELD(CThostFtdcTradeField, BrokerOrderSeq)}},
      {"mdPosition",
       {CTP_FIELD(CThostFtdcInvestorPositionField, Position),
        CTP_FIELD(CThostFtdcInvestorPositionField, TodayPosition),
        CTP_FIELD(CThostFtdcInvestorPositionField, YdPosition),
        CTP_FIELD(CThostFtdcInvestorPositionField, LongFrozen),
        CTP_FIELD(CThostFtdcInvestorPositionField, ShortFrozen),
        CTP_FIELD(CThostFtdcInvestorPositionField, LongFrozenAmount),
        CTP_FIELD(CThostFtdcInvestorPositionField, ShortFrozenAmount),
        CTP_FIELD(CThostFtdcInvestorPositionField, OpenVolume),
        CTP_FIELD(CThostFtdcInvestorPositionField, CloseVolume),
        CTP_FIELD(CThostFtdcInvestorPositionField, OpenAmount),
        CTP_FIELD(CThostFtdcInvestorPositionField, CloseAmount),
        CTP_FIELD(CThostFtdcInvestorPositionField, PositionCost),
        CTP_FIELD(CThostFtdcInvestorPositionField, PreMargin),
        CTP_FIELD(CThostFtdcInvestorPositionField, UseMargin),
        CTP_FIELD(CThostFtdcInvestorPositionField, FrozenMargin),
        CTP_FIELD(CThostFtdcInvestorPositionField, FrozenCash),
        CTP_FIELD(CThostFtdcInvestorPositionField, FrozenCommission),
        CTP_FIELD(CThostFtdcInvestorPositionField, CashIn),
        CTP_FIELD(CThostFtdcInvestorPositionField, Commission),
        CTP_FIELD(CThostFtdcInvestorPositionField, CloseProfit),
        CTP_FIELD(CThostFtdcInvestorPositionField, PositionProfit),
        CTP_FIELD(CThostFtdcInvestorPositionField, PreSettlementPrice),
        CTP_FIELD(CThostFtdcInvestorPositionField, SettlementPrice),
        CTP_FIELD(CThostFtdcInvestorPositionField, OpenCost),
        CTP_FIELD(CThostFtdcInvestorPositionField, ExchangeMargin),
        CTP_FIELD(CThostFtdcInvestorPositionField, CombPosition),
        CTP_FIELD(CThostFtdcInvestorPositionField, CombLongFrozen),
        CTP_FIELD(CThostFtdcInvestorPositionField, CombShortFrozen),
        CTP_FIELD(CThostFtdcInvestorPositionField, CloseProfitByDate),
        CTP_FIELD(CThostFtdcInvestorPositionField, CloseProfitByTrade),
        CTP_FIELD(CThostFtdcInvestorPositionField, MarginRateByMoney),
        CTP_FIELD(CThostFtdcInvestorPositionField, MarginRateByVolume),
        CTP_FIELD(CThostFtdcInvestorPositionField, InstrumentID),
        CTP_FIELD(CThostFtdcInvestorPositionField, BrokerID),
        CTP_FIELD(CThostFtdcInvestorPositionField, InvestorID),
        CTP_FIELD(CThostFtdcInvestorPositionField, PosiDirection),
        CTP_FIELD(CThostFtdcInvestorPositionField, HedgeFlag),
        CTP_FIELD(CThostFtdcInvestorPositionField, PositionDate),
        CTP_FIELD(CThostFtdcInvestorPositionField, TradingDay),
        CTP_FIELD(CThostFtdcInvestorPositionField, SettlementID)}},
      {"mdTradingAccount",
       {CTP_FIELD(CThostFtdcTradingAccountField, BrokerID),
        CTP_FIELD(CThostFtdcTradingAccountField, AccountID),
        CTP_FIELD(CThostFtdcTradingAccountField, CurrencyID),
        CTP_FIELD(CThostFtdcTradingAccountField, PreMortgage),
        CTP_FIELD(CThostFtdcTradingAccountField, PreCredit),
        CTP_FIELD(CThostFtdcTradingAccountField, PreDeposit),
        CTP_FIELD(CThostFtdcTradingAccountField, PreBalance),
        CTP_FIELD(CThostFtdcTradingAccountField, PreMargin),
        CTP_FIELD(CThostFtdcTradingAccountField, InterestBase),
        CTP_FIELD(CThostFtdcTradingAccountField, Interest),
        CTP_FIELD(CThostFtdcTradingAccountField, Deposit),
        CTP_FIELD(CThostFtdcTradingAccountField, Withdraw),
        CTP_FIELD(CThostFtdcTradingAccountField, FrozenMargin),
        CTP_FIELD(CThostFtdcTradingAccountField, FrozenCash),
        CTP_FIELD(CThostFtdcTradingAccountField, FrozenCommission),
        CTP_FIELD(CThostFtdcTradingAccountField, CurrMargin),
        CTP_FIELD(CThostFtdcTradingAccountField, CashIn),
        CTP_FIELD(CThostFtdcTradingAccountField, Commission),
        CTP_FIELD(CThostFtdcTradingAccountField, CloseProfit),
        CTP_FIELD(CThostFtdcTradingAccountField, PositionProfit),
        CTP_FIELD(CThostFtdcTradingAccountField, Balance),
        CTP_FIELD(CThostFtdcTradingAccountField, Available),
        CTP_FIELD(CThostFtdcTradingAccountField, WithdrawQuota),
        CTP_FIELD(CThostFtdcTradingAccountField, Reserve),
        CTP_FIELD(CThostFtdcTradingAccountField, TradingDay),
        CTP_FIELD(CThostFtdcTradingAccountField, SettlementID),
        CTP_FIELD(CThostFtdcTradingAccountField, Credit),
        CTP_FIELD(CThostFtdcTradingAccountField, Mortgage),
        CTP_FIELD(CThostFtdcTradingAccountField, ExchangeMargin),
        CTP_FIELD(CThostFtdcTradingAccountField, DeliveryMargin),
        CTP_FIELD(CThostFtdcTradingAccountField, ExchangeDeliveryMargin)}},
      {"mdInstrument",
       {CTP_FIELD(CThostFtdcInstrumentField, InstrumentID),
        CTP_FIELD(CThostFtdcInstrumentField, ExchangeID),
        CTP_FIELD(CThostFtdcInstrumentField, InstrumentName),
        CTP_FIELD(CThostFtdcInstrumentField, ExchangeInstID),
        CTP_FIELD(CThostFtdcInstrumentField, ProductID),
        CTP_FIELD(CThostFtdcInstrumentField, ProductClass),
        CTP_FIELD(CThostFtdcInstrumentField, DeliveryYear),
        CTP_FIELD(CThostFtdcInstrumentField, DeliveryMonth),
        CTP_FIELD(CThostFtdcInstrumentField, MaxMarketOrderVolume),
        CTP_FIELD(CThostFtdcInstrumentField, MinMarketOrderVolume),
        CTP_FIELD(CThostFtdcInstrumentField, MaxLimitOrderVolume),
        CTP_FIELD(CThostFtdcInstrumentField, MinLimitOrderVolume),
        CTP_FIELD(CThostFtdcInstrumentField, VolumeMultiple),
        CTP_FIELD(CThostFtdcInstrumentField, PriceTick),
        CTP_FIELD(CThostFtdcInstrumentField, CreateDate),
        CTP_FIELD(CThostFtdcInstrumentField, OpenDate),
        CTP_FIELD(CThostFtdcInstrumentField, ExpireDate),
        CTP_FIELD(CThostFtdcInstrumentField, StartDelivDate),
        CTP_FIELD(CThostFtdcInstrumentField, EndDelivDate),
        CTP_FIELD(CThostFtdcInstrumentField, InstLifePhase),
        CTP_FIELD(CThostFtdcInstrumentField, IsTrading),
        CTP_FIELD(CThostFtdcInstrumentField, PositionType),
        CTP_FIELD(CThostFtdcInstrumentField, PositionDateType),
        CTP_FIELD(CThostFtdcInstrumentField, LongMarginRatio),
        CTP_FIELD(CThostFtdcInstrumentField, ShortMarginRatio)}},
      {"mdExchange",
       {CTP_FIELD(CThostFtdcExchangeField, ExchangeID),
        CTP_FIELD(CThostFtdcExchangeField, ExchangeName),
        CTP_FIELD(CThostFtdcExchangeField, ExchangeProperty)}},
      {"mdTransferSerial",
       {CTP_FIELD(CThostFtdcTransferSerialField, PlateSerial),
        CTP_FIELD(CThostFtdcTransferSerialField, TradeDate),
        CTP_FIELD(CThostFtdcTransferSerialField, TradingDay),
        CTP_FIELD(CThostFtdcTransferSerialField, TradeTime),
        CTP_FIELD(CThostFtdcTransferSerialField, TradeCode),
        CTP_FIELD(CThostFtdcTransferSerialField, SessionID),
        CTP_FIELD(CThostFtdcTransferSerialField, BankID),
        CTP_FIELD(CThostFtdcTransferSerialField, BankBranchID),
        CTP_FIELD(CThostFtdcTransferSerialField, BankAccType),
        CTP_FIELD(CThostFtdcTransferSerialField, BankAccount),
        CTP_FIELD(CThostFtdcTransferSerialField, BankSerial),
        CTP_FIELD(CThostFtdcTransferSerialField, BrokerID),
        CTP_FIELD(CThostFtdcTransferSerialField, BrokerBranchID),
        CTP_FIELD(CThostFtdcTransferSerialField, FutureAccType),
        CTP_FIELD(CThostFtdcTransferSerialField, AccountID),
        CTP_FIELD(CThostFtdcTransferSerialField, InvestorID),
        CTP_FIELD(CThostFtdcTransferSerialField, FutureSerial),
        CTP_FIELD(CThostFtdcTransferSerialField, IdentifiedCardNo),
        CTP_FIELD(CThostFtdcTransferSerialField, CurrencyID),
        CTP_FIELD(CThostFtdcTransferSerialField, TradeAmount),
        CTP_FIELD(CThostFtdcTransferSerialField, CustFee),
        CTP_FIELD(CThostFtdcTransferSerialField, BrokerFee),
        CTP_FIELD(CThostFtdcTransferSerialField, AvailabilityFlag),
        CTP_FIELD(CThostFtdcTransferSerialField, OperatorCode),
        CTP_FIELD(CThostFtdcTransferSerialField, ErrorID),
        CTP_FIELD(CThostFtdcTransferSerialField, ErrorMsg)}},
      {"mdAccRegister",
       {CTP_FIELD(CThostFtdcAccountregisterField, TradeDay),
        CTP_FIELD(CThostFtdcAccountregisterField, BankID),
        CTP_FIELD(CThostFtdcAccountregisterField, BankBranchID),
        CTP_FIELD(CThostFtdcAccountregisterField, BankAccount),
        CTP_FIELD(CThostFtdcAccountregisterField, BrokerID),
        CTP_FIELD(CThostFtdcAccountregisterField, BrokerBranchID),
        CTP_FIELD(CThostFtdcAccountregisterField, AccountID),
        CTP_FIELD(CThostFtdcAccountregisterField, IdentifiedCardNo),
        CTP_FIELD(CThostFtdcAccountregisterField, CustomerName),
        CTP_FIELD(CThostFtdcAccountregisterField, CurrencyID),
        CTP_FIELD(CThostFtdcAccountregisterField, RegDate),
        CTP_FIELD(CThostFtdcAccountregisterField, OutDate),
        CTP_FIELD(CThostFtdcAccountregisterField, BankAccType)}},
  };
  for (const Copy& c : copies) {
    for (const Probe& p : c.fields) {
      // Stays null when no name matches. The address remains valid after the loop because f is a
      // reference into the list that fields_of returns by reference.
      const FieldDef* found = nullptr;
      for (const FieldDef& f : fields_of(c.dataset)) {
        if (f.name == p.name) found = &f;
      }
      // Has to be an ASSERT, as the checks below read through the pointer. The first missing field
      // thus ends the whole test, whereas a wrong type or size is reported and the loops go on.
      ASSERT_NE(found, nullptr) << c.dataset << "." << p.name;
      // Keeps text and number apart in both directions: a double member over a text field fails,
      // and so does a char array over a number.
      EXPECT_EQ(found->is_text(), p.type == FieldType::kText) << c.dataset << "." << p.name;
      // The exchange's name keeps the catalogue's 31 characters, room for any exchange's
      // name in Chinese; a longer text is cut on a character boundary.
      bool narrow = std::string(c.dataset) == "mdExchange" && std::string(p.name) == "ExchangeName";
      if (p.type == FieldType::kText && !narrow) {
        // A wider field is fine, a narrower one is not: for a char[9] member sizes 8 and 9 pass
        // and 7 fails.
        EXPECT_GE(found->size, p.min_size) << c.dataset << "." << p.name;
      } else {
        // Numbers must match exactly, so an int member needs kInt32 and even the wider kInt64
        // fails. ExchangeName comes here too: it must be kText, and its size is not compared.
        EXPECT_EQ(found->type, p.type) << c.dataset << "." << p.name;
      }
    }
  }
}

}  // namespace
}  // namespace terminal

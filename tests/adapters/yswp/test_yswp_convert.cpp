// The Esunny record conversions: instrument texts, states, exchange translations, and
// every record read or written at its byte offsets.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include "adapters/yswp/yswp_convert.h"
#include "adapters/yswp/yswp_tables.h"
#include "tests/adapters/yswp/yswp_test_support.h"

namespace {

using namespace ESForeign;
using namespace yswp;
using yswp_test::Raw;
using yswp_test::read_at;
using yswp_test::text_at;

// Each test starts from cleared tables holding one product, HSI at HKEX. The instrument texts
// expected below rest on it: the records carry only commodity and contract, and "HKEX" comes from
// this product.
class YswpConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tables outlive a single test, so an order answer stored by one test would otherwise be
    // found by the next. Clearing comes before the product is stored.
    clear_tables();
    CThostFtdcProductField hsi{};
    copy_field(hsi.ProductID, "HSI");
    copy_field(hsi.ExchangeID, "HKEX");
    hsi.VolumeMultiple = 50;
    store_product(hsi);
  }
};

// Blanks, underscores or no separator at all lead to the same split, and an exchange in front is
// dropped. A text without a contract leaves both outputs empty, not just the contract: "HSI" does
// not come back as a commodity alone.
TEST_F(YswpConvert, SplitContractCodeForms) {
  struct Case {
    const char* text;
    const char* commodity;
    const char* contract;
  } cases[] = {
      {"HSI1612", "HSI", "1612"},
      {"HKEX HSI 1612", "HSI", "1612"},
      {"HKEX_HSI_1612", "HSI", "1612"},
      {"HSI", "", ""},
      {"HKEX_HSI", "", ""},
      {" HSI 1612", "HSI", "1612"},
      {"HKEX HSI  1612 ", "HSI", "1612"},
  };
  for (const Case& c : cases) {
    // Both outputs start as "x", so a split that returns early without clearing them fails the
    // cases that expect empty texts.
    std::string commodity = "x", contract = "x";
    SplitContractCode(c.text, &commodity, &contract);
    EXPECT_EQ(commodity, c.commodity) << c.text;
    EXPECT_EQ(contract, c.contract) << c.text;
  }
}

// The exchange is not an argument; it is looked up from the stored product. CL was never stored,
// so its exchange part is empty and only the separator stays in front. The split cases above
// include that same shape, " HSI 1612".
TEST_F(YswpConvert, InstrumentTextTakesTheProductsExchange) {
  EXPECT_EQ(FormatInstrumentId("HSI", "2701"), "HKEX HSI 2701");
  EXPECT_EQ(FormatInstrumentId("CL", "1701"), " CL 1701");  // unknown: begins with a blank
}

TEST_F(YswpConvert, DateTimeAndStates) {
  std::string date, time;
  // The date loses its dashes, while the time after the blank is kept as it stands.
  SplitDateTime("2026-12-17 09:30:05", &date, &time);
  EXPECT_EQ(date, "20261217");
  EXPECT_EQ(time, "09:30:05");
  // The mapping is not one to one: '0' and 'X' both give 'a', the result for a state that has no
  // counterpart of its own here.
  const std::pair<char, char> states[] = {{'1', 'c'}, {'3', '3'}, {'6', '2'}, {'7', '5'},
                                          {'8', '1'}, {'9', '0'}, {'0', 'a'}, {'X', 'a'}};
  for (auto [es, ctp] : states) EXPECT_EQ(MapOrderState(es), ctp) << es;
}

TEST_F(YswpConvert, ExchangeTranslationsApplyTheirOwnMap) {
  ExchangeSettings s;
  // Only complete pairs are kept. "=X" has no key, "Y=" has no value and " bad" has no equals
  // sign, so two entries remain. The blank before SGX does not spoil its pair.
  s.transform = parse_exchange_map("HKFE=HKEX, SGX=SGXQ,=X,Y=, bad");
  s.quote_sub = parse_exchange_map("HKEX=HKFE");
  EXPECT_EQ(s.transform.size(), 2u);
  set_exchange_settings(s);
  // The two maps run in opposite directions, so a function using the wrong one is caught: "HKFE"
  // is no key of quote_sub and would stay "HKFE". CME is a key of neither map and passes through
  // unchanged.
  std::string a = "HKFE", b = "HKEX", c = "CME";
  TransformExchange(a);
  TransformExchangeForQuoteSub(b);
  TransformExchange(c);
  EXPECT_EQ(a, "HKEX");
  EXPECT_EQ(b, "HKFE");
  EXPECT_EQ(c, "CME");
}

// The price type swaps its codes on the way out and again on the way back: '1' becomes '2' and
// returns as '1'. An unset type is sent as '1' and so reads back as '2', which makes this case the
// one that does not return its input.
TEST_F(YswpConvert, OrderRecordBothWaysAtItsOffsets) {
  struct Case {
    char price_type;
    char es_type;
    char read_back;
  } cases[] = {{'1', '2', '1'}, {'2', '1', '2'}, {'\0', '1', '2'}};
  for (const Case& c : cases) {
    CThostFtdcInputOrderField in{};
    copy_field(in.InvestorID, "8001");
    copy_field(in.InstrumentID, "HKEX HSI 2701");
    in.OrderPriceType = c.price_type;
    in.Direction = '1';
    // A half is exact in binary, so the price can be compared with plain equality after both
    // conversions.
    in.LimitPrice = 20100.5;
    in.VolumeTotalOriginal = 3;
    in.RequestID = 77;
    TEsOrderInsertReqField es = ToEsOrder(in);
    EXPECT_EQ(text_at(es, 0), "8001");
    EXPECT_EQ(text_at(es, 21), "HSI");
    EXPECT_EQ(text_at(es, 32), "2701");
    EXPECT_EQ(read_at<char>(es, 103), c.es_type);
    // Two neighbouring bytes are compared as a text of fixed length, since no terminator follows
    // them.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&es) + 104, 2), "E3");
    EXPECT_EQ(read_at<char>(es, 127), 'N');
    EXPECT_EQ(read_at<char>(es, 128), 'S');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&es) + 129, 2), "NT");
    // A double at 131 and integers at 147, 151 and 155 lie on no natural boundary, so the record
    // is packed. A change of packing would shift these values and fail here.
    EXPECT_EQ(read_at<double>(es, 131), 20100.5);
    EXPECT_EQ(read_at<double>(es, 139), 0.0);
    EXPECT_EQ(read_at<int32_t>(es, 147), 3);
    // The input leaves MinVolume at zero, and 151 is where the order records keep it: the record
    // checks further down read MinVolume from there.
    EXPECT_EQ(read_at<int32_t>(es, 151), 0);
    EXPECT_EQ(read_at<int32_t>(es, 155), 77);

    // The record is read back without the exchange that the input text named; "HKEX" is found
    // again through the product table.
    CThostFtdcInputOrderField back = ToInputOrder(es);
    EXPECT_EQ(back.OrderPriceType, c.read_back);
    EXPECT_STREQ(back.InstrumentID, "HKEX HSI 2701");
    EXPECT_EQ(back.Direction, '1');
    // The input left both flags zero, so '0' and '1' are supplied by the conversion and not copied
    // from the caller.
    EXPECT_EQ(back.CombOffsetFlag[0], '0');
    EXPECT_EQ(back.CombHedgeFlag[0], '1');
    EXPECT_EQ(back.LimitPrice, 20100.5);
    EXPECT_EQ(back.VolumeTotalOriginal, 3);
    EXPECT_EQ(back.RequestID, 77);
  }
}

// The embedded order record of an answer, state or info record at its offset.
template <class Rec>
Raw<Rec> with_order(size_t at) {
  // The offsets are relative to where the order starts in the outer record, so one helper serves
  // starts of 84, 188 and 0. The caller adds sequence, time, state and traded volume, which lie
  // outside this part. The template keyword is needed because the type of raw depends on Rec.
  Raw<Rec> raw;
  raw.Text(at + 0, "8001").Text(at + 21, "HSI").Text(at + 32, "2701");
  raw.template At<char>(at + 103, '1').template At<char>(at + 128, 'B');
  raw.template At<double>(at + 131, 20000.0).template At<int32_t>(at + 147, 5);
  raw.template At<int32_t>(at + 151, 1).template At<int32_t>(at + 155, 42);
  return raw;
}

// Checks what with_order put in, after conversion: type '1' reads as '2' and side 'B' as '0'.
// Sequence, status and traded volume differ by record kind and are passed in; the date and time
// must be the ones each caller writes at its own offset.
void expect_order(const CThostFtdcOrderField& o, int seq, char status, int traded) {
  EXPECT_STREQ(o.InvestorID, "8001");
  EXPECT_STREQ(o.InstrumentID, "HKEX HSI 2701");
  EXPECT_EQ(o.OrderPriceType, '2');
  EXPECT_EQ(o.Direction, '0');
  EXPECT_EQ(o.LimitPrice, 20000.0);
  EXPECT_EQ(o.VolumeTotalOriginal, 5);
  EXPECT_EQ(o.MinVolume, 1);
  EXPECT_EQ(o.RequestID, 42);
  EXPECT_EQ(o.BrokerOrderSeq, seq);
  EXPECT_STREQ(o.InsertDate, "20261217");
  EXPECT_STREQ(o.InsertTime, "10:01:02");
  EXPECT_EQ(o.OrderStatus, status);
  // With 5 lots ordered, the three callers expect 5, 0 and 3 left for 0, 5 and 2 traded.
  EXPECT_EQ(o.VolumeTotal, 5 - traded);  // what is left, for the terminal's column
  EXPECT_EQ(o.VolumeTraded, traded);
}

TEST_F(YswpConvert, OrderAnswerStateAndInfoRecords) {
  auto answer = with_order<TEsOrderInsertRspField>(84);
  // The answer record is given no traded volume, so the whole order counts as open.
  answer.At<int32_t>(4, 1203).Text(62, "2026-12-17 10:01:02").At<char>(83, '3');
  expect_order(ToOrder(answer.Get()), 1203, '3', 0);

  // A state record with '9' and 5 lots traded.
  auto state = with_order<TEsOrderStateNoticeField>(188);
  state.At<int32_t>(27, 1204).Text(128, "2026-12-17 10:01:02").At<char>(149, '9');
  state.At<int32_t>(158, 5).At<int32_t>(404, 9);
  expect_order(ToOrder(state.Get()), 1204, '0', 5);
  // A state record is recast as an answer so that it can be handled in the same form: the sequence
  // moves from 27 to 4 and the order from 188 to 84. The number at 404 lands at 300, in both cases
  // 216 bytes past the start of the order.
  TEsOrderInsertRspField kept = OrderAnswerOf(state.Get());
  EXPECT_EQ(read_at<int32_t>(kept, 4), 1204);
  EXPECT_EQ(text_at(kept, 84 + 21), "HSI");
  EXPECT_EQ(read_at<int32_t>(kept, 300), 9);

  // Here the order comes first, at offset 0, so the number 216 bytes past its start is at 216
  // itself and must also reach 300 in the answer form.
  auto info = with_order<TEsOrderDataNoticeField>(0);
  info.At<int32_t>(216, 8).At<int32_t>(222, 1205).Text(344, "2026-12-17 10:01:02");
  info.At<char>(397, '8').At<int32_t>(406, 2);
  expect_order(ToOrder(info.Get()), 1205, '1', 2);
  EXPECT_EQ(read_at<int32_t>(OrderAnswerOf(info.Get()), 300), 8);
}

TEST_F(YswpConvert, FillTakesItsOrderFromTheAnswerTable) {
  // The order sequence 1203 at offset 217 is the key into the answer table. The same match is
  // converted three times: with nothing known, with its own names, and with the stored order.
  Raw<TEsMatchInfoNoticeField> match;
  match.Text(4, "8001").At<double>(162, 20010.0).At<int32_t>(170, 2);
  match.Text(174, "2026-12-17 10:02:03").At<int32_t>(217, 1203).At<int32_t>(221, 77);
  // With no stored order and no names in the match, the instrument stays empty and the direction
  // zero. The account, price, volume and time still come through, and the number at 221 becomes
  // the trade's text.
  CThostFtdcTradeField unknown = ToTrade(match.Get());
  EXPECT_STREQ(unknown.TradeID, "77");
  EXPECT_EQ(unknown.BrokerOrderSeq, 1203);
  EXPECT_STREQ(unknown.InvestorID, "8001");
  EXPECT_EQ(unknown.Price, 20010.0);
  EXPECT_EQ(unknown.Volume, 2);
  EXPECT_STREQ(unknown.TradeDate, "20261217");
  EXPECT_STREQ(unknown.TradeTime, "10:02:03");
  EXPECT_STREQ(unknown.InstrumentID, "");  // the match names nothing either
  EXPECT_EQ(unknown.Direction, '\0');

  // An order the table lacks: the match's own commodity, contract and side.
  match.Text(36, "HSI").Text(47, "2702").At<char>(58, 'S');
  CThostFtdcTradeField matched = ToTrade(match.Get());
  EXPECT_STREQ(matched.InstrumentID, "HKEX HSI 2702");
  EXPECT_EQ(matched.Direction, '1');
  EXPECT_EQ(matched.OffsetFlag, '0');
  EXPECT_EQ(matched.HedgeFlag, '1');

  auto answer = with_order<TEsOrderInsertRspField>(84);
  answer.At<int32_t>(4, 1203);
  // Once the answer for 1203 is stored, it wins over the match's own names: 2701 and a buy replace
  // 2702 and a sell.
  store_order_answer(answer.Get());
  CThostFtdcTradeField known = ToTrade(match.Get());
  EXPECT_STREQ(known.InstrumentID, "HKEX HSI 2701");
  EXPECT_EQ(known.Direction, '0');
  EXPECT_EQ(known.OffsetFlag, '0');
  EXPECT_EQ(known.HedgeFlag, '1');
}

TEST_F(YswpConvert, MoneyRecordAtItsOffsets) {
  Raw<TEsMoneyQryRspField> m;
  // Each amount has a value of its own, so two swapped offsets cannot cancel out. The currency
  // text is one letter longer than CurrencyID can hold with its terminator, and must be cut to
  // "HKD".
  m.Text(0, "8001").Text(21, "HKDX").At<double>(56, 1.5).At<double>(80, 2.0);
  m.At<double>(88, 3.0).At<double>(96, 4.0).At<double>(112, 5.0).At<double>(128, 6.0);
  m.At<double>(160, 7.0).At<double>(184, 8.0).At<double>(224, 9.0).At<double>(232, 10.0);
  m.At<double>(272, 11.0).At<double>(288, 12.0);
  CThostFtdcTradingAccountField a = ToAccount(m.Get());
  EXPECT_STREQ(a.AccountID, "8001");
  EXPECT_STREQ(a.CurrencyID, "HKD");
  EXPECT_EQ(a.Deposit, 2.0);
  EXPECT_EQ(a.Withdraw, 3.0);
  EXPECT_EQ(a.Commission, 4.0);
  EXPECT_EQ(a.CloseProfit, 5.0);
  EXPECT_EQ(a.PositionProfit, 6.0);
  EXPECT_EQ(a.CurrMargin, 7.0);
  EXPECT_EQ(a.Available, 8.0);
  EXPECT_EQ(a.FrozenMargin, 9.0);
  EXPECT_EQ(a.FrozenCommission, 10.0);
  // The value comes from 288; reading 272 instead would give 11.
  EXPECT_EQ(a.WithdrawQuota, 12.0);
}

TEST_F(YswpConvert, HoldOfThreeShortLots) {
  Raw<TEsHoldQryRspField> h;
  h.Text(4, "8001").Text(25, "HSI").Text(36, "2701").At<char>(107, 'S');
  h.At<double>(109, 100.0).At<int32_t>(117, 3).At<double>(121, 95.0).At<double>(129, 90.0);
  h.At<double>(229, 1234.0);
  CThostFtdcInvestorPositionField p = ToPosition(h.Get());
  EXPECT_STREQ(p.InvestorID, "8001");
  EXPECT_STREQ(p.InstrumentID, "HKEX HSI 2701");
  EXPECT_EQ(p.PosiDirection, '3');
  EXPECT_EQ(p.HedgeFlag, '1');
  EXPECT_EQ(p.Position, 3);
  // The cost is price times lots, 100 * 3 = 300. The product's multiplier of 50 is not applied, or
  // this would be 15000.
  EXPECT_EQ(p.PositionCost, 300.0);
  // A short position gains when the price falls: (100 - 90) * 3 = 30, measured against the 90 at
  // offset 129. Using the 95 at 121 would give 15.
  EXPECT_EQ(p.PositionProfit, 30.0);
  EXPECT_EQ(p.PreSettlementPrice, 95.0);
  EXPECT_EQ(p.UseMargin, 1234.0);
}

TEST_F(YswpConvert, CommodityTickAndContract) {
  struct Case {
    double upper;
    int lower;
    double tick;
  } cases[] = {{1, 100, 0.01}, {5, 1, 5}, {0.5, 0, 0.5}};  // no denominator: the tick whole
  // The tick is the upper part divided by the lower: 1 / 100 gives 0.01. A lower part of 0 must
  // not be divided by, so 0.5 stays 0.5.
  for (const Case& c : cases) {
    Raw<TEsCommodityQryRspField> raw;
    raw.Text(0, "SGX").At<char>(11, 'F').Text(12, "CN").Text(34, "A50");
    // The multiplier is an integer in the product, so 10.9 is cut to 10 and not rounded to 11.
    raw.At<double>(77, 10.9).At<double>(85, c.upper).At<int32_t>(93, c.lower);
    CThostFtdcProductField p = ToProduct(raw.Get());
    EXPECT_STREQ(p.ExchangeID, "SGX");
    EXPECT_STREQ(p.ProductID, "CN");
    EXPECT_STREQ(p.ProductName, "A50");
    EXPECT_EQ(p.VolumeMultiple, 10);
    // 0.01 has no exact binary form, so the comparison allows a few units in the last place.
    EXPECT_DOUBLE_EQ(p.PriceTick, c.tick);
  }
  Raw<TEsContractQryRspField> contract;
  // The contract record is given no exchange, so the instrument text again depends on the HSI
  // product stored in SetUp.
  contract.Text(0, "HSI").Text(11, "2701").Text(82, "HSI Jan").At<char>(104, 'Y');
  CThostFtdcInstrumentField i = ToInstrument(contract.Get());
  EXPECT_STREQ(i.InstrumentID, "HKEX HSI 2701");
  EXPECT_STREQ(i.InstrumentName, "HSI Jan");
  EXPECT_STREQ(i.ProductID, "HSI");
  EXPECT_EQ(i.IsTrading, 1);
}

// The order and trade queries name the instrument in two forms, with and without exchange, and
// both must split into the same commodity and contract. The position and money queries are checked
// for the account alone, at offset 0.
TEST_F(YswpConvert, QueryRecordsAtTheirOffsets) {
  CThostFtdcQryOrderField qo{};
  copy_field(qo.InvestorID, "8001");
  copy_field(qo.InstrumentID, "HKEX HSI 2701");
  TEsOrderQryReqField o = ToOrderQuery(qo);
  EXPECT_EQ(text_at(o, 4), "8001");
  EXPECT_EQ(text_at(o, 36), "HSI");
  EXPECT_EQ(text_at(o, 47), "2701");
  CThostFtdcQryTradeField qt{};
  copy_field(qt.InvestorID, "8001");
  copy_field(qt.InstrumentID, "HSI2701");
  TEsMatchQryReqField t = ToMatchQuery(qt);
  EXPECT_EQ(text_at(t, 4), "8001");
  EXPECT_EQ(text_at(t, 213), "HSI");
  EXPECT_EQ(text_at(t, 224), "2701");
  CThostFtdcQryInvestorPositionField qp{};
  copy_field(qp.InvestorID, "8001");
  EXPECT_EQ(text_at(ToHoldQuery(qp), 0), "8001");
  CThostFtdcQryTradingAccountField qa{};
  copy_field(qa.InvestorID, "8001");
  EXPECT_EQ(text_at(ToMoneyQuery(qa), 0), "8001");
}

}  // namespace

namespace {

// A record given one hostile number at an offset: Damage names it; the same record
// without it is usable (and a converter never casts it out of range).
template <class Rec>
struct HostileAt {
  // The offset is kept beside the writer, not hidden inside it, so that a failure message can name
  // the spot that was damaged.
  size_t offset;
  std::function<void(Raw<Rec>&, size_t)> put;
};

template <class Rec>
void ExpectDamaged(Raw<Rec> sane, const std::vector<HostileAt<Rec>>& cases) {
  // The undamaged record must pass first. Otherwise a fault in the base record would make each
  // case below succeed for the wrong reason.
  EXPECT_EQ(Damage(sane.Get()), "");
  for (const auto& c : cases) {
    // Each case starts from a fresh copy, so one bad value cannot hide that the next goes
    // unnoticed.
    Raw<Rec> hostile = sane;
    c.put(hostile, c.offset);
    EXPECT_NE(Damage(hostile.Get()), "") << "offset " << c.offset;
  }
}

// The width written follows from the type of the value, as T is deduced from the argument. Callers
// must therefore pass the field's exact type: 1e20f for a float, int32_t{-4} or uint64_t{...} for
// integers. The value is captured by copy because the writer runs after this function has
// returned.
template <class Rec, class T>
HostileAt<Rec> Put(size_t offset, T value) {
  return {offset, [value](Raw<Rec>& r, size_t at) { r.template At<T>(at, value); }};
}

// A separate float constant is needed because kNan would write eight bytes and spill over the next
// field.
const float kNanF = std::numeric_limits<float>::quiet_NaN();
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST_F(YswpConvert, HostileNumbersMakeTheRecordDamaged) {
  // EsunnyQuot: volumes NaN or 1e20 (a float past int), prices NaN.
  Raw<TEsQuotRecord> quote;
  quote.At<float>(126, 20000.0f).At<float>(274, 3.0f).At<float>(194, 4.0f);
  ExpectDamaged<TEsQuotRecord>(quote,
                               {Put<TEsQuotRecord>(274, kNanF), Put<TEsQuotRecord>(194, 1e20f),
                                Put<TEsQuotRecord>(194, -1.0f), Put<TEsQuotRecord>(126, kNanF),
                                Put<TEsQuotRecord>(122, kNanF)});
  // Here the converter gets the bad volume directly, without Damage in front. Casting a float
  // beyond the range of int is undefined in C++, so it has to check the range itself and give 0.
  Raw<TEsQuotRecord> wild = quote;
  wild.At<float>(274, 1e20f);
  EXPECT_EQ(ToDepth(wild.Get()).BidVolume1, 0);  // never an out-of-range cast

  // TAP: a quantity of 5e9 wraps an int; prices not finite.
  Raw<TapAPIQuoteWhole> tap;
  // Cut to 32 bits, 5000000000 becomes 705032704, a positive number that looks like a real volume.
  // The check must therefore see the full 64 bits.
  tap.At<double>(137, 20000.0).At<uint64_t>(409, 3).At<uint64_t>(729, 4);
  ExpectDamaged<TapAPIQuoteWhole>(
      tap, {Put<TapAPIQuoteWhole>(409, uint64_t{5000000000}),
            Put<TapAPIQuoteWhole>(729, uint64_t{5000000000}), Put<TapAPIQuoteWhole>(137, kNan),
            Put<TapAPIQuoteWhole>(153, kInf)});

  // Commodities: ProductDot NaN, negative or past an int, a negative LowerTick or tick.
  Raw<TEsCommodityQryRspField> commodity;
  // The base is usable: a multiplier of 50 and a tick of 1 / 4. Of the bad multipliers, 1e12 is
  // finite and positive but far beyond the int that has to hold it.
  commodity.Text(12, "HSI").At<double>(77, 50.0).At<double>(85, 1.0).At<int32_t>(93, 4);
  ExpectDamaged<TEsCommodityQryRspField>(
      commodity,
      {Put<TEsCommodityQryRspField>(77, kNan), Put<TEsCommodityQryRspField>(77, -50.0),
       Put<TEsCommodityQryRspField>(77, 1e12), Put<TEsCommodityQryRspField>(93, int32_t{-4}),
       Put<TEsCommodityQryRspField>(85, -1.0), Put<TEsCommodityQryRspField>(85, kInf)});
  Raw<TEsCommodityQryRspField> nan_dot = commodity;
  nan_dot.At<double>(77, kNan);
  EXPECT_EQ(ToProduct(nan_dot.Get()).VolumeMultiple, 0);

  // Money: NaN or infinite amounts.
  Raw<TEsMoneyQryRspField> money;
  // The account test above checks no field taken from offset 56, yet an infinity there still has
  // to damage the record.
  money.Text(0, "8001").At<double>(184, 1000.0).At<double>(272, 1000.0);
  ExpectDamaged<TEsMoneyQryRspField>(
      money, {Put<TEsMoneyQryRspField>(184, kNan), Put<TEsMoneyQryRspField>(56, kInf),
              Put<TEsMoneyQryRspField>(160, -kInf)});

  // Holds: a negative volume, prices not finite, a cost past a double.
  Raw<TEsHoldQryRspField> hold;
  // The volume of 3 matters for the last case: 1e308 is a finite price, but 3 * 1e308 exceeds the
  // largest double, about 1.8e308. The product must be checked, not just its factors.
  hold.Text(4, "8001").At<char>(107, 'B').At<double>(109, 100.0).At<int32_t>(117, 3);
  ExpectDamaged<TEsHoldQryRspField>(
      hold, {Put<TEsHoldQryRspField>(117, int32_t{-3}), Put<TEsHoldQryRspField>(109, kNan),
             Put<TEsHoldQryRspField>(129, kInf), Put<TEsHoldQryRspField>(109, 1e308)});

  // Fills: no positive volume, a price that is not finite.
  Raw<TEsMatchInfoNoticeField> match;
  // A fill of zero lots is as damaged as a negative one.
  match.Text(4, "8001").At<double>(162, 20010.0).At<int32_t>(170, 2);
  ExpectDamaged<TEsMatchInfoNoticeField>(match, {Put<TEsMatchInfoNoticeField>(170, int32_t{0}),
                                                 Put<TEsMatchInfoNoticeField>(170, int32_t{-2}),
                                                 Put<TEsMatchInfoNoticeField>(162, kNan)});

  // Orders: a price that is not finite, no volume, a traded volume outside the volume.
  Raw<TEsOrderInsertRspField> answer;
  answer.Text(84, "8001").At<double>(84 + 131, 20000.0).At<int32_t>(84 + 147, 5);
  ExpectDamaged<TEsOrderInsertRspField>(
      answer,
      {Put<TEsOrderInsertRspField>(84 + 131, kNan), Put<TEsOrderInsertRspField>(84 + 131, kInf),
       Put<TEsOrderInsertRspField>(84 + 147, int32_t{0}),
       Put<TEsOrderInsertRspField>(84 + 147, int32_t{-5})});
  Raw<TEsOrderStateNoticeField> state;
  state.Text(188, "8001").At<double>(188 + 131, 20000.0).At<int32_t>(188 + 147, 5);
  // With 2 of 5 lots traded the record is sane; -1 and 6 fall just outside the range from 0 to the
  // order's volume.
  state.At<int32_t>(158, 2);
  ExpectDamaged<TEsOrderStateNoticeField>(
      state, {Put<TEsOrderStateNoticeField>(188 + 131, kNan),
              Put<TEsOrderStateNoticeField>(158, int32_t{-1}),
              Put<TEsOrderStateNoticeField>(158, int32_t{6}),
              Put<TEsOrderStateNoticeField>(188 + 147, std::numeric_limits<int32_t>::min())});
  Raw<TEsOrderDataNoticeField> info;
  // A completely traded order, 5 of 5, is still sane, so the upper limit is inclusive.
  info.Text(0, "8001").At<double>(131, 20000.0).At<int32_t>(147, 5).At<int32_t>(406, 5);
  ExpectDamaged<TEsOrderDataNoticeField>(info, {Put<TEsOrderDataNoticeField>(131, -kInf),
                                                Put<TEsOrderDataNoticeField>(406, int32_t{7}),
                                                Put<TEsOrderDataNoticeField>(147, int32_t{0})});
  // A converter given one anyway: no NaN price, no wrapped remaining volume.
  Raw<TEsOrderStateNoticeField> wild_order = state;
  // Subtracting the 2 traded lots from the smallest int would overflow and could wrap to
  // 2147483646 lots left. The converter must give zero for the price and for both volumes,
  // dropping even the 2 that look valid.
  wild_order.At<double>(188 + 131, kNan)
      .At<int32_t>(188 + 147, std::numeric_limits<int32_t>::min());
  const CThostFtdcOrderField order = ToOrder(wild_order.Get());
  EXPECT_EQ(order.LimitPrice, 0);
  EXPECT_EQ(order.VolumeTotal, 0);
  EXPECT_EQ(order.VolumeTraded, 0);
}

}  // namespace

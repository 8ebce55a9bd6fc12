// The Esunny records and interfaces as the adapter relies on them: every field at its
// fixed offset, every callback and request in its slot, and the stand-ins' conversions
// between the broker's records and the Esunny ones.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "api/ctp/ctp_constants.h"
#include "api/esunny/es_foreign_trade_api.h"
#include "api/esunny/es_record_io.h"
#include "api/esunny/esunny_quot.h"
#include "api/esunny/tap_quote_api.h"
#include "common/text_helpers.h"
#include "sim/esunny/es_convert.h"
#include "sim/esunny/es_instrument.h"
#include "sim/esunny/quote_records.h"

namespace {

using namespace ESForeign;

// One row per checked field. The offset comes from the compiler's layout of the declared record,
// the expected value is typed in by hand, and the two strings serve only to name the row when they
// differ.
struct FieldOffset {
  const char* record;
  const char* field;
  size_t offset;    // as declared
  size_t expected;  // where the adapter reads or writes it
};

// The # operator turns the record and field arguments into the row's strings, so the label in a
// failure message cannot drift from the field that offsetof measured. A field that is renamed or
// removed stops the build here rather than failing at run time.
#define AT(Rec, Field, expected) \
  { #Rec, #Field, offsetof(Rec, Field), expected }

// Many offsets are odd even for wide numbers, so the records must be laid out without padding:
// OrderPrice at 131 is followed by TriggerPrice at 139 and OrderVol at 147, then MinMatchVol at
// 151 and RequestId at 155. The nested OrderField spans 216 bytes wherever it is listed with
// OrderStreamId behind it: 84 to 300, 188 to 404 and 0 to 216. Widening one field therefore shifts
// the rows below it in that record and in the records that embed it. Fields that are not listed
// have no check of their own.
const FieldOffset kOffsets[] = {
    AT(TEsAddressField, Ip, 0),
    AT(TEsAddressField, Port, 41),
    AT(TEsLoginReqField, IsForcePassword, 0),
    AT(TEsLoginReqField, LoginKind, 1),
    AT(TEsLoginReqField, IsCaLogin, 2),
    AT(TEsLoginReqField, UserNo, 3),
    AT(TEsLoginReqField, Password, 24),
    AT(TEsOrderInsertReqField, ClientNo, 0),
    AT(TEsOrderInsertReqField, CommodityNo, 21),
    AT(TEsOrderInsertReqField, ContractNo, 32),
    AT(TEsOrderInsertReqField, OrderType, 103),
    AT(TEsOrderInsertReqField, OrderMode, 104),
    AT(TEsOrderInsertReqField, OrderWay, 105),
    AT(TEsOrderInsertReqField, IsRiskOrder, 127),
    AT(TEsOrderInsertReqField, Direct, 128),
    AT(TEsOrderInsertReqField, Offset, 129),
    AT(TEsOrderInsertReqField, Hedge, 130),
    AT(TEsOrderInsertReqField, OrderPrice, 131),
    AT(TEsOrderInsertReqField, TriggerPrice, 139),
    AT(TEsOrderInsertReqField, OrderVol, 147),
    AT(TEsOrderInsertReqField, MinMatchVol, 151),
    AT(TEsOrderInsertReqField, RequestId, 155),
    AT(TEsOrderActionReqField, OrderNo, 0),
    AT(TEsOrderInsertRspField, OrderNo, 4),
    AT(TEsOrderInsertRspField, OrderDateTime, 62),
    AT(TEsOrderInsertRspField, OrderState, 83),
    AT(TEsOrderInsertRspField, OrderField, 84),
    AT(TEsOrderInsertRspField, OrderStreamId, 300),
    AT(TEsOrderStateNoticeField, OrderNo, 27),
    AT(TEsOrderStateNoticeField, OrderDateTime, 128),
    AT(TEsOrderStateNoticeField, OrderState, 149),
    AT(TEsOrderStateNoticeField, MatchVol, 158),
    AT(TEsOrderStateNoticeField, OrderField, 188),
    AT(TEsOrderStateNoticeField, OrderStreamId, 404),
    AT(TEsOrderDataNoticeField, OrderField, 0),
    AT(TEsOrderDataNoticeField, OrderStreamId, 216),
    AT(TEsOrderDataNoticeField, OrderNo, 222),
    AT(TEsOrderDataNoticeField, OrderDateTime, 344),
    AT(TEsOrderDataNoticeField, OrderState, 397),
    AT(TEsOrderDataNoticeField, MatchVol, 406),
    AT(TEsOrderActionRspField, ClientNo, 521),
    AT(TEsMatchInfoNoticeField, ClientNo, 4),
    AT(TEsMatchInfoNoticeField, MatchPrice, 162),
    AT(TEsMatchInfoNoticeField, MatchVol, 170),
    AT(TEsMatchInfoNoticeField, MatchDateTime, 174),
    AT(TEsMatchInfoNoticeField, OrderNo, 217),
    AT(TEsMatchInfoNoticeField, MatchNo, 221),
    AT(TEsOrderQryReqField, ClientNo, 4),
    AT(TEsOrderQryReqField, CommodityNo, 36),
    AT(TEsOrderQryReqField, ContractNo, 47),
    AT(TEsMatchQryReqField, ClientNo, 4),
    AT(TEsMatchQryReqField, CommodityNo, 213),
    AT(TEsMatchQryReqField, ContractNo, 224),
    AT(TEsHoldQryReqField, ClientNo, 0),
    AT(TEsMoneyQryReqField, ClientNo, 0),
    AT(TEsMoneyQryRspField, ClientNo, 0),
    AT(TEsMoneyQryRspField, CurrencyNo, 21),
    AT(TEsMoneyQryRspField, PreBalance, 56),
    AT(TEsMoneyQryRspField, CashIn, 80),
    AT(TEsMoneyQryRspField, CashOut, 88),
    AT(TEsMoneyQryRspField, Fee, 96),
    AT(TEsMoneyQryRspField, CoverProfit, 112),
    AT(TEsMoneyQryRspField, FloatProfit, 128),
    AT(TEsMoneyQryRspField, Deposit, 160),
    AT(TEsMoneyQryRspField, TAvailable, 184),
    AT(TEsMoneyQryRspField, FrozenDeposit, 224),
    AT(TEsMoneyQryRspField, FrozenFee, 232),
    AT(TEsMoneyQryRspField, TMoney, 272),
    AT(TEsMoneyQryRspField, TCanCashOut, 288),
    AT(TEsHoldQryRspField, ClientNo, 4),
    AT(TEsHoldQryRspField, CommodityNo, 25),
    AT(TEsHoldQryRspField, ContractNo, 36),
    AT(TEsHoldQryRspField, Direct, 107),
    AT(TEsHoldQryRspField, OpenPrice, 109),
    AT(TEsHoldQryRspField, HoldVol, 117),
    AT(TEsHoldQryRspField, PreSettlePrice, 121),
    AT(TEsHoldQryRspField, CurrPrice, 129),
    AT(TEsHoldQryRspField, Deposit, 229),
    AT(TEsCommodityQryRspField, ExchangeNo, 0),
    AT(TEsCommodityQryRspField, CommodityType, 11),
    AT(TEsCommodityQryRspField, CommodityNo, 12),
    AT(TEsCommodityQryRspField, CommodityName, 34),
    AT(TEsCommodityQryRspField, ProductDot, 77),
    AT(TEsCommodityQryRspField, UpperTick, 85),
    AT(TEsCommodityQryRspField, LowerTick, 93),
    AT(TEsContractQryRspField, CommodityNo, 0),
    AT(TEsContractQryRspField, ContractNo, 11),
    AT(TEsContractQryRspField, ContractName, 82),
    AT(TEsContractQryRspField, IsTrading, 104),
    AT(TEsQuotRecord, Code, 40),
    AT(TEsQuotRecord, YClose, 106),
    AT(TEsQuotRecord, YSettle, 110),
    AT(TEsQuotRecord, Open, 114),
    AT(TEsQuotRecord, High, 118),
    AT(TEsQuotRecord, LimitDown, 122),
    AT(TEsQuotRecord, New, 126),
    AT(TEsQuotRecord, Ask, 154),
    AT(TEsQuotRecord, AskVol, 194),
    AT(TEsQuotRecord, Bid, 234),
    AT(TEsQuotRecord, BidVol, 274),
    AT(TapAPIApplicationInfo, AuthCode, 0),
    AT(TapAPIApplicationInfo, KeyOperationLogPath, 513),
    AT(TapAPIQuoteLoginAuth, UserNo, 0),
    AT(TapAPIQuoteLoginAuth, ISModifyPassword, 21),
    AT(TapAPIQuoteLoginAuth, Password, 22),
    AT(TapAPIQuoteLoginAuth, ISDDA, 85),
    AT(TapAPIContract, ExchangeNo, 0),
    AT(TapAPIContract, CommodityType, 11),
    AT(TapAPIContract, CommodityNo, 12),
    AT(TapAPIContract, ContractNo1, 23),
    AT(TapAPIContract, CallOrPutFlag1, 45),
    AT(TapAPIContract, CallOrPutFlag2, 68),
    AT(TapAPIQuoteWhole, Contract, 0),
    AT(TapAPIQuoteWhole, QPreClosingPrice, 105),
    AT(TapAPIQuoteWhole, QOpeningPrice, 129),
    AT(TapAPIQuoteWhole, QLastPrice, 137),
    AT(TapAPIQuoteWhole, QHighPrice, 145),
    AT(TapAPIQuoteWhole, QLimitDownPrice, 153),
    AT(TapAPIQuoteWhole, QBidPrice, 249),
    AT(TapAPIQuoteWhole, QBidQty, 409),
    AT(TapAPIQuoteWhole, QAskPrice, 569),
    AT(TapAPIQuoteWhole, QAskQty, 729),
};
#undef AT

// EXPECT rather than ASSERT lets the loop run on after a mismatch. One wrong field width then
// shows up as a run of failures in the same record, and the first of them points at the place
// where the layout shifted.
TEST(EsunnyRecords, EveryFieldSitsAtItsOffset) {
  for (const FieldOffset& f : kOffsets) {
    EXPECT_EQ(f.offset, f.expected) << f.record << "::" << f.field;
  }
}

// The vtable index of a virtual member function (the Itanium C++ ABI keeps one plus the
// entry's byte offset in a pointer to a virtual member).
template <class F>
size_t VtableIndex(F pmf) {
  // A pointer to a member function is two words in this ABI, the function part and an adjustment
  // to this. Where it has another shape the build stops here instead of the code below decoding
  // unrelated bits.
  static_assert(sizeof(F) == 2 * sizeof(uintptr_t));
  // A member pointer cannot be cast to an integer, so its bytes are copied out with memcpy, which
  // also stays within the aliasing rules.
  uintptr_t words[2];
  std::memcpy(words, &pmf, sizeof(words));
  // With 8-byte pointers, the entry at index 3 lies 24 bytes into the vtable and is stored as 25,
  // and (25 - 1) / 8 gives 3 again. The argument must be a virtual member: for an ordinary one the
  // word is a code address and the result means nothing.
  return (words[0] - 1) / sizeof(void*);
}

// Both numbers count from 0. For the trade callback class the index is corrected for the
// destructor before it is stored here, so the two can be compared directly in all rows.
struct Slot {
  const char* name;
  size_t index;  // vtable index
  size_t slot;   // the slot the adapter calls
};

// Calls through these interfaces go by position in the vtable, so declaring a virtual method in
// the middle of a class, or swapping two, would send later calls to the wrong function without any
// compile error. This test turns such a change into a named failure.
TEST(EsunnyInterfaces, EveryCallAndCallbackSitsInItsSlot) {
  // The callback class's virtual destructor takes two vtable entries for its one slot 0.
  auto spi = [](auto pmf) { return VtableIndex(pmf) - 1; };
  // Only the rows of IEsunnyTradeSpi go through the spi lambda: OnConnect has raw index 2 and
  // becomes slot 1. The other classes are measured with the plain index, because their slot 0 is
  // an ordinary method such as Release, Connect or OnRspLogin. The two "last" rows pin the final
  // reserved entries, 46 and 5, so a placeholder dropped or added anywhere before them is noticed
  // even if no named method moved.
  const Slot slots[] = {
      {"spi OnConnect", spi(&IEsunnyTradeSpi::OnConnect), 1},
      {"spi OnDisconnect", spi(&IEsunnyTradeSpi::OnDisconnect), 2},
      {"spi OnRspLogin", spi(&IEsunnyTradeSpi::OnRspLogin), 3},
      {"spi OnInitFinished", spi(&IEsunnyTradeSpi::OnInitFinished), 4},
      {"spi OnRspQryMoney", spi(&IEsunnyTradeSpi::OnRspQryMoney), 8},
      {"spi OnRspOrderInsert", spi(&IEsunnyTradeSpi::OnRspOrderInsert), 16},
      {"spi OnRspOrderAction", spi(&IEsunnyTradeSpi::OnRspOrderAction), 18},
      {"spi OnRspQryOrder", spi(&IEsunnyTradeSpi::OnRspQryOrder), 19},
      {"spi OnRtnOrderState", spi(&IEsunnyTradeSpi::OnRtnOrderState), 21},
      {"spi OnRtnOrderInfo", spi(&IEsunnyTradeSpi::OnRtnOrderInfo), 22},
      {"spi OnRspQryMatch", spi(&IEsunnyTradeSpi::OnRspQryMatch), 23},
      {"spi OnRtnMatchState", spi(&IEsunnyTradeSpi::OnRtnMatchState), 24},
      {"spi OnRtnMatchInfo", spi(&IEsunnyTradeSpi::OnRtnMatchInfo), 25},
      {"spi OnRspQryHold", spi(&IEsunnyTradeSpi::OnRspQryHold), 27},
      {"spi OnRspQryCommodity", spi(&IEsunnyTradeSpi::OnRspQryCommodity), 31},
      {"spi OnRspQryContract", spi(&IEsunnyTradeSpi::OnRspQryContract), 32},
      {"spi last", spi(&IEsunnyTradeSpi::OnReserved46), 46},
      {"api Release", VtableIndex(&IEsunnyTradeApi::Release), 0},
      {"api RegisterSpi", VtableIndex(&IEsunnyTradeApi::RegisterSpi), 1},
      {"api SetAddress", VtableIndex(&IEsunnyTradeApi::SetAddress), 4},
      {"api Login", VtableIndex(&IEsunnyTradeApi::Login), 7},
      {"api Logout", VtableIndex(&IEsunnyTradeApi::Logout), 8},
      {"api QryMoney", VtableIndex(&IEsunnyTradeApi::QryMoney), 12},
      {"api QryOrder", VtableIndex(&IEsunnyTradeApi::QryOrder), 13},
      {"api QryMatch", VtableIndex(&IEsunnyTradeApi::QryMatch), 14},
      {"api QryHold", VtableIndex(&IEsunnyTradeApi::QryHold), 15},
      {"api QryCommodity", VtableIndex(&IEsunnyTradeApi::QryCommodity), 17},
      {"api QryContract", VtableIndex(&IEsunnyTradeApi::QryContract), 18},
      {"api OrderInsert", VtableIndex(&IEsunnyTradeApi::OrderInsert), 19},
      {"api OrderAction", VtableIndex(&IEsunnyTradeApi::OrderAction), 21},
      {"quot Connect", VtableIndex(&IEsunnyQuotClient::Connect), 0},
      {"quot Login", VtableIndex(&IEsunnyQuotClient::Login), 2},
      {"quot RequestQuot", VtableIndex(&IEsunnyQuotClient::RequestQuot), 3},
      {"quot SetApiKey", VtableIndex(&IEsunnyQuotClient::SetApiKey), 8},
      {"quot notify OnRspLogin", VtableIndex(&IEsunnyQuotNotify::OnRspLogin), 0},
      {"quot notify OnChannelLost", VtableIndex(&IEsunnyQuotNotify::OnChannelLost), 1},
      {"quot notify OnStkQuot", VtableIndex(&IEsunnyQuotNotify::OnStkQuot), 2},
      {"quot notify last", VtableIndex(&IEsunnyQuotNotify::OnReserved5), 5},
      {"tap SetAPINotify", VtableIndex(&ITapQuoteAPI::SetAPINotify), 0},
      {"tap SetHostAddress", VtableIndex(&ITapQuoteAPI::SetHostAddress), 1},
      {"tap Login", VtableIndex(&ITapQuoteAPI::Login), 2},
      {"tap SubscribeQuote", VtableIndex(&ITapQuoteAPI::SubscribeQuote), 6},
      {"tap UnSubscribeQuote", VtableIndex(&ITapQuoteAPI::UnSubscribeQuote), 7},
      {"tap notify OnRspLogin", VtableIndex(&ITapQuoteAPINotify::OnRspLogin), 0},
      {"tap notify OnAPIReady", VtableIndex(&ITapQuoteAPINotify::OnAPIReady), 1},
      {"tap notify OnDisconnect", VtableIndex(&ITapQuoteAPINotify::OnDisconnect), 2},
      {"tap notify OnRspSubscribeQuote", VtableIndex(&ITapQuoteAPINotify::OnRspSubscribeQuote), 5},
      {"tap notify OnRspUnSubscribeQuote", VtableIndex(&ITapQuoteAPINotify::OnRspUnSubscribeQuote),
       6},
      {"tap notify OnRtnQuote", VtableIndex(&ITapQuoteAPINotify::OnRtnQuote), 7},
  };
  // The loop continues past a wrong slot. If a whole tail of rows is off by the same amount, a
  // declaration was added or removed just ahead of the first row that fails.
  for (const Slot& s : slots) EXPECT_EQ(s.index, s.slot) << s.name;
}

// The mapping is many to one: '5' and '4' both become the cancelled state, since an order that no
// longer queues and has no fill is finished just like a cancelled one. '2' also no longer queues
// but has fills, and keeps a state of its own. The CTP status can therefore not be recovered from
// the Esunny state.
TEST(EsunnyConversion, OrderStatusesMapToEsunnyStates) {
  const struct {
    char ctp;
    char es;
  } cases[] = {{'a', kStateSent},     {'3', kStateQueued}, {'1', kStatePartQueued},
               {'2', kStatePartDone}, {'0', kStateFilled}, {'5', kStateCancelled},
               {'4', kStateCancelled}};
  for (const auto& c : cases) EXPECT_EQ(esunny::EsOrderState(c.ctp), c.es) << c.ctp;
}

// The three parts may be separated by spaces or underscores, and surplus spaces are skipped. A
// joined id such as HSI2701 is split where the letters end and leaves the exchange empty. The
// exchange is passed through as written, so HKEX is not turned into HKFE. A text with only two
// separate parts gives three empty strings, not a half-filled name that a caller might take for a
// usable one.
TEST(EsunnyConversion, InstrumentTextsNameTheBrokersIds) {
  const struct {
    const char* text;
    const char* exchange;
    const char* commodity;
    const char* contract;
  } cases[] = {{"HKEX HSI 2701", "HKEX", "HSI", "2701"},
               {"HKFE_HSI_2701", "HKFE", "HSI", "2701"},
               {"  SGX  CN 2702 ", "SGX", "CN", "2702"},
               {"HSI2701", "", "HSI", "2701"},
               {"HKEX HSI", "", "", ""},
               {"", "", "", ""}};
  for (const auto& c : cases) {
    esunny::ContractName n = esunny::ParseInstrumentText(c.text);
    EXPECT_EQ(n.exchange, c.exchange) << c.text;
    EXPECT_EQ(n.commodity, c.commodity) << c.text;
    EXPECT_EQ(n.contract, c.contract) << c.text;
  }
  // The way back joins commodity and contract without a separator and takes no exchange, so
  // parsing "HKFE HSI 2701" and rebuilding the id loses the exchange.
  EXPECT_EQ(esunny::SimInstrumentId("HSI", "2701"), "HSI2701");
}

// The fraction is not reduced: 0.25 becomes 25/100 rather than 1/4, and 0.5 becomes 5/10. The
// denominator in these cases is the power of ten that makes the tick whole, and it is 1 for a tick
// that is whole already.
TEST(EsunnyConversion, TicksAreNumeratorOverDenominator) {
  const struct {
    double tick;
    double numerator;
    int denominator;
  } cases[] = {{1, 1, 1}, {0.01, 1, 100}, {0.25, 25, 100}, {5, 5, 1}, {0.5, 5, 10}};
  for (const auto& c : cases) {
    double numerator = 0;
    int denominator = 0;
    esunny::TickFraction(c.tick, &numerator, &denominator);
    // The numerator is a double but is compared exactly, so a remainder from scaling a tick such
    // as 0.01 by 100 would fail here. It has to come out as a whole number.
    EXPECT_EQ(numerator, c.numerator) << c.tick;
    EXPECT_EQ(denominator, c.denominator) << c.tick;
  }
}

// One acceptable order is the base for all the others, and each variant is a copy of it with few
// changes. A refusal can then be put down to the changed field and not to something left out.
TEST(EsunnyConversion, UnusableOrdersAreNotSent) {
  TEsOrderInsertReqField good{};
  set_text(good.ClientNo, "000301");
  set_text(good.CommodityNo, "HSI");
  set_text(good.ContractNo, "2701");
  good.OrderType = kOrderTypeLimit;
  good.Direct = kSideSell;
  good.OrderPrice = 20000;
  good.OrderVol = 2;
  CThostFtdcInputOrderField out{};
  // This has to be an ASSERT: the checks below read the converted order, which means something
  // only if the conversion accepted the input.
  ASSERT_TRUE(esunny::ToCtpInputOrder(good, &out));
  EXPECT_STREQ(out.InstrumentID, "HSI2701");
  EXPECT_EQ(out.Direction, ctp::kDirectionSell);
  EXPECT_EQ(out.OrderPriceType, ctp::kPriceTypeLimitPrice);
  EXPECT_EQ(out.VolumeTotalOriginal, 2);

  // A price of 0 is fine for a market order, although the same price on the limit order is refused
  // further down. The result is written over the earlier limit order in out, so the price type and
  // time condition must be replaced and not merely filled in where empty.
  TEsOrderInsertReqField market = good;
  market.OrderType = kOrderTypeMarket;
  market.OrderPrice = 0;
  ASSERT_TRUE(esunny::ToCtpInputOrder(market, &out));
  EXPECT_EQ(out.OrderPriceType, ctp::kPriceTypeAnyPrice);
  EXPECT_EQ(out.TimeCondition, ctp::kTimeConditionIOC);

  // Returns true when the conversion refuses the order. The change is applied to a fresh copy
  // taken from good on each call, so the cases do not add up and their order does not matter.
  auto broken = [&](auto change) {
    TEsOrderInsertReqField r = good;
    change(r);
    CThostFtdcInputOrderField ignored{};
    return !esunny::ToCtpInputOrder(r, &ignored);
  };
  // These are an unknown side, a zero volume, an order type other than the two accepted above, a
  // limit order without a price, and an instrument without its contract part. One of them alone is
  // enough for a refusal.
  EXPECT_TRUE(broken([](TEsOrderInsertReqField& r) { r.Direct = 'X'; }));
  EXPECT_TRUE(broken([](TEsOrderInsertReqField& r) { r.OrderVol = 0; }));
  EXPECT_TRUE(broken([](TEsOrderInsertReqField& r) { r.OrderType = '5'; }));
  EXPECT_TRUE(broken([](TEsOrderInsertReqField& r) { r.OrderPrice = 0; }));
  EXPECT_TRUE(broken([](TEsOrderInsertReqField& r) { set_text(r.ContractNo, ""); }));
}

// The open price is the cost divided by lots and multiplier, 3000 / (3 * 10) = 100. The profit per
// unit is 300 / (3 * 10) = 10, and because the position is short a gain means that the price fell,
// which gives 100 - 10 = 90. For a long position the same profit would mean 110, so the direction
// decides the sign.
TEST(EsunnyConversion, HoldGivesOpenAndCurrentPriceOfTheBrokersProfit) {
  // 3 short lots opened at 100, multiplier 10, now at 90: the broker's profit is 300.
  CThostFtdcInvestorPositionField p{};
  copy_field(p.InstrumentID, "CL2701");
  copy_field(p.InvestorID, "000301");
  p.PosiDirection = ctp::kPosiDirectionShort;
  p.Position = 3;
  // The cost is an amount of money and not a price: 3 lots times 100 times the multiplier 10.
  p.PositionCost = 3000;
  p.PositionProfit = 300;
  TEsHoldQryRspField h = esunny::ToEsHold(p, 10, "NYMEX");
  EXPECT_EQ(h.Direct, kSideSell);
  // The unary plus makes a copy of the number. The gtest macros take their arguments by reference,
  // and a reference cannot be bound to a multi-byte field of a packed record such as this one at
  // offset 117. One-character fields like Direct need no copy.
  EXPECT_EQ(+h.HoldVol, 3);
  EXPECT_DOUBLE_EQ(+h.OpenPrice, 100);
  EXPECT_DOUBLE_EQ(+h.CurrPrice, 90);
  EXPECT_EQ(get_text(h.CommodityNo), "CL");
  EXPECT_EQ(get_text(h.ContractNo), "2701");
}

// The same depth record is converted for both quote interfaces. One carries the instrument as a
// single text and the other splits it over three fields, so both results depend on how HSI2701 is
// taken apart and on the exchange coming from ExchangeID.
TEST(EsunnyConversion, QuotesCarryTheQuoteSidesCodeText) {
  CThostFtdcDepthMarketDataField d{};
  copy_field(d.InstrumentID, "HSI2701");
  copy_field(d.ExchangeID, "HKFE");
  d.LastPrice = 20100;
  d.BidPrice1 = 20090;
  d.BidVolume1 = 3;
  d.AskPrice1 = 20110;
  d.AskVolume1 = 4;
  TEsQuotRecord q = esunny::ToEsQuot(d);
  // This is the space-separated form that ParseInstrumentText accepts, so the text of a quote can
  // be parsed back into its three parts.
  EXPECT_EQ(get_text(q.Code), "HKFE HSI 2701");
  // Prices in this record are 4 bytes wide, as the step from LimitDown at 122 to New at 126 shows,
  // hence the single-precision comparison. The other record uses 8 bytes per price and is compared
  // as double.
  EXPECT_FLOAT_EQ(+q.New, 20100);
  TapAPIQuoteWhole t = esunny::ToTapQuote(d);
  EXPECT_EQ(get_text(t.Contract.ExchangeNo), "HKFE");
  EXPECT_EQ(get_text(t.Contract.CommodityNo), "HSI");
  EXPECT_EQ(get_text(t.Contract.ContractNo1), "2701");
  EXPECT_DOUBLE_EQ(+t.QLastPrice, 20100);
}

}  // namespace

// ZhiDa messages with hostile numbers: a value that is no number, not finite or out of
// range makes the message damaged, and nothing of it is posted (never NaN, infinity or a
// wrapped number); an error text longer than the record's field is cut on a character
// boundary.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "common/gbk.h"
#include "tests/adapters/zdwp/zdwp_test_support.h"

namespace zdwp_test {
namespace {

struct Hostile {
  const char* name;
  const char* type;
  Tags tags;     // a message whose record is posted as `posted`
  Tags hostile;  // laid over it: the same message with hostile values
  uint32_t posted;
  bool quote;
};

void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }

const Tags kQuote = {{307, "HSI1612"}, {306, "HKEX"},  {504, "21010"}, {500, "21005"},
                     {501, "3"},       {502, "21015"}, {503, "4"}};
const Tags kFunds = {{12, "8001"}, {11, "8001USD"}, {200, "USD"},  {201, "100"},
                     {204, "50"},  {214, "5"},      {404, "00000"}};
const Tags kOrder = {{12, "8001"}, {301, "12"},    {307, "HSI1612"}, {308, "1"},
                     {309, "5"},   {310, "21000"}, {405, "2"},       {305, "300"}};
const Tags kFill = {{12, "8001"}, {301, "12"}, {304, "T1"},    {307, "HSI1612"},
                    {308, "1"},   {315, "2"},  {313, "21000"}, {404, "00000"}};
const Tags kPosition = {{12, "8001"}, {307, "HSI1612"}, {442, "2"}, {443, "21000"}};
const Tags kInstrument = {{227, "CL1612"}, {306, "HKEX"}, {337, "0.01"}, {200, "USD"}};

const Hostile kCases[] = {
    {"QuoteVolumeWraps", "MA1", kQuote, {{501, "99999999999"}}, TID_OnRtnDepthMarketData, true},
    {"QuotePriceNaN", "MA1", kQuote, {{504, "nan"}}, TID_OnRtnDepthMarketData, true},
    {"QuotePriceInf", "MA1", kQuote, {{500, "inf"}}, TID_OnRtnDepthMarketData, true},
    {"QuotePriceOverflows", "MA1", kQuote, {{502, "1e400"}}, TID_OnRtnDepthMarketData, true},
    {"QuoteVolumeNegative", "MA1", kQuote, {{503, "-4"}}, TID_OnRtnDepthMarketData, true},
    {"FundsNaN", "AC1", kFunds, {{201, "nan"}}, TID_ReqQryTradingAccount, false},
    {"FundsInf", "AC1", kFunds, {{214, "-inf"}}, TID_ReqQryTradingAccount, false},
    {"FundsSumOverflows",
     "AC1",
     kFunds,
     {{204, "1.7e308"}, {207, "1.7e308"}},
     TID_ReqQryTradingAccount,
     false},
    {"OrderVolumeWraps", "O1", kOrder, {{309, "4294967297"}}, TID_OnRtnOrder, false},
    {"OrderPriceNaN", "O1", kOrder, {{310, "nan"}}, TID_OnRtnOrder, false},
    {"FillPriceInf", "O3", kFill, {{313, "inf"}}, TID_OnRtnTrade, false},
    {"PositionVolumeWraps",
     "OS1",
     kPosition,
     {{442, "4294967297"}},
     TID_ReqQryInvestorPosition,
     false},
    {"PositionPriceNaN", "OS1", kPosition, {{443, "nan"}}, TID_ReqQryInvestorPosition, false},
    {"TickNaN", "HY", kInstrument, {{337, "nan"}}, TID_ReqQryInstrument, false},
};

class ZdwpHostileNumbers : public ZdwpTest, public ::testing::WithParamInterface<Hostile> {};

TEST_P(ZdwpHostileNumbers, MakeTheMessageDamagedAndNothingOfItIsPosted) {
  const Hostile& c = GetParam();
  CZDWPReporter* r = Trading();
  if (c.posted == TID_OnRtnTrade) Feed(r, "O1", kOrder);
  Tags hostile = c.tags;
  for (const auto& [tag, value] : c.hostile) hostile[tag] = value;
  const size_t before = Posted(c.posted).size();
  Feed(r, c.type, hostile, c.quote);
  EXPECT_EQ(Posted(c.posted).size(), before);
  // The sane message is posted (a fill with the same id too: the damaged one was not
  // counted).
  Feed(r, c.type, c.tags, c.quote);
  EXPECT_EQ(Posted(c.posted).size(), before + 1);
}

INSTANTIATE_TEST_SUITE_P(Messages, ZdwpHostileNumbers, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZdwpTest, ErrorTextsAreCutOnACharacterBoundary) {
  CZDWPReporter* r = Connected();
  Login(r, "8001", 30);
  std::string long_text;
  for (int i = 0; i < 50; ++i) long_text += "错";        // 100 bytes in GBK
  const std::string gbk = "x" + utf8_to_gbk(long_text);  // odd: a cut at 80 splits one
  Feed(r, "A1", {{12, "8001"}, {404, "99999999999"}, {409, gbk}});
  const st_cpack answer = Posted(TID_ReqUserLogin).back();
  EXPECT_EQ(+answer.error_id, -1);  // a code that is no int is still an error
  const size_t len = strnlen(answer.body.vsmess, sizeof answer.body.vsmess);
  EXPECT_LE(len, 80u);
  EXPECT_EQ(gbk_boundary(answer.body.vsmess, len, len), len) << "a cut character";
  EXPECT_EQ(gbk_to_utf8(std::string(answer.body.vsmess, len)), "x" + long_text.substr(0, 39 * 3));
}

}  // namespace
}  // namespace zdwp_test

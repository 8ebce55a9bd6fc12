// The instrument list's subscription and the per-product trading restrictions filled from
// the instrument list: one row per product (product codes as ProductOfInstrument cuts
// them, tested with the helpers), spread products, restrictions kept.
#include <gtest/gtest.h>

#include <cstring>

#include "terminal/data/data_module.h"
#include "terminal/settings/instrument_list_controller.h"
#include "terminal/settings/restrictions_controller.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/recording_link.h"
#include "tests/terminal/support/recording_prompts.h"

namespace {

using corvane::test::ProgramFolder;
using terminal::Dataset;
using terminal::Value;
using terminal_test::link_recorder;

// Checks two controllers that work on the data module's datasets: one condenses the instrument
// list into a row of trading restrictions per product, the other subscribes to an instrument and
// puts it on the board. The fixture builds a data module over a temporary program folder and a
// recording link, so requests are captured and answered with a chosen result. Tests fill
// mdInstrument through instrument(), run a controller, and read mdParamInstrument back through
// restrictions(). The recorder is shared by all tests and is therefore reset before each one.
class InstrumentDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link_recorder().reset();
    link_ = terminal_test::recording_link();
    // link_ has to be filled before the data module is built from it, so both happen here in this
    // order.
    dm_ = std::make_unique<TdmData>(folder_.path(), link_, options_);
  }
  void instrument(const std::string& id, const std::string& name, const char* exchange) {
    Dataset& ds = dm_->ds("mdInstrument");
    ds.append();
    ds.set_value("InstrumentID", Value(id));
    ds.set_value("InstrumentName", Value(name));
    ds.set_value("ExchangeID", Value(exchange));
    ASSERT_TRUE(ds.post());
  }
  struct Row {
    std::string exchange, code, name;
    bool not_allowed;
    int64_t position_limit;
    // The defaulted comparison covers every field, so a whole list of rows can be compared with
    // one EXPECT_EQ.
    bool operator==(const Row&) const = default;
  };
  // Walks the dataset with its own cursor and leaves it at the end; a caller that needs the
  // position must save it first.
  std::vector<Row> restrictions() {
    Dataset& ds = dm_->ds("mdParamInstrument");
    std::vector<Row> out;
    for (ds.first(); !ds.eof(); ds.next())
      out.push_back({ds.as_string("ExchangeID"), ds.as_string("InstrumentID"),
                     ds.as_string("InstrumentName"), ds.as_bool("NotAllowTrade"),
                     ds.as_int("NotAllowWithPosition")});
    return out;
  }

  ProgramFolder folder_;
  LibraryLink link_;
  TIniOptions options_;
  terminal_test::RecordingPrompts prompts_;
  // Declared last and so destroyed first, while the folder, link and options it was built from
  // still exist.
  std::unique_ptr<TdmData> dm_;
};

TEST_F(InstrumentDataTest, OneRowPerProductSpreadsMarkedOrSkippedRestrictionsKept) {
  for (int month = 1; month <= 10; ++month) {
    char id[16];
    // Gives rb2701 to rb2710. The name takes the digits from id + 2, as in 螺纹钢2701, and all ten
    // contracts must end up as the single product rb.
    std::snprintf(id, sizeof id, "rb27%02d", month);
    instrument(id, std::string("螺纹钢") + (id + 2), "SHFE");
  }
  instrument("SR705", "白糖705", "CZCE");
  instrument("SP m1705&m1709", "SP m1705&m1709", "DCE");      // a spread: skipped
  instrument("SPC a1705&m1705", "跨品种a1705&m1705", "DCE");  // a spread: skipped
  instrument("SPD1705", "价差合约1705", "DCE");               // listed, not allowed
  instrument("abcdef", "无代码", "DCE");                      // no product code: skipped
  // A restriction set earlier stays; its name and exchange follow the instrument list.
  Dataset& params = dm_->ds("mdParamInstrument");
  params.append();
  params.set_value("InstrumentID", Value("SR"));
  params.set_value("InstrumentName", Value("旧名"));
  params.set_value("NotAllowTrade", Value(true));
  params.set_value("NotAllowWithPosition", Value(int64_t{5}));
  ASSERT_TRUE(params.post());
  Dataset& instruments = dm_->ds("mdInstrument");
  // The cursor is parked on a row in the middle, so a Fill() that walks the list without going
  // back would be noticed below.
  instruments.move_to(3);
  const int cursor = instruments.row();

  terminal::RestrictionsController controller(*dm_);
  controller.Fill();
  controller.Fill();  // a second fill adds nothing

  std::vector<Row> rows = restrictions();
  // Sorting makes the comparison independent of fill order. Upper case comes before lower case in
  // ASCII, hence SPD, SR, rb.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.code < b.code; });
  // The names lose their contract digits: 白糖705 becomes 白糖 and replaces 旧名. SR keeps true and 5
  // from the earlier row, while rb starts out allowed with 0.
  EXPECT_EQ(rows, (std::vector<Row>{{"DCE", "SPD", "价差合约", true, 0},
                                    {"CZCE", "SR", "白糖", true, 5},
                                    {"SHFE", "rb", "螺纹钢", false, 0}}));
  EXPECT_EQ(instruments.row(), cursor);
}

TEST_F(InstrumentDataTest, PendingRestrictionEditsArePosted) {
  Dataset& params = dm_->ds("mdParamInstrument");
  params.append();
  params.set_value("InstrumentID", Value("rb"));
  // No post() follows, so the appended row is still being edited when PostPending() is called.
  params.set_value("NotAllowTrade", Value(true));
  terminal::RestrictionsController controller(*dm_);
  EXPECT_TRUE(controller.PostPending());
  EXPECT_EQ(params.state(), Dataset::State::kBrowse);
  EXPECT_EQ(params.record_count(), 1);
  EXPECT_TRUE(controller.PostPending());  // nothing pending
}

TEST_F(InstrumentDataTest, SubscribingAddsToTheBoardAlsoWhenRefused) {
  std::strcpy(dm_->MdLoginReq.UserID, "md01");
  terminal::InstrumentListController controller(*dm_, link_, prompts_);
  struct Case {
    const char* instrument;
    int result;
  };
  // rb2705 comes twice: the request is sent again each time, but the board must list it once. The
  // refused SR705 still joins the board.
  const Case cases[] = {{"rb2705", 0}, {"SR705", -3}, {"rb2705", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instrument);
    // Requests and prompts are cleared for each case so that the counts below belong to this one
    // call.
    link_recorder().requests.clear();
    prompts_.shown.clear();
    link_recorder().request_result = c.result;
    // Subscribe() answers true only for result 0; a refusal also raises one error prompt that
    // carries the instrument and the code.
    EXPECT_EQ(controller.Subscribe(c.instrument), c.result == 0);
    ASSERT_EQ(link_recorder().requests.size(), 1u);
    const st_cpack& sent = link_recorder().requests[0];
    EXPECT_EQ(uint32_t{sent.rt}, TID_SubscribeMarketData);
    EXPECT_STREQ(sent.account, "md01");
    EXPECT_STREQ(sent.body.vsvarstr0, c.instrument);
    EXPECT_EQ(int32_t{sent.body.lserial0}, 1);
    EXPECT_NE(uint32_t{sent.rid}, 0u);
    if (c.result == 0) {
      EXPECT_TRUE(prompts_.shown.empty());
    } else {
      ASSERT_EQ(prompts_.shown.size(), 1u);
      EXPECT_EQ(prompts_.shown[0].kind, "error");
      EXPECT_EQ(prompts_.shown[0].title, QStringLiteral("错误"));
      EXPECT_EQ(prompts_.shown[0].text, QStringLiteral("订阅行情[SR705]失败！ ErrID=-3"));
    }
  }
  EXPECT_EQ(dm_->BoardInstruments, (std::vector<std::string>{"rb2705", "SR705"}));
  // An empty instrument is refused although the link would accept it, since the last case left the
  // result at 0.
  EXPECT_FALSE(controller.Subscribe(""));
}

}  // namespace

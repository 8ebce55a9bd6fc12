// The copy-trading controller over the data module, a recording gateway link and a
// recording engine link: the records of a start byte by byte, the deletion of orphaned
// links, refusals, per-account and per-link starts and stops, and what may be edited and
// pressed in each state. The view's columns, buttons and files follow.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/gbk.h"
#include "common/text_helpers.h"
#include "gateway/type_codes.h"
#include "terminal/copytrading/copy_trading_controller.h"
#include "terminal/copytrading/copy_trading_view.h"
#include "terminal/data/data_module.h"
#include "terminal/data/dataset_table_model.h"
#include "terminal/widgets/banded_header.h"
#include "tests/support/program_folder.h"
#include "tests/terminal/support/recording_link.h"
#include "tests/terminal/support/recording_prompts.h"

namespace {

using corvane::test::ProgramFolder;
using terminal::CopyTradingController;
using terminal::CopyTradingEditing;
using terminal::Dataset;
using terminal::Value;
using terminal_test::link_recorder;

// What the engine was handed, and which call (1-based) it refuses (0: none).
struct EngineRecorder {
  // Copies of the packs in call order; a refused pack is kept too, so a refused step still counts
  // its last record.
  std::vector<st_cpack> records;
  // Compared with the size of records after the new pack is added, so it counts from the last
  // reset. The size is then at least 1, which is why 0 never refuses.
  int refuse_call = 0;
};
// The STGF_Request lambda captures nothing and reaches the recorder through this function. The
// object lives until the process ends, so what one test records would still be there in the next;
// assigning a fresh EngineRecorder clears it.
EngineRecorder& engine() {
  static EngineRecorder* recorder = new EngineRecorder();
  return *recorder;
}

// One row for AddLink: account picks the master row, sample goes into follow_accountid. A link
// with gd false is still sent at a start, but with success 0, and its run state stays 0.
struct LinkRow {
  std::string account;
  std::string sample;
  bool gd = true;
};

// Gives a test its own folder and data module, with gateway and engine calls recorded instead of
// carried out. The helpers work through the datasets' current rows, so the order of Focus,
// AddAccount and AddLink calls decides which row the controller acts on.
class CopyTradingTest : public ::testing::Test {
 protected:
  // Tests that loop over cases also call this by hand to get a new data module. It resets both
  // recorders but not prompts_, which such loops must clear themselves.
  void SetUp() override {
    link_recorder().reset();
    engine() = EngineRecorder();
    link_ = terminal_test::recording_link();
    // The pack is recorded before the answer is chosen: with refuse_call 2, the second call is
    // stored and then answered with -1, and the calls around it get 0.
    link_.STGF_Request = [](st_cpack* pack) {
      engine().records.push_back(*pack);
      return static_cast<int>(engine().records.size()) == engine().refuse_call ? -1 : 0;
    };
    data_ = std::make_unique<TdmData>(folder_.path(), link_, options_);
    // This fund row supplies the F1 that the tests later expect in vsvarstr1 as "F1|1".
    Dataset& funds = data_->ds("mdTradingAccount");
    funds.append();
    funds.set_value("AccountID", Value("F1"));
    funds.post();
  }

  // A failed ASSERT in this and the other helpers leaves only the helper; the test body goes on.
  void AddAccount(const std::string& accno, bool start) {
    Dataset& accounts = data_->ds("mdAccountInfo");
    ASSERT_TRUE(accounts.append());
    accounts.set_value("accno", Value(accno));
    accounts.set_value("start", Value(start));
    ASSERT_TRUE(accounts.post());
  }
  // A link of the account, with the defaults of a new row.
  void AddLink(const LinkRow& row) {
    // The new link gets no accountID here. It takes it from the focused account, because mdGD is
    // the detail table of mdAccountInfo.
    Focus(row.account);
    Dataset& links = data_->ds("mdGD");
    ASSERT_TRUE(links.append());
    links.set_value("follow_accountid", Value(row.sample));
    links.set_value("gd", Value(row.gd));
    ASSERT_TRUE(links.post());
  }
  void Focus(const std::string& account) {
    ASSERT_TRUE(data_->ds("mdAccountInfo").locate("accno", Value(account)));
  }
  // The account must come first: while the master is attached, locate looks among the focused
  // account's links.
  void FocusLink(const std::string& account, const std::string& sample) {
    Focus(account);
    ASSERT_TRUE(data_->ds("mdGD").locate("follow_accountid", Value(sample)));
  }
  // Looks the link up by both keys, whichever account is focused; a test reads A's link while D is
  // current. Gives -1 when there is no such link, otherwise the value of int0.
  int64_t RunState(const std::string& account, const std::string& sample) {
    Dataset& links = data_->ds("mdGD");
    const terminal::Bookmark b =
        links.find("accountID;follow_accountid", {Value(account), Value(sample)});
    if (b == 0) return -1;
    const Value& v = links.record_value(b, links.field_index("int0"));
    // A new row has no run state yet: stopped, as the view shows it.
    if (std::holds_alternative<std::monostate>(v)) return 0;
    // -2 marks a value of another type, which matches none of the states the tests expect.
    return std::holds_alternative<int64_t>(v) ? std::get<int64_t>(v) : -2;
  }
  // The engine's records as "rt sname sname2 success".
  static std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const st_cpack& p : engine().records) {
      // The two names are joined by a hyphen, so account A with sample B and success 1 reads
      // "900200 A-B 1". An empty sname2 leaves the hyphen at the end, as in "900201 A- 1", and two
      // empty names give "900202 - 1".
      out.push_back(std::to_string(p.rt) + " " + gbk_to_utf8(p.body.sname, sizeof p.body.sname) +
                    "-" + gbk_to_utf8(p.body.sname2, sizeof p.body.sname2) + " " +
                    std::to_string(p.success));
    }
    return out;
  }
  std::vector<QString> Messages() const {
    std::vector<QString> out;
    for (const auto& shown : prompts_.shown) out.push_back(shown.text);
    return out;
  }

  ProgramFolder folder_;
  LibraryLink link_;
  TIniOptions options_;
  terminal_test::RecordingPrompts prompts_;
  // Declared last and so destroyed first, while the folder, link and options it was built from
  // still exist.
  std::unique_ptr<TdmData> data_;
};

// A start record as the controller must build it, field by field from a zeroed record.
st_cpack expected_set_param(uint32_t rid, uint8_t success, const char* account, const char* sample,
                            int32_t run_state) {
  st_cpack r;
  // The tests compare whole records with memcmp, so bytes that no line below sets must be zero
  // too, such as lvol5 and the unused ends of the text fields.
  clear_cpack(r);
  r.rt = TID_GDSetParam;
  r.rid = rid;
  // Carries the link's gd flag, while lwithdraw_flag carries the run state. They can differ: a
  // link with gd on under an account that is not started goes out with success 1 and stays at run
  // state 0.
  r.success = success;
  r.more = 1;
  copy_field(r.body.sname, account);
  copy_field(r.body.sname2, sample);
  r.body.lsafe_level = 0;  // direction 正向
  r.body.lwithdraw_flag = run_state;
  r.body.lvol0 = 2;
  r.body.damt0 = 1.5;
  r.body.lvol1 = 1;
  r.body.lvol2 = 2;
  // From here the numbers mirror set_example_parameters. O_canceltime, int1, C_tickoff,
  // C_canceltime, int2, int3 and int4 hold 7, 4, 3, 8, 5, 6 and 9, seven different values, so a
  // swap between any two of these columns fails the comparison.
  r.body.lvol3 = 7;
  r.body.lvol4 = 4;
  r.body.lvol6 = 0;
  r.body.lvol7 = 3;
  r.body.lvol8 = 8;
  r.body.lvol9 = 5;
  r.body.lvol10 = 1;  // 市价
  r.body.lvol11 = 6;
  r.body.lvol12 = 9;
  r.body.lbank_acc_type = 1;
  r.body.lbank_acc_type2 = 2;  // 只跟空
  r.body.lsafe_level2 = 1;     // CHECKPOS
  copy_field(r.body.vsvarstr1, "F1|1");
  put_gbk(r.body.vsvarstr2, "rb,m");
  put_gbk(r.body.vsvarstr3, "ag");
  return r;
}

// Writes the same parameters into the links the dataset currently shows; with the master attached
// that would be one account's links. It leaves gd and int0 alone, so the links still differ in
// whether they run.
void set_example_parameters(Dataset& links) {
  for (links.first(); !links.eof() && !links.is_empty(); links.next()) {
    links.edit();
    links.set_value("direction", Value(int64_t{0}));
    links.set_value("vol", Value(int64_t{2}));
    links.set_value("volrate", Value(1.5));
    links.set_value("O_gdtype", Value(int64_t{1}));
    links.set_value("O_tickoff", Value(int64_t{2}));
    links.set_value("O_canceltime", Value(int64_t{7}));
    links.set_value("int1", Value(int64_t{4}));
    links.set_value("C_gdtype", Value(int64_t{0}));
    links.set_value("C_tickoff", Value(int64_t{3}));
    links.set_value("C_canceltime", Value(int64_t{8}));
    links.set_value("int2", Value(int64_t{5}));
    // The two text choices reach the engine as numbers: this one as lvol10 = 1, and str0 below as
    // lbank_acc_type2 = 2.
    links.set_value("str1", Value("市价"));
    links.set_value("int3", Value(int64_t{6}));
    links.set_value("int4", Value(int64_t{9}));
    links.set_value("str0", Value("只跟空"));
    links.set_value("instrument", Value("rb,m"));
    links.set_value("str4", Value("ag"));
    ASSERT_TRUE(links.post());
  }
}

// Two started accounts with three links, one of them switched off, give five records: three
// parameter records, then two starts. The parameters of both accounts go out before the first
// account is started.
TEST_F(CopyTradingTest, StartSendsEveryLinkThenStartsEachStartedAccount) {
  AddAccount("A", true);
  AddAccount("D", true);
  AddLink({"A", "B", true});
  AddLink({"A", "C", false});
  AddLink({"D", "E", true});
  Dataset& links = data_->ds("mdGD");
  // Detaching shows the links of A and D together, so one pass fills all three. The master is
  // attached again before FocusLink, which relies on the links following the account.
  links.detach_master();
  set_example_parameters(links);
  links.attach_master();
  CopyTradingController controller(*data_, link_, prompts_, true);
  // The start visits the links of both accounts and goes on to D. Focusing A's second link shows
  // whether it puts both cursors back afterwards.
  FocusLink("A", "C");

  ASSERT_TRUE(controller.StartFollowing());
  // The focused account and link stay focused.
  EXPECT_EQ(data_->ds("mdAccountInfo").as_string("accno"), "A");
  EXPECT_EQ(data_->ds("mdGD").as_string("follow_accountid"), "C");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"900200 A-B 1", "900200 A-C 0", "900200 D-E 1",
                                              "900201 A- 1", "900201 D- 1"}));
  // An ASSERT, because the loops below index five records.
  ASSERT_EQ(engine().records.size(), 5u);
  // Request ids come from the gateway, one per record, in order.
  const st_cpack expected[] = {expected_set_param(1001, 1, "A", "B", 1),
                               expected_set_param(1002, 0, "A", "C", 0),
                               expected_set_param(1003, 1, "D", "E", 1)};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(std::memcmp(&engine().records[i], &expected[i], sizeof(st_cpack)), 0)
        << "900200 #" << i;
  }
  // Indexes 3 and 4 are the starts of A and D, with request ids 1004 and 1005. Apart from the
  // fields set here the record is zero: no sample account, no fund text, and more is 0.
  for (size_t i = 3; i < 5; ++i) {
    st_cpack start;
    clear_cpack(start);
    start.rt = TID_GDStart;
    start.rid = static_cast<uint32_t>(1001 + i);
    start.success = 1;
    copy_field(start.body.sname, i == 3 ? "A" : "D");
    start.body.lsafe_level2 = 1;
    EXPECT_EQ(std::memcmp(&engine().records[i], &start, sizeof(st_cpack)), 0) << "900201 #" << i;
  }
  EXPECT_EQ(RunState("A", "B"), 1);
  // A is started, but the link's own gd is off, so it does not run.
  EXPECT_EQ(RunState("A", "C"), 0);
  EXPECT_EQ(RunState("D", "E"), 1);
  EXPECT_TRUE(controller.following());
  EXPECT_FALSE(controller.editing().start_button_enabled);
  EXPECT_TRUE(controller.editing().stop_button_enabled);
  EXPECT_TRUE(prompts_.shown.empty());
}

// Removing Z leaves its link without an account, and the start must drop that link instead of
// sending it. The second half removes the last link as well, so the start has nothing to send and
// must fail without any engine call.
TEST_F(CopyTradingTest, LinksOfRemovedAccountsAreDeletedAndNothingToSendIsAFailure) {
  AddAccount("A", true);
  AddAccount("Z", true);
  AddLink({"Z", "B", true});
  AddLink({"A", "C", true});
  Focus("Z");
  ASSERT_TRUE(data_->ds("mdAccountInfo").remove());
  CopyTradingController controller(*data_, link_, prompts_, false);

  ASSERT_TRUE(controller.StartFollowing());
  EXPECT_EQ(RunState("Z", "B"), -1);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"900200 A-C 1", "900201 A- 1"}));
  // The controller was created with false for the position check; the test above passes true and
  // expects 1 in this field.
  EXPECT_EQ(int32_t{engine().records[0].body.lsafe_level2}, 0);
  ASSERT_TRUE(controller.StopFollowing());

  // Without a link nothing is sent and following stays off.
  Focus("A");
  // Focusing A leaves its single link as the current row, which is the one removed.
  ASSERT_TRUE(data_->ds("mdGD").remove());
  engine() = EngineRecorder();
  EXPECT_FALSE(controller.StartFollowing());
  EXPECT_TRUE(engine().records.empty());
  EXPECT_EQ(Messages().back(), QStringLiteral("启动失败，请检查参数设置！"));
  EXPECT_FALSE(controller.following());
  EXPECT_TRUE(controller.editing().start_button_enabled);
}

// Each refused record shows its message and ends the step there.
TEST_F(CopyTradingTest, ARefusalStopsTheSequenceWithItsMessage) {
  struct Case {
    const char* step;
    int refuse_call;  // counted from the step's first record
    const char* message;
    // The account has two links, so a start sends records 1 and 2 as parameters and record 3 as
    // the account's start. That is why refusing the third gives another message than refusing the
    // first or second.
    size_t records;  // the step's records, the refused one included
  };
  const Case cases[] = {
      {"start", 1, "设置策略参数失败！", 1},  {"start", 2, "设置策略参数失败！", 2},
      {"start", 3, "启动策略失败！", 3},      {"stop", 1, "停止策略失败！", 1},
      {"link start", 1, "开始策略失败！", 1}, {"link stop", 1, "停止策略失败！", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + " refused at " + std::to_string(c.refuse_call));
    // Each case needs an empty recorder and a new data module; the framework runs SetUp only once,
    // before the test body.
    SetUp();
    prompts_.shown.clear();
    AddAccount("A", true);
    AddLink({"A", "B", true});
    AddLink({"A", "C", false});
    CopyTradingController controller(*data_, link_, prompts_, false);
    const std::string step = c.step;
    if (step != "start") {
      ASSERT_TRUE(controller.StartFollowing());
    }
    const size_t before = engine().records.size();
    // Turns the step's own count into the recorder's count. The start before a stop or link step
    // has already sent 3 records, so refusing the step's first record means call 4; for the start
    // step itself, before is 0.
    engine().refuse_call = static_cast<int>(before) + c.refuse_call;
    if (step == "start") {
      EXPECT_FALSE(controller.StartFollowing());
      EXPECT_FALSE(controller.following());
    } else if (step == "stop") {
      EXPECT_FALSE(controller.StopFollowing());
      // A refused stop changes nothing: following stays on and the link keeps its run state, so
      // the stop can be tried again.
      EXPECT_TRUE(controller.following());
      EXPECT_EQ(RunState("A", "B"), 1);
    } else if (step == "link start") {
      // C has gd off and is therefore still stopped after the start, so there is something to
      // start. The stop case below uses B, which is running.
      FocusLink("A", "C");
      controller.StartFocusedLink();
      EXPECT_EQ(RunState("A", "C"), 0);
    } else {
      FocusLink("A", "B");
      controller.StopFocusedLink();
      EXPECT_EQ(RunState("A", "B"), 1);
    }
    EXPECT_EQ(engine().records.size() - before, c.records);
    ASSERT_EQ(prompts_.shown.size(), 1u);
    EXPECT_EQ(prompts_.shown[0].text, QString::fromUtf8(c.message));
    data_->EmptyAccountsForRun();  // the next case starts from no files
    // The next SetUp constructs its module before the assignment would free this one. Releasing it
    // here keeps two modules from sharing the folder.
    data_.reset();
  }
}

// Walks one controller through single starts and stops, each part building on the state the part
// before left behind. Clearing the recorder between parts lets Sent() show just the records of the
// current one.
TEST_F(CopyTradingTest, AccountsAndLinksStartAndStopOneByOne) {
  AddAccount("A", true);
  AddAccount("D", false);
  AddLink({"A", "B", true});
  AddLink({"D", "E", true});
  CopyTradingController controller(*data_, link_, prompts_, false);

  // While off, the buttons do nothing.
  FocusLink("A", "B");
  controller.StartFocusedLink();
  controller.StartFocusedAccount();
  EXPECT_TRUE(engine().records.empty());

  ASSERT_TRUE(controller.StartFollowing());
  // D is not started, yet its link's parameters go out with the rest; only the start record for D
  // is missing.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"900200 A-B 1", "900200 D-E 1", "900201 A- 1"}));
  EXPECT_EQ(RunState("D", "E"), 0);

  // D's button starts D alone.
  engine() = EngineRecorder();
  Focus("D");
  controller.StartFocusedAccount();
  // Starting one account sends its links' parameters again before the start record, in the same
  // order as a full start.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"900200 D-E 1", "900201 D- 1"}));
  EXPECT_EQ(RunState("D", "E"), 1);
  EXPECT_TRUE(data_->ds("mdAccountInfo").as_bool("start"));
  EXPECT_TRUE(controller.editing().account_button_stops);
  controller.StartFocusedAccount();  // already started: nothing
  EXPECT_EQ(engine().records.size(), 2u);

  // And stops it; A keeps running.
  engine() = EngineRecorder();
  controller.StopFocusedAccount();
  // One stop record without a sample account covers the account's links. No parameters are sent
  // with a stop.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"900202 D- 1"}));
  EXPECT_EQ(gbk_to_utf8(engine().records[0].body.vsvarstr1, 256), "F1|1");
  EXPECT_FALSE(data_->ds("mdAccountInfo").as_bool("start"));
  EXPECT_EQ(RunState("D", "E"), 0);
  EXPECT_EQ(RunState("A", "B"), 1);
  controller.StopFocusedAccount();  // not started: nothing
  EXPECT_EQ(engine().records.size(), 1u);

  // One link: "启动" on a running link and "停止" on a stopped one do nothing.
  engine() = EngineRecorder();
  FocusLink("A", "B");
  controller.StartFocusedLink();
  EXPECT_TRUE(engine().records.empty());
  controller.StopFocusedLink();
  // Here both names are filled, which limits the stop to this link.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"900202 A-B 1"}));
  EXPECT_EQ(RunState("A", "B"), 0);
  controller.StopFocusedLink();
  EXPECT_EQ(engine().records.size(), 1u);
  // The sample account goes with a link's start only after the service login.
  controller.StartFocusedLink();
  EXPECT_EQ(Sent().back(), "900201 A- 1");
  EXPECT_EQ(RunState("A", "B"), 1);
  // The start of a running link does nothing, so the link is stopped before the start is tried
  // again with the service logged in.
  controller.StopFocusedLink();
  data_->ServiceLoggedIn = true;
  controller.StartFocusedLink();
  EXPECT_EQ(Sent().back(), "900201 A-B 1");
  EXPECT_EQ(gbk_to_utf8(engine().records.back().body.vsvarstr1, 256), "F1|1");

  // "停止跟单" stops every instance: an empty account.
  engine() = EngineRecorder();
  ASSERT_TRUE(controller.StopFollowing());
  // The names set the reach of a stop: account and sample for one link, the account alone for its
  // links, and neither for everything that runs. So one record is enough here.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"900202 - 1"}));
  EXPECT_EQ(engine().records[0].more, 0);
  EXPECT_EQ(RunState("A", "B"), 0);
  EXPECT_FALSE(controller.following());
  EXPECT_TRUE(prompts_.shown.empty());
}

TEST_F(CopyTradingTest, EditingFollowsTheStateOfFollowingTheAccountAndTheLink) {
  struct Case {
    bool following;
    bool start;
    // Written straight into int0 after the start, which makes pairs that the start itself would
    // not leave, such as a started account with a stopped link.
    int64_t run_state;
    // Over the six cases the start column is free while following is off, and the account button
    // shows while it is on. That button's stop side and "操作" go with the account's start flag. The
    // detail is locked when following is on and the account started. "启动" needs following and run
    // state 0, "停止" following and run state 1.
    CopyTradingEditing expected;
  };
  // start button, stop button, start column, account button shown, it stops, detail
  // editable, "操作" usable, "启动", "停止".
  const Case cases[] = {
      {false, true, 0, {true, false, true, false, true, true, true, false, false}},
      {false, false, 1, {true, false, true, false, false, true, false, false, false}},
      {true, true, 1, {false, true, false, true, true, false, true, false, true}},
      {true, true, 0, {false, true, false, true, true, false, true, true, false}},
      {true, false, 0, {false, true, false, true, false, true, false, true, false}},
      {true, false, 1, {false, true, false, true, false, true, false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "following " << c.following << " start " << c.start << " int0 " << c.run_state);
    SetUp();
    AddAccount("A", c.start);
    AddLink({"A", "B", true});
    CopyTradingController controller(*data_, link_, prompts_, false);
    if (c.following) {
      // Succeeds for an account that is not started too: sending the link's parameters is enough
      // to turn following on.
      ASSERT_TRUE(controller.StartFollowing());
    }
    FocusLink("A", "B");
    Dataset& links = data_->ds("mdGD");
    links.edit();
    links.set_value("int0", Value(c.run_state));
    ASSERT_TRUE(links.post());
    // The row was changed through the dataset and not by the controller, so the states are worked
    // out again before they are compared.
    controller.UpdateEditing();
    EXPECT_EQ(controller.editing(), c.expected);
    data_->EmptyAccountsForRun();  // the next case starts from no files
    data_.reset();
  }
}

TEST_F(CopyTradingTest, ViewShowsBandsButtonsAndWritesItsFiles) {
  AddAccount("A", true);
  AddLink({"A", "B", true});
  Dataset& log = data_->ds("mdGDLog");
  for (const char* text : {"first", "second"}) {
    log.append();
    log.set_value("time", Value("09:00:00"));
    log.set_value("logstr", Value(text));
    log.post();
  }
  {
    // The view lives in a block of its own, because some files are written when it closes and are
    // checked after the block.
    terminal::CopyTradingView view(*data_, link_, prompts_, false);
    EXPECT_TRUE(view.sample_pick_list());
    std::vector<QString> bands;
    for (const auto& band : view.bands()->bands()) bands.push_back(band.caption);
    EXPECT_EQ(bands, (std::vector<QString>{"状态", "基本参数", "开仓", "平仓",
                                           "品种(不包括日期，注意大小写)"}));
    auto caption = [&](int column) {
      return view.links_model().headerData(column, Qt::Horizontal).toString();
    };
    EXPECT_EQ(caption(2), QStringLiteral("样本账号"));
    EXPECT_EQ(caption(3), QStringLiteral("客户名称"));
    for (const char* hidden : {"accountID", "str2", "dbl5"})
      EXPECT_TRUE(view.links_grid()->isColumnHidden(view.links_model().column_of(hidden)));
    // The newest log line first.
    EXPECT_EQ(view.log_model().index(0, 1).data().toString(), QStringLiteral("second"));

    // The drop-downs write keys: a lookup's name, a sample account's number.
    Dataset& samples = data_->ds("mdAccountInfo2");
    // One sample with a name and one without: the drop-down shows the first as number, two spaces
    // and name, and the second as its number alone.
    for (const auto& [accno, name] : {std::pair{"S9", "样本九"}, std::pair{"B", ""}}) {
      samples.append();
      samples.set_value("accno", Value(accno));
      samples.set_value("str2", Value(name));
      ASSERT_TRUE(samples.post());
    }
    QAbstractItemDelegate* delegate = view.links_grid()->itemDelegate();
    // Drives the grid's delegate through the steps of an edit by hand: create the editor, load it,
    // pick the item with the shown text, write it back. The column is passed because the sample's
    // pick list is reached by position. A failed ASSERT leaves only the lambda.
    auto choose = [&](const char* field, int column, const QString& shown) {
      const QModelIndex index = view.links_model().index(0, column);
      // The editor also has the viewport as its parent. Deleting it here takes it out of the
      // parent's children, so it is not deleted twice.
      std::unique_ptr<QWidget> editor(
          delegate->createEditor(view.links_grid()->viewport(), QStyleOptionViewItem(), index));
      auto* box = qobject_cast<QComboBox*>(editor.get());
      ASSERT_NE(box, nullptr) << field;
      delegate->setEditorData(box, index);
      const int item = box->findText(shown);
      ASSERT_GE(item, 0) << field << ": " << shown.toStdString();
      box->setCurrentIndex(item);
      delegate->setModelData(box, &view.links_model(), index);
    };
    choose("direction", view.links_model().column_of("direction"), QStringLiteral("反向"));
    choose("O_gdtype", view.links_model().column_of("O_gdtype"), QStringLiteral("委托"));
    choose("str0", view.links_model().column_of("str0"), QStringLiteral("只跟多"));
    choose("follow_accountid", 2, QStringLiteral("S9  样本九"));
    Dataset& links = data_->ds("mdGD");
    // Lookup columns store the key behind the text, here 1 for "反向" and 0 for "委托", while str0
    // keeps the chosen text itself.
    EXPECT_EQ(links.as_int("direction"), 1);
    EXPECT_EQ(links.as_int("O_gdtype"), 0);
    EXPECT_EQ(links.as_string("str0"), "只跟多");
    EXPECT_EQ(links.as_string("follow_accountid"), "S9");
    // The client name follows the chosen sample: it is the str2 of S9 in mdAccountInfo2.
    EXPECT_EQ(view.links_model().index(0, 3).data().toString(), QStringLiteral("样本九"));
    // Back to B, since RunState below looks the link up by that sample.
    choose("follow_accountid", 2, QStringLiteral("B"));

    // Off: start enabled, stop not, link buttons disabled, the account button hidden.
    EXPECT_TRUE(view.start_action()->isEnabled());
    EXPECT_FALSE(view.stop_action()->isEnabled());
    EXPECT_FALSE(view.check_position_box()->isVisible());
    EXPECT_TRUE(view.account_buttons(0).empty());
    for (const auto& b : view.link_buttons(0)) EXPECT_FALSE(b.enabled);

    view.start_action()->trigger();
    // A started account's links take no edits while following is on.
    EXPECT_EQ(delegate->createEditor(
                  view.links_grid()->viewport(), QStyleOptionViewItem(),
                  view.links_model().index(0, view.links_model().column_of("direction"))),
              nullptr);
    EXPECT_FALSE(view.start_action()->isEnabled());
    EXPECT_TRUE(view.stop_action()->isEnabled());
    ASSERT_EQ(view.account_buttons(0).size(), 1u);
    EXPECT_EQ(view.account_buttons(0)[0].caption, QStringLiteral("停止"));
    // Index 0 is "启动" and index 1 "停止". The link is running, so just the second can be pressed.
    const auto buttons = view.link_buttons(0);
    EXPECT_FALSE(buttons[0].enabled);
    EXPECT_TRUE(buttons[1].enabled);
    view.PressLinkButton(0, 0);  // disabled: nothing
    EXPECT_EQ(RunState("A", "B"), 1);
    view.PressLinkButton(0, 1);
    EXPECT_EQ(RunState("A", "B"), 0);

    // "保存(&S)" writes the links.
    view.export_action()->trigger();
    EXPECT_TRUE(folder_.exists("dat/mdgd.dat"));
    // Saving writes the links file alone; this one must not appear until the view closes.
    EXPECT_FALSE(folder_.exists("dat/stgfutpara.dat"));
  }
  // Closing writes the engine's tables.
  EXPECT_TRUE(folder_.exists("dat/stgfutpara.dat"));
  EXPECT_TRUE(folder_.exists("dat/stgfutdetail.dat"));
  EXPECT_TRUE(prompts_.shown.empty());
}

// A row named PBRISK among the interface types is enough to switch the pick list off. The test
// above adds no such row and gets the list.
TEST_F(CopyTradingTest, ARiskAdapterTurnsTheSamplePickListIntoText) {
  Dataset& types = data_->ds("mdInterfaceType");
  types.append();
  types.set_value("name", Value("PBRISK"));
  types.set_value("value", Value("澎博"));
  types.post();
  terminal::CopyTradingView view(*data_, link_, prompts_, false);
  EXPECT_FALSE(view.sample_pick_list());
}

}  // namespace

namespace {

TEST_F(CopyTradingTest, ALinkThatWouldHedgeNothingIsNotStarted) {
  struct Case {
    int64_t fixed_lots;
    double ratio;
    bool starts;
  };
  const Case cases[] = {
      {0, 0.0, false}, {0, 0.00005, false}, {1, 0.0, true}, {0, 0.5, true}, {2, 1.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fixed_lots) + " lots, ratio " + std::to_string(c.ratio));
    // This loop keeps one data module for its five cases, so it empties the tables, the recorder
    // and the prompts itself instead of calling SetUp.
    data_->ds("mdGD").empty();
    data_->ds("mdAccountInfo").empty();
    engine() = EngineRecorder();
    prompts_.shown.clear();
    AddAccount("A", true);
    // B keeps the defaults of a new row, which are enough to start it; C is the link given the
    // case's values.
    AddLink({"A", "B", true});
    AddLink({"A", "C", true});
    FocusLink("A", "C");
    Dataset& links = data_->ds("mdGD");
    links.edit();
    links.set_value("vol", Value(c.fixed_lots));
    links.set_value("volrate", Value(c.ratio));
    ASSERT_TRUE(links.post());
    CopyTradingController controller(*data_, link_, prompts_, false);

    EXPECT_EQ(controller.StartFollowing(), c.starts);
    EXPECT_EQ(controller.following(), c.starts);
    if (c.starts) {
      EXPECT_TRUE(prompts_.shown.empty());
      continue;
    }
    EXPECT_TRUE(engine().records.empty());  // not even the good link went out
    EXPECT_EQ(RunState("A", "C"), 0);
    ASSERT_EQ(prompts_.shown.size(), 1u);
    // The multiple follows this text, so the comparison stops before it.
    EXPECT_TRUE(prompts_.shown[0].text.startsWith(QStringLiteral("跟单账号A跟踪样本账号C的倍数为")))
        << prompts_.shown[0].text.toStdString();

    // The link alone, once following runs without it: refused too.
    links.edit();
    // Relies on the refused start having left A-C as the current link. With gd off, its zero
    // multiple no longer holds back the start, and following begins with B.
    links.set_value("gd", Value(false));
    ASSERT_TRUE(links.post());
    ASSERT_TRUE(controller.StartFollowing());
    engine() = EngineRecorder();
    prompts_.shown.clear();
    FocusLink("A", "C");
    // Starting a single link makes the same check again, so a link left out of the full start
    // cannot slip in this way.
    controller.StartFocusedLink();
    EXPECT_TRUE(engine().records.empty());
    EXPECT_EQ(RunState("A", "C"), 0);
    EXPECT_EQ(prompts_.shown.size(), 1u);
  }
}

TEST_F(CopyTradingTest, TypedParametersTakeOnlyWhatTheirTypeAllows) {
  AddAccount("A", true);
  AddLink({"A", "B", true});
  Dataset& links = data_->ds("mdGD");
  struct Case {
    const char* field;
    const char* typed;
    bool taken;
  };
  // The lot count takes a whole number that is not negative, so "2.5" is refused and "3" taken.
  // The ratio takes a fraction such as "0.5" but not "-1". Text that is no number is refused for
  // both.
  const Case cases[] = {
      {"vol", "-2.5", false},  {"vol", "2.5", false},    {"vol", "-2", false},
      {"vol", "abc", false},   {"vol", "3", true},       {"volrate", "-1", false},
      {"volrate", "x", false}, {"volrate", "0.5", true}, {"int3", "-1", false},
      {"int4", "2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " \"" + c.typed + "\"");
    // Read anew for each case, because a value taken earlier stays in the row: after "3" is
    // accepted, vol keeps it.
    const std::string before = links.as_string(c.field);
    ASSERT_TRUE(links.edit());
    std::string error;
    EXPECT_EQ(links.set_text(links.field_index(c.field), c.typed, &error), c.taken);
    EXPECT_EQ(error.empty(), c.taken) << error;
    // Posting must work after a refused text as well; the row then still holds its earlier value.
    ASSERT_TRUE(links.post());
    EXPECT_EQ(links.as_string(c.field), c.taken ? std::string(c.typed) : before);
  }
}

}  // namespace

// The strategy host's parts without its library: tick classes, the checks of plug-in
// descriptions, and the host's control records and queues on the fake gateway.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/gbk.h"
#include "common/text_helpers.h"
#include "gateway/type_codes.h"
#include "strategy/expert_names.h"
#include "strategy/strategy_host.h"
#include "strategy/strategy_sdk.h"
#include "strategy/tick_classifier.h"
#include "tests/copytrade/fake_gateway.h"
#include "tests/copytrade/wait_until.h"
#include "tests/strategy/strategy_fixture.h"
#include "tests/support/program_folder.h"

namespace {

using copytrade_test::FakeGateway;

// Checks how quotes are classified as ticks, which names, lists and texts of plug-in descriptions
// are accepted, and how the strategy host answers control records, limits its queue and purges old
// files. The first two groups are tables run through plain functions or a single classifier. The
// host tests build a StrategyHost on the fake gateway, with built-in strategies that react to the
// name "known". Answers come back through Collect into a list guarded by a mutex, and the hold_
// flag lets a test stall the host's thread.
CThostFtdcDepthMarketDataField Tick(const char* id, int volume, double oi, double last,
                                    double bid = 99, double ask = 101) {
  CThostFtdcDepthMarketDataField q{};
  copy_field(q.InstrumentID, id);
  q.Volume = volume;
  q.OpenInterest = oi;
  q.LastPrice = last;
  q.BidPrice1 = bid;
  q.AskPrice1 = ask;
  return q;
}

// The volume change says whether anything traded, and the open interest change says what kind of
// trade it was. Equal changes are a double open, opposite ones a double close; otherwise rising,
// unchanged or falling interest means open, turnover or close. A last price at the ask makes it a
// buy, at the bid a sell, with a small tolerance: 101.0000005 still counts as 101.
TEST(TickClassifier, ClassifiesAgainstThePreviousQuoteOfTheSameInstrument) {
  struct Case {
    const char* what;
    CThostFtdcDepthMarketDataField quote;
    int tick;
    double volume_change;
    double oi_change;
  };
  // Each row follows the previous rows of its instrument; prices 99 bid / 101 ask.
  const Case cases[] = {
      {"first quote", Tick("a", 10, 100, 100), TICK_NONE, 0, 0},
      {"no volume traded", Tick("a", 10, 101, 100), TICK_NONE, 0, 1},
      {"first quote of another instrument", Tick("b", 500, 900, 100), TICK_NONE, 0, 0},
      {"double open", Tick("a", 14, 105, 100), TICK_DOUBLE_OPEN, 4, 4},
      {"double close", Tick("a", 18, 101, 100), TICK_DOUBLE_CLOSE, 4, -4},
      {"buy open at the ask", Tick("a", 20, 102, 101), TICK_BUY_OPEN, 2, 1},
      {"buy turnover", Tick("a", 23, 102, 101), TICK_BUY_TURNOVER, 3, 0},
      {"buy close", Tick("a", 26, 101, 101.0000005), TICK_BUY_CLOSE, 3, -1},
      {"sell open at the bid", Tick("a", 29, 102, 99), TICK_SELL_OPEN, 3, 1},
      {"sell turnover", Tick("a", 32, 102, 99), TICK_SELL_TURNOVER, 3, 0},
      {"sell close", Tick("a", 35, 101, 99), TICK_SELL_CLOSE, 3, -1},
      {"open between", Tick("a", 38, 102, 100), TICK_OPEN, 3, 1},
      {"turnover between", Tick("a", 41, 102, 100), TICK_TURNOVER, 3, 0},
      {"close between", Tick("a", 44, 101, 100), TICK_CLOSE, 3, -1},
      {"the other instrument's own previous", Tick("b", 503, 903, 100), TICK_DOUBLE_OPEN, 3, 3},
      {"open interest change truncated", Tick("b", 506, 904.9, 100), TICK_OPEN, 3, 1},
      {"volume fell: a new day's first tick", Tick("a", 5, 90, 100), TICK_NONE, 0, 0},
      {"after the fall", Tick("a", 7, 92, 100), TICK_DOUBLE_OPEN, 2, 2},
  };
  // One classifier serves all rows, so their order is part of the test. The second row leaves "a"
  // at volume 10 and interest 101, which is why 14 and 105 give changes of 4 and 4. For "b", 904.9
  // - 903 = 1.9 is truncated to 1. Moving or inserting a row changes the expected values of the
  // rows after it.
  TickClassifier classifier;
  for (const Case& c : cases) {
    CThostFtdcDepthMarketDataField q = c.quote;
    // These leftovers differ from every expected result, so a row expecting 0 fails if Classify
    // leaves a field unwritten.
    q.UpdateMillisec = 500;
    q.PreDelta = q.CurrDelta = 77;
    classifier.Classify(&q);
    // The results are returned inside the quote itself: the tick class replaces the milliseconds,
    // CurrDelta holds the volume change and PreDelta the open interest change.
    EXPECT_EQ(q.UpdateMillisec, c.tick) << c.what;
    EXPECT_EQ(q.CurrDelta, c.volume_change) << c.what;
    EXPECT_EQ(q.PreDelta, c.oi_change) << c.what;
  }
}

TEST(ExpertNames, LibraryNamesMustBeBare) {
  struct Case {
    std::string name;
    bool ok;
  };
  // A name may have up to 50 characters and must not be able to leave its folder, so separators, a
  // leading dot and ".." are refused. The control character case is written as two literals
  // because "\x01b" would be read as a single, longer hex escape.
  const Case cases[] = {
      {"probe", true},
      {"my_strategy-2.1", true},
      {std::string(50, 'x'), true},
      {std::string(51, 'x'), false},
      {"", false},
      {"../x", false},
      {"/x", false},
      {".x", false},
      {"a..b", false},
      {"a/b", false},
      {"a\\b", false},
      {"a\x01"
       "b",
       false},
      {"a b", false},
      {"策略", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_bare_library_name(c.name), c.ok) << c.name;
}

TEST(ExpertNames, InstanceNamesListItemsAndDescriptionTexts) {
  // The name ends at the first dot, not at the extension, and is limited to 50 bytes.
  EXPECT_EQ(instance_name_of("abc.x.ini"), "abc");
  EXPECT_EQ(instance_name_of("abc.ini"), "abc");
  EXPECT_EQ(instance_name_of(std::string(60, 'n').append(".ini")), std::string(50, 'n'));
  // 17 three-byte characters: cut after 16 (48 bytes), never inside one.
  std::string wide;
  for (int i = 0; i < 17; ++i) wide += "策";
  EXPECT_EQ(instance_name_of(wide + ".ini").size(), 48u);

  struct Item {
    const char* list;
    const char* id;
    bool found;
  };
  // Items must match as a whole: "rb150" is only the start of rb1505, and "i2501" only the end of
  // si2501. Blanks around items are ignored, and an empty id is not found even in a list with
  // empty items.
  const Item items[] = {
      {"rb1505,ag1506", "rb1505", true},
      {"rb1505,ag1506", "ag1506", true},
      {"rb1505,ag1506", "rb150", false},
      {"si2501", "i2501", false},
      {" rb1505 , ag1506 ", "ag1506", true},
      {"rb1505,,", "", false},
      {"", "rb1505", false},
  };
  for (const Item& i : items)
    EXPECT_EQ(list_has_item(i.list, i.id), i.found) << i.list << "|" << i.id;

  // GBK is tried only for text that is not valid UTF-8, which is why the strictness of the check
  // below matters: a byte string wrongly taken for UTF-8 would stay undecoded.
  EXPECT_EQ(description_text("螺纹钢"), "螺纹钢");               // UTF-8 kept
  EXPECT_EQ(description_text(utf8_to_gbk("螺纹钢")), "螺纹钢");  // GBK decoded
  // The first pair would encode '/' in two bytes where one is enough. In the second, 0xE8
  // announces three bytes but only two follow the quote.
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));                       // overlong
  EXPECT_FALSE(is_valid_utf8("\xE8\x9E"));                       // cut
  EXPECT_TRUE(is_valid_utf8("plain"));
}

TEST(ExpertNames, LongInstrumentListsKeepWholeIdsOnly) {
  struct Case {
    const char* what;
    std::string list;
    size_t max;
    std::string kept;
    std::string left_out;
  };
  // With 94 characters, a comma and six more the text reaches 101, so the limit of 99 falls inside
  // rb2515. That id moves to the left-out part as a whole, because a shortened id could name
  // another instrument.
  const std::string x94(94, 'x');
  const Case cases[] = {
      {"fits", "rb2505,ag2506", 13, "rb2505,ag2506", ""},
      {"cut inside the second id", "rb2505,ag2506", 8, "rb2505", "ag2506"},
      {"cut right after a whole id", "rb2505,ag2506", 6, "rb2505", "ag2506"},
      {"cut at the comma", "rb2505,ag2506", 7, "rb2505", "ag2506"},
      {"blanks around the items", "rb2505 , ag2506 ,  cu2507", 16, "rb2505 , ag2506", "cu2507"},
      {"the first id too long", "rb2505,ag2506", 4, "", "rb2505,ag2506"},
      {"the host's 99 bytes", x94 + ",rb2515,ag2506", 99, x94, "rb2515,ag2506"},
  };
  for (const Case& c : cases) {
    // The preset text shows that the output is cleared when the whole list fits.
    std::string left_out = "old";
    const std::string kept = whole_items_prefix(c.list, c.max, &left_out);
    EXPECT_EQ(kept, c.kept) << c.what;
    EXPECT_EQ(left_out, c.left_out) << c.what;
    EXPECT_LE(kept.size(), c.max) << c.what;
  }
}

// ---------------------------------------------------------------------------------------
// The host on the fake gateway, with built-in strategies that answer by name.

std::mutex g_answers_lock;
// Read and written only under g_answers_lock, since the host may call Collect from a thread other
// than the test's.
std::vector<st_cpack> g_answers;

void CV_STDCALL Collect(st_cpack* record) {
  std::lock_guard<std::mutex> lock(g_answers_lock);
  // A copy is stored, so the test does not depend on how long the host keeps the record alive.
  g_answers.push_back(*record);
}

std::vector<st_cpack> Answers() {
  std::lock_guard<std::mutex> lock(g_answers_lock);
  return g_answers;
}

class NamedBuiltins : public BuiltinStrategies {
 public:
  // The flag belongs to the fixture and is only borrowed, so it has to outlive this object.
  explicit NamedBuiltins(std::atomic<bool>* hold) : hold_(hold) {}
  bool Start(const st_cpack& r) override { return Known(r); }
  bool Stop(const st_cpack& r) override { return Known(r); }
  bool Trigger(const st_cpack& r) override { return Known(r); }
  void OnRecord(const st_cpack&) override {
    // Counted before the wait, so a test can see that the record has left the queue while the
    // thread is still held here.
    ++records;
    while (hold_->load()) ThreadBase::Sleep(1);  // keeps ArbThread busy with one record
  }
  std::atomic<int> records{0};

 private:
  static bool Known(const st_cpack& r) { return std::strcmp(r.body.sall_name, "known") == 0; }
  std::atomic<bool>* hold_;
};

// The host's callbacks are plain functions without a context argument, so they reach the current
// test's host through this pointer.
StrategyHost* g_host = nullptr;
void CV_STDCALL HostResponse(st_cpack* r) { g_host->OnResponse(r); }
void CV_STDCALL HostMarketData(st_cpack* r) { g_host->OnMarketData(r); }

class HostTest : public strategy_test::StrategyFolderTest {
 protected:
  void SetUp() override {
    StrategyFolderTest::SetUp();
    FakeGateway::Reset();
    HostLink link;
    link.gateway = FakeGateway::Link();
    host_ = std::make_unique<StrategyHost>(link, &HostResponse, &HostMarketData);
    g_host = host_.get();
    auto builtins = std::make_unique<NamedBuiltins>(&hold_);
    // The raw pointer is taken before ownership moves to the host and stays usable only while the
    // host keeps the object.
    builtins_ = builtins.get();
    host_->SetBuiltins(std::move(builtins));
    host_->RegisterController(&Collect);
    // If the second registration counted, each answer would be collected twice and the checks for
    // exactly one answer would fail.
    host_->RegisterController(&Collect);  // once only
  }
  void TearDown() override {
    // Released before Stop, because a test that ended early may have left the host's thread
    // looping in OnRecord, and stopping could then wait for it forever.
    hold_ = false;
    host_->Stop();
  }
  st_cpack Control(uint32_t rt, const char* name, uint32_t plugin_flag = 0) {
    st_cpack r;
    clear_cpack(r);
    r.rt = rt;
    r.rid = 55;
    r.plugin_flag = plugin_flag;
    copy_field(r.body.sall_name, name);
    std::memset(r.body.vsvarstr3, 'z', 10);  // beyond the parameter block
    return r;
  }

  // Declared before host_ and therefore destroyed after it, so the built-ins never look at a flag
  // that is gone.
  std::atomic<bool> hold_{false};
  NamedBuiltins* builtins_ = nullptr;
  std::unique_ptr<StrategyHost> host_;
};

TEST_F(HostTest, ControlRecordsOfBuiltinStrategiesAnswerWithTheParameterBlock) {
  ASSERT_TRUE(host_->Start());
  EXPECT_FALSE(host_->Start());  // a second set of threads is refused
  // Checked after the refused second start, so it also shows that this start registered nothing
  // more.
  EXPECT_EQ(FakeGateway::Registered().size(), 2u);
  struct Case {
    uint32_t rt;
    const char* name;
    int result;
    uint32_t answer_rt;  // 0: no answer
  };
  // A result of 0 does not mean the strategy exists: an unknown name also gives 0 and only the
  // answer is missing. Stop and update are answered with the start type too.
  const Case cases[] = {
      {TID_StgStart, "known", 0, TID_StgStart},
      {TID_StgStart, "unknown", 0, 0},
      {TID_StgStop, "known", 0, TID_StgStart},
      {TID_StgStop, "unknown", 0, 0},
      {TID_StgUpdate, "known", 0, TID_StgStart},
      {TID_StgUpdate, "unknown", 0, 0},
      {TID_StgStatus, "known", -1, 0},
      {TID_StgQry, "", 0, 0},
      {12345, "known", -1, 0},
  };
  for (const Case& c : cases) {
    {
      // The lock is confined to this block because Request delivers the answer before it returns.
      // Collect would need the same non-recursive mutex, so holding it across the call would
      // deadlock.
      std::lock_guard<std::mutex> lock(g_answers_lock);
      g_answers.clear();
    }
    st_cpack r = Control(c.rt, c.name);
    EXPECT_EQ(host_->Request(&r), c.result) << c.rt << " " << c.name;
    std::vector<st_cpack> answers = Answers();
    if (c.answer_rt == 0) {
      EXPECT_TRUE(answers.empty()) << c.rt << " " << c.name;
      continue;
    }
    ASSERT_EQ(answers.size(), 1u) << c.rt;
    const st_cpack& a = answers[0];
    EXPECT_EQ(a.rt, c.answer_rt);
    EXPECT_EQ(uint32_t{a.rid}, 55u);
    EXPECT_EQ(a.success, 1);
    EXPECT_EQ(a.more, 0);
    EXPECT_EQ(uint32_t{a.rec_count}, 1u);
    EXPECT_STREQ(a.body.sall_name, "known");
    EXPECT_EQ(a.body.vsvarstr3[0], '\0');  // only the parameter block is copied
  }
  EXPECT_EQ(host_->Request(nullptr), 0);
}

TEST_F(HostTest, PostedErrorsCarryTheirCodeAndText) {
  CThostFtdcRspInfoField info{};
  info.ErrorID = 31;
  copy_field(info.ErrorMsg, "refused");
  const char data[4] = {'a', 'b', 'c', 0};
  // Works without Start, since the answer goes straight to the registered controller. Passing
  // false as the second argument marks the answer as not the last, hence more is 1 below.
  host_->PostResponse(TID_StgStart, false, 9, data, sizeof data, &info);
  std::vector<st_cpack> answers = Answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].success, 0);
  EXPECT_EQ(int32_t{answers[0].error_id}, 31);
  EXPECT_EQ(answers[0].more, 1);
  EXPECT_STREQ(answers[0].body.vsmess, "refused");
}

TEST_F(HostTest, TheQueueDropsThe6001stRecordAndTakesNothingWhileStopped) {
  st_cpack quote;
  clear_cpack(quote);
  quote.rt = TID_OnRtnDepthMarketData;
  host_->OnResponse(&quote);  // not started: not queued
  EXPECT_EQ(host_->builtin_queue().Size(), 0u);

  ASSERT_TRUE(host_->Start());
  hold_ = true;
  host_->OnResponse(&quote);  // ArbThread takes it and holds on
  // The first record must be out of the queue before it is filled; otherwise the last record of
  // the loop below would already be dropped.
  ASSERT_TRUE(copytrade_test::WaitUntil([&] { return builtins_->records.load() == 1; }));
  for (size_t i = 0; i < RecordQueue::kLimit; ++i) host_->OnResponse(&quote);
  EXPECT_EQ(host_->builtin_queue().Size(), RecordQueue::kLimit);
  EXPECT_EQ(host_->builtin_queue().Dropped(), 0u);
  // The queue is exactly full, so one more record leaves its size unchanged and raises the drop
  // count to 1.
  host_->OnResponse(&quote);
  EXPECT_EQ(host_->builtin_queue().Size(), RecordQueue::kLimit);
  EXPECT_EQ(host_->builtin_queue().Dropped(), 1u);
  hold_ = false;

  // Records of other types only update the caches or are ignored.
  st_cpack other = quote;
  other.rt = TID_ReqQryInstrument;
  host_->OnResponse(&other);
  other.rt = TID_OnRtnDepthMarketData;
  host_->OnMarketData(&other);
  EXPECT_EQ(host_->plugin_queue().Dropped(), 0u);
}

// Old files are purged where they are written: the logs in the program's folder, the tick
// files in the working folder, which differ here.
TEST_F(HostTest, OldFilesArePurgedWhereTheyAreWritten) {
  corvane::test::ProgramFolder program;
  // Set before the reset, so that the program folder is looked up again with the new value.
  setenv("CORVANE_PROGRAM_DIR", program.path().c_str(), 1);
  platform::reset_module_dir();
  // Freshly written files would carry the current time, so their modification times are moved
  // back. The ages of 40 and 20 days lie on either side of the limit for tick files.
  auto aged = [](const std::string& path, int days) {
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * days));
  };
  folder_.write_file("log/TICK-rb2505-20241001.csv", "old");
  folder_.write_file("log/TICK-rb2505-20241226.csv", "recent");
  program.write_file("log/STG20241001-1.log", "old");
  aged(folder_.file("log/TICK-rb2505-20241001.csv"), 40);
  aged(folder_.file("log/TICK-rb2505-20241226.csv"), 20);
  aged(program.file("log/STG20241001-1.log"), 40);
  ASSERT_TRUE(host_->Start());
  // Checked right after Start without waiting, so the purge has to be finished by the time Start
  // returns.
  EXPECT_FALSE(folder_.exists("log/TICK-rb2505-20241001.csv"));
  EXPECT_TRUE(folder_.exists("log/TICK-rb2505-20241226.csv"));
  EXPECT_FALSE(program.exists("log/STG20241001-1.log"));
  // The program folder is a local object and goes away before TearDown runs, so the host is
  // stopped while it still exists. TearDown then calls Stop a second time, which has to be
  // harmless.
  host_->Stop();
}

}  // namespace

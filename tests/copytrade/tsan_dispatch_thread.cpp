// The dispatch thread: order of the queues, the timer pass on a replaced clock, records
// from several producing threads, and start and stop of the engine.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "copytrade/followcore.h"
#include "copytrade/stg_fut_thread.h"
#include "tests/copytrade/fake_gateway.h"
#include "tests/copytrade/records.h"
#include "tests/copytrade/wait_until.h"
#include "tests/support/program_folder.h"

namespace copytrade_test {
namespace {

// A clock the test moves by hand; counts how often the dispatch thread reads it.
std::atomic<uint64_t> g_now{0};
std::atomic<uint64_t> g_reads{0};
// The count goes up before the time is loaded. SetClock relies on this: a read counted after the
// new time was stored is sure to return that new time.
uint64_t FakeNow() {
  g_reads.fetch_add(1);
  return g_now.load();
}

struct Seen {
  uint32_t rt;
  uint32_t rid;
  // Lets EXPECT_EQ compare whole vectors of Seen, order included.
  bool operator==(const Seen&) const = default;
};

// Stands in for the engine at the end of the dispatch thread. That thread writes while the test
// thread polls, so the list is kept under a lock and the end counter is atomic.
class RecordingSink : public RecordSink {
 public:
  void DispatchRecord(st_cpack& record) override {
    std::lock_guard<std::mutex> guard(lock_);
    seen_.push_back({record.rt, record.rid});
  }
  void OnDispatchEnd() override { ends_.fetch_add(1); }

  // Returns a copy made under the lock, so callers can loop over it while the dispatch thread goes
  // on appending.
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> guard(lock_);
    return seen_;
  }
  size_t count() { return seen().size(); }
  size_t timers() {
    size_t n = 0;
    for (const Seen& s : seen()) n += s.rt == kTimerType;
    return n;
  }
  int ends() const { return ends_.load(); }

 private:
  std::mutex lock_;
  std::vector<Seen> seen_;
  std::atomic<int> ends_{0};
};

class DispatchThread : public ::testing::Test {
 protected:
  DispatchThread() {
    // A divisor left in the environment would shorten the timer interval, and the tests below
    // count on the full 500 ms.
    unsetenv("CORVANE_TIME_DIVISOR");
    g_now = 1000000;
    set_clock_source(&FakeNow);
  }
  ~DispatchThread() override {
    // The thread must end before the clock source is put back, since it reads FakeNow as long as
    // it runs. Stop also has to cope with a thread that was never started or that the test already
    // stopped.
    thread_.Stop();
    set_clock_source(nullptr);
  }
  void Push(RecordQueue& queue, const st_cpack& record) {
    ASSERT_TRUE(queue.Push(record));
    // Signalled after the push, so a thread woken by it finds the record in the queue.
    wake_.Signal();
  }
  // Sets the clock and returns once the thread has made a whole timer decision with it.
  void SetClock(uint64_t now) {
    g_now = now;
    uint64_t reads = g_reads.load();
    // The first read after the store sees the new time. The second shows that the thread has come
    // round again and so has finished acting on the first, which lets a test check right away that
    // no timer ran.
    ASSERT_TRUE(WaitUntil([&] { return g_reads.load() >= reads + 2; }));
  }

  RecordQueue requests_{"requests"};
  RecordQueue responses_{"responses"};
  RecordQueue market_data_{"market data"};
  CMutexEvent wake_;
  RecordingSink sink_;
  // Declared last, so it is destroyed first: it holds pointers to the queues, the event and the
  // sink above.
  StgFutThread thread_{DispatchQueues{&requests_, &responses_, &market_data_, &wake_}, &sink_};
};

TEST_F(DispatchThread, TradingRecordsComeBeforeEachQuote) {
  // Everything is queued before the thread starts, so the order seen depends on the dispatch rules
  // alone and not on timing.
  for (uint32_t i = 1; i <= 3; ++i) Push(requests_, Marked(TID_GDSetParam, i));
  for (uint32_t i = 1; i <= 2000; ++i) Push(responses_, Marked(TID_OnRtnOrder, 100 + i));
  for (uint32_t i = 1; i <= 5; ++i) Push(market_data_, Marked(TID_OnRtnDepthMarketData, 9000 + i));

  ASSERT_TRUE(thread_.Start());
  // 3 requests, 2000 responses, 5 quotes and 1 timer record make 2009. The clock stands still, so
  // no second timer record can join them.
  ASSERT_TRUE(WaitUntil([&] { return sink_.count() >= 3 + 2000 + 5 + 1; }));
  thread_.Stop();

  std::vector<Seen> expected;
  for (uint32_t i = 1; i <= 3; ++i) expected.push_back({TID_GDSetParam, i});
  for (uint32_t i = 1; i <= 2000; ++i) expected.push_back({TID_OnRtnOrder, 100 + i});
  // One quote is taken before the timer runs, not all five: after each quote the loop goes back to
  // look at the other work.
  expected.push_back({TID_OnRtnDepthMarketData, 9001});
  expected.push_back({kTimerType, 0});  // the first pass runs the timer at once
  for (uint32_t i = 2; i <= 5; ++i) expected.push_back({TID_OnRtnDepthMarketData, 9000 + i});
  EXPECT_EQ(sink_.seen(), expected);
}

TEST_F(DispatchThread, TimerPassAtOnceThenEvery500Milliseconds) {
  ASSERT_TRUE(thread_.Start());
  ASSERT_TRUE(WaitUntil([&] { return sink_.timers() == 1; })) << "first pass at once";

  // The first pass ran at 1000000, so the next is due at 1000500. At 1000499 only 499 ms have
  // passed; the same edge is tried again at 1000999 and 1001000.
  SetClock(1000499);
  EXPECT_EQ(sink_.timers(), 1u);
  SetClock(1000500);
  ASSERT_TRUE(WaitUntil([&] { return sink_.timers() == 2; }));
  SetClock(1000999);
  EXPECT_EQ(sink_.timers(), 2u);
  SetClock(1001000);
  ASSERT_TRUE(WaitUntil([&] { return sink_.timers() == 3; }));
  SetClock(1001300);
  EXPECT_EQ(sink_.timers(), 3u);
  // Only the clock counts: waiting records do not bring the timer forward.
  Push(responses_, Marked(TID_OnRtnOrder, 1));
  // Three timer records and the order make 4. The last pass was at 1001000, so the clock at
  // 1001400 is still 100 ms short of the next.
  ASSERT_TRUE(WaitUntil([&] { return sink_.count() == 4; }));
  SetClock(1001400);
  EXPECT_EQ(sink_.timers(), 3u);

  for (const Seen& s : sink_.seen()) {
    if (s.rt == kTimerType) {
      EXPECT_EQ(s.rid, 0u) << "the timer record is all zero";
    }
  }
}

TEST_F(DispatchThread, ClockGoingBackRunsTheTimerAtOnce) {
  ASSERT_TRUE(thread_.Start());
  ASSERT_TRUE(WaitUntil([&] { return sink_.timers() == 1; }));
  // Far below the last pass at 1000000. Waiting for 1000500 would silence the timer for a long
  // time, so a step back triggers a pass and 5000 becomes the new base: 5499 is too early, 5500 is
  // due.
  SetClock(5000);
  ASSERT_TRUE(WaitUntil([&] { return sink_.timers() == 2; }));
  SetClock(5499);
  EXPECT_EQ(sink_.timers(), 2u);
  SetClock(5500);
  ASSERT_TRUE(WaitUntil([&] { return sink_.timers() == 3; }));
}

TEST_F(DispatchThread, StopEndsTheLoopOnce) {
  ASSERT_TRUE(thread_.Start());
  ASSERT_TRUE(WaitUntil([&] { return sink_.timers() == 1; }));
  thread_.Stop();
  // The end call has been made by the time Stop returns, so no wait is needed here.
  EXPECT_EQ(sink_.ends(), 1);
  size_t before = sink_.count();
  Push(responses_, Marked(TID_OnRtnOrder, 1));
  EXPECT_EQ(sink_.count(), before) << "nothing is dispatched after the stop";
  // The late record is kept in the queue, not thrown away.
  EXPECT_EQ(responses_.Size(), 1u);
}

TEST_F(DispatchThread, RecordsFromManyThreadsArriveOnceAndInOrder) {
  ASSERT_TRUE(thread_.Start());
  constexpr uint32_t kProducers = 4;
  constexpr uint32_t kEach = 1000;  // all of them fit a queue even if none were taken
  std::vector<std::thread> producers;
  for (uint32_t p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (uint32_t i = 1; i <= kEach; ++i) {
        // Every tenth record is a quote, so the four producers make 400 quotes and 3600 trades,
        // both below the queue limit of 6000.
        RecordQueue& queue = (i % 10 == 0) ? market_data_ : responses_;
        uint32_t rt = (i % 10 == 0) ? TID_OnRtnDepthMarketData : TID_OnRtnTrade;
        // The rid carries producer and position: producer 2 with i = 37 gives 200037, which the
        // check below splits again by / and % 100000. The result of Push is not looked at here;
        // the drop counters at the end cover it.
        queue.Push(Marked(rt, p * 100000 + i));
        wake_.Signal();
      }
    });
  }
  for (std::thread& t : producers) t.join();
  // The extra 1 is the timer record of the first pass; the clock does not move, so there is just
  // one.
  ASSERT_TRUE(WaitUntil([&] { return sink_.count() >= kProducers * kEach + 1; }));
  thread_.Stop();

  std::vector<uint32_t> last(kProducers, 0);
  size_t records = 0;
  for (const Seen& s : sink_.seen()) {
    if (s.rt == kTimerType) continue;
    ++records;
    uint32_t p = s.rid / 100000, i = s.rid % 100000;
    ASSERT_LT(p, kProducers);
    // Only trades are compared. Quotes wait in another queue and may be overtaken by later trades
    // of the same producer.
    if (s.rt == TID_OnRtnTrade) {
      // Within one queue a producer's records keep their order.
      EXPECT_GT(i, last[p]);
      last[p] = i;
    }
  }
  EXPECT_EQ(records, kProducers * kEach);
  EXPECT_EQ(responses_.Dropped() + market_data_.Dropped(), 0u);
}

TEST_F(DispatchThread, TimerIntervalFollowsTheTimeDivisor) {
  thread_.Stop();
  setenv("CORVANE_TIME_DIVISOR", "10", 1);  // read once per process, at the first use
  RecordingSink sink;
  // A thread with its own sink on the fixture's queues. The fixture's thread_ is never started
  // here, so this one alone reads the clock, as SetClock needs.
  StgFutThread thread(DispatchQueues{&requests_, &responses_, &market_data_, &wake_}, &sink);
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(WaitUntil([&] { return sink.timers() == 1; }));
  // 500 ms divided by 10 is 50 ms, so after the pass at 1000000 nothing is due at 1000049 and the
  // next pass comes at 1000050.
  SetClock(1000049);
  EXPECT_EQ(sink.timers(), 1u);
  SetClock(1000050);
  ASSERT_TRUE(WaitUntil([&] { return sink.timers() == 2; }));
  thread.Stop();
}

// ---------------------------------------------------------------------------------------
// Start and stop of the engine (in process, over the in-process gateway)

std::string ReadLogs(const corvane::test::ProgramFolder& folder) {
  std::string text;
  for (const std::string& name : folder.list("log")) text += folder.read_file("log/" + name);
  return text;
}

class EngineStartStop : public ::testing::Test {
 protected:
  EngineStartStop() {
    // The fake gateway is reached through static functions, so registrations and sent records of
    // an earlier test would otherwise be counted in this one.
    FakeGateway::Reset();
    folder_.enter();  // the start opens log/ in the working folder
  }
  ~EngineStartStop() override { library_.Stop(); }

  static void CV_STDCALL Callback(st_cpack* record) {}

  corvane::test::ProgramFolder folder_;
  // Declared after folder_, because its initializer asks folder_ for the path.
  Followcore library_{FakeGateway::Link(), folder_.file("dat/contractpair.dat")};
};

TEST_F(EngineStartStop, SecondStartIsRefusedWhileTheThreadRuns) {
  ASSERT_TRUE(library_.Start(&Callback));
  EXPECT_FALSE(library_.Start(&Callback));
  EXPECT_TRUE(library_.Running());
  EXPECT_EQ(FakeGateway::Registered().size(), 1u) << "a refused start registers nothing";
  EXPECT_NE(ReadLogs(folder_).find("拒绝再次启动"), std::string::npos);

  EXPECT_TRUE(library_.Stop());
  EXPECT_FALSE(library_.Running());
  EXPECT_TRUE(library_.Stop()) << "a stop without a thread is harmless";
  ASSERT_TRUE(library_.Start(&Callback)) << "a start after a stop works";
  EXPECT_TRUE(library_.Running());
}

TEST_F(EngineStartStop, RecordsQueuedWhileStoppedAreHandledAfterTheNextStart) {
  ASSERT_TRUE(library_.Start(&Callback));
  // The engine has run once and stopped, so the delivery below finds no thread and has to wait in
  // the queue.
  library_.Stop();
  st_cpack instrument = InstrumentRecord("IF2401", 0.2);
  ASSERT_TRUE(library_.OnResponse(&instrument));
  EXPECT_EQ(library_.queue(QueueKind::kResponse).Size(), 1u);
  ASSERT_TRUE(library_.Start(&Callback));
  ASSERT_TRUE(
      WaitUntil([] { return FakeGateway::SentOfType(TID_SubscribeMarketData).size() == 1; }));
  // The subscription for IF2401 is the visible effect of the instrument record, which proves it
  // was handled and not just removed from the queue.
  EXPECT_STREQ(FakeGateway::SentOfType(TID_SubscribeMarketData)[0].body.vsvarstr0, "IF2401");
}

TEST_F(EngineStartStop, StopDestroysTheInstancesOnTheDispatchThread) {
  ASSERT_TRUE(library_.Start(&Callback));
  st_cpack set = SetParamRecord({"8001", "9001"});
  st_cpack start = ControlRecord(TID_GDStart, "8001");
  ASSERT_EQ(library_.Request(&set), 0);
  ASSERT_EQ(library_.Request(&start), 0);
  // Stop leaves waiting records in the queue, so the test first lets the thread take both;
  // otherwise there might be no instance to destroy.
  ASSERT_TRUE(WaitUntil([&] { return library_.queue(QueueKind::kRequest).Size() == 0; }));
  library_.Stop();
  std::string log = ReadLogs(folder_);
  size_t stopped_thread = log.find("StgFutThread线程停止");
  size_t instance_gone = log.find("==ST Stop[8001]");
  size_t stop_done = log.find("STGF_Stop 2...");
  ASSERT_NE(instance_gone, std::string::npos);
  ASSERT_NE(stopped_thread, std::string::npos);
  // Positions in the log stand for time: the instance goes first, then the thread reports its end,
  // then STGF_Stop finishes. An instance destroyed after the thread had ended would be logged
  // behind the thread's line.
  EXPECT_LT(instance_gone, stopped_thread);
  EXPECT_LT(stopped_thread, stop_done);
  EXPECT_NE(log.find("==ST DoStop[8001|ALL]"), std::string::npos);
}

}  // namespace
}  // namespace copytrade_test

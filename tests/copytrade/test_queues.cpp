// The record queues, the way records enter them, and the GUI's callbacks.
#include <gtest/gtest.h>

#include <vector>

#include "copytrade/followcore.h"
#include "copytrade/report_handler.h"
#include "gateway/record_queue.h"
#include "tests/copytrade/fake_gateway.h"
#include "tests/copytrade/records.h"
#include "tests/support/program_folder.h"

namespace copytrade_test {
namespace {

// Takes the front record and returns its rid, the number that Marked puts in as its second
// argument, so tests can check order by comparing numbers. The queue must not be empty: a refused
// Pop fails the calling test.
uint32_t PopMarker(RecordQueue& queue) {
  st_cpack out;
  EXPECT_TRUE(queue.Pop(&out));
  return out.rid;
}

TEST(RecordQueue, AcceptsUpTo6000RecordsAndCountsEveryDrop) {
  RecordQueue queue("test");
  // Fills the queue to one below its limit. ASSERT ends the test at the first refusal, so the
  // counts below start from a known state.
  for (uint32_t i = 1; i <= 5999; ++i) ASSERT_TRUE(queue.Push(Marked(400003, i)));
  EXPECT_TRUE(queue.Push(Marked(400003, 6000))) << "5999 queued still accepts";
  EXPECT_FALSE(queue.Push(Marked(400004, 6001)));
  EXPECT_FALSE(queue.Push(Marked(400004, 6002)));
  EXPECT_EQ(queue.Size(), 6000u);
  EXPECT_EQ(queue.Dropped(), 2u);

  // Marker 1 at the front shows that a full queue refuses the new record and keeps the oldest one.
  EXPECT_EQ(PopMarker(queue), 1u);
  EXPECT_TRUE(queue.Push(Marked(400004, 6003))) << "room again after one is taken";
  // The drop count is a running total: making room and pushing again does not reset it.
  EXPECT_EQ(queue.Dropped(), 2u);
}

TEST(RecordQueue, KeepsOrderWhileGrowingAroundTheRing) {
  RecordQueue queue("test");
  uint32_t next_in = 1, next_out = 1;
  // Interleave pushes and pops so that growth happens with the front in mid-ring.
  for (int round = 0; round < 6; ++round) {
    // The rounds push 10, 23, 36, 49, 62 and 75 records, 255 in all, and take 7 each, 42 in all.
    // The backlog grows while the front moves on, and 213 records remain for the final drain.
    for (int i = 0; i < 10 + round * 13; ++i) ASSERT_TRUE(queue.Push(Marked(1, next_in++)));
    for (int i = 0; i < 7; ++i) ASSERT_EQ(PopMarker(queue), next_out++);
  }
  while (queue.Size() > 0) ASSERT_EQ(PopMarker(queue), next_out++);
  // Both counters end at 256, so no record was lost or repeated.
  EXPECT_EQ(next_out, next_in);
  st_cpack out;
  EXPECT_FALSE(queue.Pop(&out));
}

TEST(RecordQueue, CopiesTheWholeRecord) {
  RecordQueue queue("test");
  st_cpack in = QuoteRecord("IF2401", 3500.0);
  copy_field(in.body.vsvarstr3, "end of the record");
  ASSERT_TRUE(queue.Push(in));
  // Changed after the push and before the pop: the old rt must still come out, which it would not
  // if the queue kept a pointer to the caller's record.
  in.rt = 1;  // the caller's record is its own
  st_cpack out;
  ASSERT_TRUE(queue.Pop(&out));
  EXPECT_EQ(static_cast<uint32_t>(out.rt), TID_OnRtnDepthMarketData);
  EXPECT_STREQ(out.body.vsvarstr3, "end of the record");
}

// ---------------------------------------------------------------------------------------
// Entry into the queues (no dispatch thread runs here, so records stay queued)

class RecordEntry : public ::testing::Test {
 protected:
  // Start is never called in these tests, so queue sizes change only through the calls a test
  // makes itself.
  Followcore library_{FakeGateway::Link(), "/nonexistent/dat/contractpair.dat"};
  size_t Queued(QueueKind kind) { return library_.queue(kind).Size(); }
};

// Request sorts by record type: the four control types go to the request queue, a quote to market
// data and an order to responses. The totals are 4 requests, 2 quotes (one by each entry) and 3
// responses.
TEST_F(RecordEntry, RequestsAndDeliveriesTakeTheirQueues) {
  for (uint32_t rt : {TID_GDSetParam, TID_GDStart, TID_GDStop, TID_StgfReserved101}) {
    st_cpack r = Record(rt);
    EXPECT_EQ(library_.Request(&r), 0);
  }
  st_cpack quote = QuoteRecord("IF2401", 3500.0);
  st_cpack order = Record(TID_OnRtnOrder);
  EXPECT_EQ(library_.Request(&quote), 0);  // as if the gateway had delivered it
  EXPECT_EQ(library_.Request(&order), 0);
  EXPECT_TRUE(library_.OnResponse(&quote));
  EXPECT_TRUE(library_.OnResponse(&order));
  // OnResponse does not treat a control type as a request: this record becomes the third one in
  // the response queue, next to the two orders.
  st_cpack control_from_gateway = Record(TID_GDStart);
  EXPECT_TRUE(library_.OnResponse(&control_from_gateway));

  EXPECT_EQ(Queued(QueueKind::kRequest), 4u);
  EXPECT_EQ(Queued(QueueKind::kMarketData), 2u);
  EXPECT_EQ(Queued(QueueKind::kResponse), 3u);
}

// Request answers null with 0, the same value as for a queued record, while OnResponse answers
// false. The sum over the three queues shows that neither call stored anything.
TEST_F(RecordEntry, NullRecordDoesNothing) {
  EXPECT_EQ(library_.Request(nullptr), 0);
  EXPECT_FALSE(library_.OnResponse(nullptr));
  EXPECT_EQ(
      Queued(QueueKind::kRequest) + Queued(QueueKind::kResponse) + Queued(QueueKind::kMarketData),
      0u);
}

TEST_F(RecordEntry, FullRequestQueueRefusesTheControlRecord) {
  st_cpack set = Record(TID_GDSetParam);
  // One record can fill the queue because each push stores a copy.
  for (int i = 0; i < 6000; ++i) ASSERT_EQ(library_.Request(&set), 0);
  EXPECT_EQ(library_.Request(&set), -1);
  EXPECT_EQ(library_.queue(QueueKind::kRequest).Dropped(), 1u);
  // The other queues are not affected.
  st_cpack quote = QuoteRecord("IF2401", 3500.0);
  EXPECT_EQ(library_.Request(&quote), 0);
}

TEST_F(RecordEntry, FullResponseQueueDropsADeliveryAndCountsIt) {
  st_cpack trade = Record(TID_OnRtnTrade);
  for (int i = 0; i < 6000; ++i) ASSERT_TRUE(library_.OnResponse(&trade));
  EXPECT_FALSE(library_.OnResponse(&trade));
  EXPECT_EQ(library_.Request(&trade), -1) << "STGF_Request reports the refusal";
  // Both entries share the queue's drop counter: one refusal came through OnResponse and one
  // through Request.
  EXPECT_EQ(library_.queue(QueueKind::kResponse).Dropped(), 2u);
  st_cpack quote = QuoteRecord("IF2401", 3500.0);
  EXPECT_TRUE(library_.OnResponse(&quote));
}

TEST_F(RecordEntry, RequestIdsComeFromTheGateway) {
  int first = library_.GetNextRequestID();
  EXPECT_GT(first, 0);
  EXPECT_EQ(library_.GetNextRequestID(), first + 1);
}

TEST(RecordEntryWithoutGateway, StartIsRefusedAndRequestIdIsMinusOne) {
  corvane::test::ProgramFolder folder;  // the start opens its log in the working folder
  folder.enter();
  // An empty GatewayLink leaves the engine without a gateway, so there is no source for request
  // ids and Start must fail.
  Followcore library(GatewayLink{}, "/nonexistent");
  EXPECT_EQ(library.GetNextRequestID(), -1);
  EXPECT_FALSE(library.Start(nullptr));
  EXPECT_FALSE(library.Running());
  st_cpack set = Record(TID_GDSetParam);
  EXPECT_EQ(library.Request(&set), 0) << "records still queue for a later start";
}

// ---------------------------------------------------------------------------------------
// The GUI's callbacks

std::vector<std::pair<int, uint32_t>> g_calls;
// Each callback notes its own number with the record's rid, so a test can tell who was called with
// what. The list is global, so tests clear it before they register anything.
void CV_STDCALL FirstCallback(st_cpack* record) { g_calls.emplace_back(1, uint32_t{record->rid}); }
void CV_STDCALL SecondCallback(st_cpack* record) { g_calls.emplace_back(2, uint32_t{record->rid}); }

TEST(GuiReportHandler, ACallbackRegisteredTwiceIsCalledOncePerRecord) {
  g_calls.clear();
  ReportHandler reports;
  reports.Register(&FirstCallback);
  // Neither the repeated pointer nor the null one adds an entry, so the count stays at 1 and a
  // report makes a single call.
  reports.Register(&FirstCallback);
  reports.Register(nullptr);
  EXPECT_EQ(reports.CallbackCount(), 1u);
  st_cpack record = Marked(TID_GDLog, 7);
  reports.Report(&record);
  EXPECT_EQ(g_calls, (std::vector<std::pair<int, uint32_t>>{{1, 7}}));
}

TEST(GuiReportHandler, EveryCallbackSeesEveryRecord) {
  g_calls.clear();
  ReportHandler reports;
  reports.Register(&SecondCallback);
  reports.Register(&FirstCallback);
  st_cpack a = Marked(TID_GDLog, 1);
  st_cpack b = Marked(TID_GDLog, 2);
  // An error record must reach the callbacks just like the plain one before it.
  b.error_id = 5;
  copy_field(b.body.vsmess, "error text");
  reports.Report(&a);
  reports.Report(&b);
  ASSERT_EQ(g_calls.size(), 4u);
  // Counts calls per rid instead of comparing the whole list, which leaves the order between the
  // callbacks open.
  for (uint32_t rid : {1u, 2u}) {
    int seen = 0;
    for (const auto& [who, r] : g_calls) seen += r == rid;
    EXPECT_EQ(seen, 2) << "record " << rid;
  }
}

// Registration through the engine reaches the same handler and drops the duplicate there; it needs
// no started engine.
TEST(GuiReportHandler, StgfRegOnResponseFeedsTheHandler) {
  Followcore library(FakeGateway::Link(), "/nonexistent");
  library.RegOnResponse(&FirstCallback);
  library.RegOnResponse(&FirstCallback);
  EXPECT_EQ(library.reports().CallbackCount(), 1u);
}

}  // namespace
}  // namespace copytrade_test

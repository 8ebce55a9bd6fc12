// The response builder, Respond, QureyObject and ReportHandler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/response_builder.h"
#include "common/gbk.h"
#include "common/intervals.h"
#include "common/text_helpers.h"
#include "tests/adapters/adapter_test_support.h"

using namespace adapter_test;

namespace {

// Checks how post_response turns one broker answer or push into an st_cpack, and how that record
// reaches its receivers. Most tests register a ResponseLog callback, post a record and read back
// the copy the log kept. The QureyObject tests go the other way: a request is put on the query
// queue, and only an answer with its rid ends the wait. ReportHandler is driven directly with
// hand-made packs. Standard output is captured wherever a log line is part of the expected result.
CThostFtdcRspInfoField error_record(int id, const char* message) {
  CThostFtdcRspInfoField e{};
  e.ErrorID = id;
  put_gbk(e.ErrorMsg, message);  // broker texts are GBK
  return e;
}

// Fields not set here stay zero from the value initialisation. PostResponseTest compares the whole
// struct with memcmp, so every byte of the payload counts, not only these three fields.
CThostFtdcInputOrderField sample_order() {
  CThostFtdcInputOrderField order{};
  copy_field(order.InstrumentID, "cu2501");
  order.VolumeTotalOriginal = 3;
  order.LimitPrice = 71230.0;
  return order;
}

struct BuildCase {
  const char* name;
  uint32_t rt;
  bool last;
  uint32_t rid;
  bool with_payload;
  int error_id;  // -1: no error record
  const char* account;
  // expected
  uint8_t success;
  uint8_t more;
  // 1 with a payload and 0 without, whether or not there is an error: ErrorWithoutRecord expects
  // 0, RecordWithError 1.
  uint32_t rec_count;
  // 0 both when no error record is passed and when its ErrorID is 0. BuildsTheRecord also uses it
  // to decide whether vsmess must hold the broker text or be empty.
  int32_t delivered_error;
  bool logged;
};

void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class PostResponseTest : public FreshSkeletonTestWithParam<BuildCase> {};

TEST_P(PostResponseTest, BuildsTheRecord) {
  const BuildCase& c = GetParam();
  skeleton::RegOnResponse(ResponseLog::callback_a);
  CThostFtdcInputOrderField order = sample_order();
  CThostFtdcRspInfoField error = error_record(c.error_id, "CTP:资金不足");

  testing::internal::CaptureStdout();
  // An error_id of -1 becomes a null error pointer, while 0 still passes a record. This keeps "no
  // error record" and "error record saying success" as separate cases.
  post_response(c.rt, c.last, c.rid, c.with_payload ? &order : nullptr, sizeof order,
                c.error_id >= 0 ? &error : nullptr, c.account);
  std::string out = testing::internal::GetCapturedStdout();

  auto got = ResponseLog::instance().Of('a');
  ASSERT_EQ(got.size(), 1u);
  const st_cpack& pack = got[0].pack;
  // The unary plus makes a temporary value, so the macro's const reference does not bind to the
  // record's own member.
  EXPECT_EQ(+pack.rt, +c.rt);
  EXPECT_EQ(pack.success, c.success);
  EXPECT_EQ(pack.more, c.more);
  EXPECT_EQ(+pack.rec_count, +c.rec_count);
  EXPECT_EQ(+pack.error_id, c.delivered_error);
  EXPECT_EQ(+pack.rid, +c.rid);
  EXPECT_STREQ(pack.account, c.account ? c.account : "");

  st_cpack_body zero{};
  // RecordWithError goes through this branch and the vsmess check below, so the payload and the
  // broker text must both fit in the body without overwriting each other. A body with neither must
  // be all zero.
  if (c.with_payload) {
    CThostFtdcInputOrderField body{};
    get_body(pack, &body);
    EXPECT_EQ(std::memcmp(&body, &order, sizeof order), 0);
  } else if (c.delivered_error == 0) {
    EXPECT_EQ(std::memcmp(&pack.body, &zero, sizeof zero), 0);
  }
  if (c.delivered_error != 0)
    EXPECT_EQ(std::string(pack.body.vsmess), std::string(error.ErrorMsg));
  else
    EXPECT_EQ(pack.body.vsmess[0], 0);

  // The text here is UTF-8 although the record holds GBK, so the log line must have been
  // converted. For NotLast the line sought would be "RSP[RT=600017 RID=18]-1:..." and must be
  // absent; for RecordWithErrorZero the same holds with 0.
  std::string line = "RSP[RT=" + std::to_string(c.rt) + " RID=" + std::to_string(c.rid) + "]" +
                     std::to_string(c.error_id) + ":CTP:资金不足";
  EXPECT_EQ(out.find(line) != std::string::npos, c.logged) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PostResponseTest,
    ::testing::Values(
        BuildCase{"BareEvent", 300002, true, 0, false, -1, "8001", 0, 0, 0, 0, false},
        BuildCase{"RecordWithErrorZero", 600009, true, 15, true, 0, "8001", 1, 0, 1, 0, false},
        BuildCase{"RecordWithError", 600009, true, 16, true, 31, "8001", 0, 0, 1, 31, true},
        BuildCase{"ErrorWithoutRecord", 600005, true, 17, false, 3, "8001", 0, 0, 0, 3, true},
        BuildCase{"NotLast", 600017, false, 18, true, -1, "8001", 1, 1, 1, 0, false},
        BuildCase{"NoAccount", 800001, true, 19, true, -1, nullptr, 1, 0, 1, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

class Respond : public FreshSkeletonTest {};

// Respond is given no account, so the "8001" in the delivered record can only come from the
// reporter. One broker error must leave two lines in the output, one with the bar-separated fields
// and one in the RSP form.
TEST_F(Respond, AddsTheAccountAndLogsBrokerErrors) {
  skeleton::RegOnResponse(ResponseLog::callback_a);
  FakeReporter reporter("8001");
  CThostFtdcRspInfoField error = error_record(22, "CTP:不允许重复报单");
  CThostFtdcInputOrderField order = sample_order();

  testing::internal::CaptureStdout();
  reporter.Respond(600009, true, 5, &order, sizeof order, &error);
  std::string out = testing::internal::GetCapturedStdout();

  auto got = ResponseLog::instance().Of('a');
  ASSERT_EQ(got.size(), 1u);
  EXPECT_STREQ(got[0].pack.account, "8001");
  EXPECT_EQ(+got[0].pack.error_id, 22);
  EXPECT_NE(out.find("@@@@@ 400006|22|CTP:不允许重复报单"), std::string::npos) << out;
  EXPECT_NE(out.find("RSP[RT=600009 RID=5]22:"), std::string::npos) << out;
}

class PostResponse : public FreshSkeletonTest {};

TEST_F(PostResponse, BrokerTextFillingItsFieldIsReadNoFurther) {
  skeleton::RegOnResponse(ResponseLog::callback_a);
  // The error record sits in a larger buffer whose following bytes are not text ends.
  alignas(CThostFtdcRspInfoField) char buffer[sizeof(CThostFtdcRspInfoField) + 64];
  // The 'y' bytes behind the record act as a marker. ErrorMsg is filled to its last byte with 'x'
  // and has no terminating zero, so a read that ran on would bring 'y' into vsmess and break the
  // exact comparison below.
  std::memset(buffer, 'y', sizeof buffer);
  auto* error = reinterpret_cast<CThostFtdcRspInfoField*>(buffer);
  error->ErrorID = 9;
  std::memset(error->ErrorMsg, 'x', sizeof error->ErrorMsg);

  post_response(600012, true, 3, nullptr, 0, error, "8001");

  auto got = ResponseLog::instance().Of('a');
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::string(got[0].pack.body.vsmess), std::string(sizeof error->ErrorMsg, 'x'));
}

class Delivery : public FreshSkeletonTest {};

// Registering b before a shows that registration order does not count. Which function has the
// lower address is up to the build, so the expected first receiver is worked out at run time. The
// size check follows post_response without a wait because delivery happens inside the call.
TEST_F(Delivery, CallbacksRunInPointerOrderOnTheProducingThread) {
  skeleton::RegOnResponse(ResponseLog::callback_b);
  skeleton::RegOnResponse(ResponseLog::callback_a);
  std::vector<char> order;
  ResponseLog::instance().SetHook([&](char receiver, st_cpack*) { order.push_back(receiver); });
  post_response(400000, true, 0, nullptr, 0, nullptr, "8001");
  ASSERT_EQ(order.size(), 2u);
  auto a = reinterpret_cast<uintptr_t>(&ResponseLog::callback_a);
  auto b = reinterpret_cast<uintptr_t>(&ResponseLog::callback_b);
  EXPECT_EQ(order[0], a < b ? 'a' : 'b');
  EXPECT_EQ(ResponseLog::instance().Of('a')[0].thread_id, platform::current_thread_id());
}

// ---- QureyObject ----

// The waits are 9000 ms / 20 (the program's divisor, test_adapter_skeleton.cpp).
class QureyObjectTest : public FreshSkeletonTest {};

TEST_F(QureyObjectTest, ReturnsTheAnswerWithItsRid) {
  skeleton::RegOnResponse(ResponseLog::callback_a);
  QureyObject waiter;
  st_cpack request = make_request(TID_ReqQryInvestor, "8001");
  st_cpack answer;
  clear_cpack(answer);
  bool answered = false;
  // Request blocks until its answer comes, so it needs its own thread while this one plays the
  // broker. The join also makes the writes to answered and answer visible before they are read.
  std::thread asker([&] { answered = waiter.Request(request, &answer); });

  // Play the broker: answer the queued query, after an unrelated record.
  st_cpack queued;
  ASSERT_TRUE(wait_until([&] { return skeleton::query_queue().Pop(&queued); }));
  CThostFtdcInvestorField investor{};
  copy_field(investor.InvestorID, "8001");
  // Same record type but a rid one too high. If the waiter matched on type alone, it would return
  // this record and the rid check after the join would fail.
  post_response(TID_ReqQryInvestor, true, queued.rid + 1, &investor, sizeof investor, nullptr,
                "8001");
  post_response(TID_ReqQryInvestor, true, queued.rid, &investor, sizeof investor, nullptr, "8001");
  asker.join();

  EXPECT_TRUE(answered);
  EXPECT_EQ(+answer.rid, +queued.rid);
  EXPECT_EQ(answer.success, 1);
  // The callbacks still see every record.
  EXPECT_EQ(ResponseLog::instance().Of('a').size(), 2u);
}

// The push carries rid 0 and is posted before the request. With nobody answering, Request runs its
// full wait, 9000 / 20 = 450 ms, and returns false. The cleared answer still has rt 0, so nothing
// was copied into it.
TEST_F(QureyObjectTest, GivesUpWithoutAnAnswerAndIgnoresPushes) {
  QureyObject waiter;
  st_cpack request = make_request(TID_ReqQryInvestor, "8001");
  st_cpack answer;
  clear_cpack(answer);
  post_response(TID_OnFrontConnected, true, 0, nullptr, 0, nullptr, "8001");
  EXPECT_FALSE(waiter.Request(request, &answer));
  EXPECT_EQ(+answer.rt, 0u);
}

// No second thread plays the broker here: a TID_WriteLog request gets its own record back as the
// answer, so Request can succeed on the calling thread.
TEST_F(QureyObjectTest, LogRecordIsAnsweredByItsEcho) {
  QureyObject waiter;
  st_cpack request = make_request(TID_WriteLog, "8001");
  copy_field(request.body.vsvarstr0, "text");
  st_cpack answer;
  ASSERT_TRUE(waiter.Request(request, &answer));
  EXPECT_EQ(+answer.rt, TID_WriteLog);
  EXPECT_STREQ(answer.body.vsvarstr0, "text");
}

// ---- ReportHandler ----

std::vector<st_cpack>& forwarded() {
  // The handler takes a plain function pointer, which cannot capture a test's local variables, so
  // the records go to this static. It outlives a test, hence the clear at the start of the test.
  static std::vector<st_cpack> records;
  return records;
}
// Stores a copy of the pack, so the checks do not depend on the caller's record staying unchanged.
void CV_STDCALL forward_target(st_cpack* pack) { forwarded().push_back(*pack); }

TEST(ReportHandlerTest, ForwardsWithPushIdMarkedAndLogsErrors) {
  forwarded().clear();
  ReportHandler handler;
  st_cpack pack = make_request(600009, "8001", 0);
  pack.error_id = 31;
  put_gbk(pack.body.vsmess, "CTP:资金不足");

  testing::internal::CaptureStdout();
  handler.OnResponse(&pack);  // no callback yet: only the log line
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("OnResponse 600009 31-CTP:资金不足"), std::string::npos) << out;
  EXPECT_TRUE(forwarded().empty());

  handler.set_callback(forward_target);
  handler.OnResponse(&pack);
  st_cpack with_rid = make_request(600009, "8001", 12);
  handler.OnResponse(&with_rid);
  ASSERT_EQ(forwarded().size(), 2u);
  // A rid of 0 marks a push and is forwarded as 0xFFFFFFFF, while the request id 12 passes through
  // unchanged.
  EXPECT_EQ(+forwarded()[0].rid, 0xFFFFFFFFu);
  EXPECT_EQ(+forwarded()[1].rid, 12u);
}

}  // namespace

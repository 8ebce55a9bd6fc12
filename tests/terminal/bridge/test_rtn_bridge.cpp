// The response bridge on the GUI thread: listeners with and without filters, one event
// per record in arrival order, events on an empty queue, null records, the order of
// listeners, the distinct event types and listeners that go away.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "tests/terminal/support/record_owner.h"
#include "tests/terminal/support/terminal_test_support.h"

namespace {

using terminal_test::make_record;
using terminal_test::RecordOwner;
using Seen = RecordOwner::Seen;

void drain_events() { QCoreApplication::sendPostedEvents(); }

// Records delivered in this order; each listener keeps the types of its filter.
const st_cpack kRecords[] = {
    make_record(TID_OnRtnDepthMarketData, 0),
    make_record(TID_SvcLogin, 2),
    make_record(TID_ReqUserLogin, 3),
    make_record(TID_OnFrontConnected, 0),
    make_record(TID_SvcLogin, 5),
};

struct FilterCase {
  const char* name;
  std::vector<uint32_t> filter;
  std::vector<Seen> expected;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class BridgeFilterTest : public testing::TestWithParam<FilterCase> {};

TEST_P(BridgeFilterTest, KeepsItsTypesOneEventPerRecordOldestFirst) {
  TFutRspManager bridge;
  RecordOwner listener(GetParam().filter, &bridge);
  RecordOwner unfiltered({}, &bridge);
  for (const st_cpack& record : kRecords) bridge.Deliver(&record);
  EXPECT_EQ(listener.listener->Pending(), GetParam().expected.size());
  drain_events();
  EXPECT_EQ(listener.seen, GetParam().expected);
  EXPECT_EQ(listener.listener->Pending(), 0u);
  // A listener without a filter gets every record whatever the others keep.
  EXPECT_EQ(unfiltered.seen.size(), std::size(kRecords));
}

INSTANTIATE_TEST_SUITE_P(
    Filters, BridgeFilterTest,
    testing::Values(FilterCase{"None",
                               {},
                               {{300005, 0, 300005, 0},
                                {1001, 2, 1001, 2},
                                {600005, 3, 600005, 3},
                                {400000, 0, 400000, 0},
                                {1001, 5, 1001, 5}}},
                    FilterCase{"Login", {TID_SvcLogin}, {{1001, 2, 1001, 2}, {1001, 5, 1001, 5}}},
                    FilterCase{"AccountList",
                               {TID_OnFrontConnected, TID_OnFrontDisconnected, TID_ReqUserLogin},
                               {{600005, 3, 600005, 3}, {400000, 0, 400000, 0}}},
                    FilterCase{"NoneOfThem", {TID_ReqQrySettlementInfo}, {}}),
    [](const testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

TEST(BridgeTest, EventOnAnEmptyQueueDoesNothing) {
  TFutRspManager bridge;
  RecordOwner owner({}, &bridge);
  QCoreApplication::postEvent(&owner, new RtnDataEvent(TID_SvcLogin, 7));
  drain_events();
  ASSERT_EQ(owner.seen.size(), 1u);
  EXPECT_EQ(owner.seen[0], (Seen{TID_SvcLogin, 7, 0, 0}));

  // A record that arrives later is still taken by its own event.
  const st_cpack record = make_record(TID_SvcLogin, 8);
  bridge.Deliver(&record);
  drain_events();
  ASSERT_EQ(owner.seen.size(), 2u);
  EXPECT_EQ(owner.seen[1], (Seen{TID_SvcLogin, 8, TID_SvcLogin, 8}));
}

TEST(BridgeTest, NullRecordIsIgnored) {
  TFutRspManager bridge;
  RecordOwner owner({}, &bridge);
  bridge.Deliver(nullptr);
  owner.listener->Receive(nullptr);
  FutRspCallback(nullptr);
  drain_events();
  EXPECT_TRUE(owner.seen.empty());
  EXPECT_EQ(owner.listener->Pending(), 0u);
}

TEST(BridgeTest, ListenerWithoutOwnerKeepsNothing) {
  TFutRspManager bridge;
  TRtnDataCommand listener(nullptr, {}, &bridge);
  const st_cpack record = make_record(TID_SvcLogin, 1);
  bridge.Deliver(&record);
  EXPECT_EQ(listener.Pending(), 0u);
}

TEST(BridgeTest, FirstCreatedListenerActsFirst) {
  TFutRspManager bridge;
  std::vector<std::string> order;
  RecordOwner dispatcher({}, &bridge, &order, "dispatcher");
  RecordOwner login({TID_SvcLogin}, &bridge, &order, "login");
  const st_cpack answer = terminal_test::service_login_answer(true, 11);
  bridge.Deliver(&answer);
  bridge.Deliver(&answer);
  drain_events();
  EXPECT_EQ(order, (std::vector<std::string>{"dispatcher", "login", "dispatcher", "login"}));
}

// Request ids start at 1 when the gateway loads at midnight, 10:00 or 20:00: a record
// with rid 4 or 6 must never be taken for a command, nor a command for a record.
TEST(BridgeTest, CommandsAndRecordsHaveEventTypesOfTheirOwn) {
  EXPECT_NE(rtn_data_event_type(), select_instrument_event_type());
  EXPECT_NE(rtn_data_event_type(), status_text_event_type());
  EXPECT_NE(select_instrument_event_type(), status_text_event_type());

  TFutRspManager bridge;
  RecordOwner owner({}, &bridge);
  const st_cpack with_rid_4 = make_record(TID_OnRtnDepthMarketData, 4);
  const st_cpack with_rid_6 = make_record(TID_OnRtnDepthMarketData, 6);
  bridge.Deliver(&with_rid_4);
  QCoreApplication::postEvent(&owner, new SelectInstrumentEvent());
  bridge.Deliver(&with_rid_6);
  QCoreApplication::postEvent(&owner, new StatusTextEvent());
  drain_events();
  EXPECT_EQ(owner.seen, (std::vector<Seen>{{300005, 4, 300005, 4}, {300005, 6, 300005, 6}}));
  EXPECT_EQ(owner.select_instrument_events, 1);
  EXPECT_EQ(owner.status_text_events, 1);
}

TEST(BridgeTest, RemovedListenerGetsNothingMoreAndItsOldEventsDoNothing) {
  TFutRspManager bridge;
  RecordOwner owner({}, &bridge);
  RecordOwner other({}, &bridge);
  const st_cpack record = make_record(TID_SvcLogin, 1);
  bridge.Deliver(&record);
  // The owner re-creates its listener before the event of the old one arrives.
  owner.listener = std::make_unique<TRtnDataCommand>(&owner, std::vector<uint32_t>{}, &bridge);
  EXPECT_EQ(bridge.listener_count(), 2u);
  drain_events();
  ASSERT_EQ(owner.seen.size(), 1u);
  EXPECT_EQ(owner.seen[0].record_rt, 0u);  // the old record went with the old listener

  owner.listener.reset();
  EXPECT_EQ(bridge.listener_count(), 1u);
  bridge.Deliver(&record);
  drain_events();
  EXPECT_EQ(owner.seen.size(), 1u);
  EXPECT_EQ(other.seen.size(), 2u);
}

TEST(BridgeTest, ProcessBridgeTakesWhatTheLibrariesDeliver) {
  // A data module of an earlier test in this program made the process's bridge already.
  TFutRspManager::Free();
  int registered = 0;
  static int* counter = &registered;
  LibraryLink link;
  link.RegOnResponse = [](OnResponseCallback callback) {
    EXPECT_EQ(callback, &FutRspCallback);
    ++*counter;
  };
  link.STGF_RegOnResponse = link.RegOnResponse;
  TFutRspManager* bridge = TFutRspManager::Create(link);
  EXPECT_EQ(registered, 2);
  EXPECT_EQ(TFutRspManager::Instance(), bridge);
  EXPECT_EQ(TFutRspManager::Create(link), bridge);  // once per process
  EXPECT_EQ(registered, 2);

  RecordOwner owner;  // registers with the process's bridge by default
  owner.listener = std::make_unique<TRtnDataCommand>(&owner);
  terminal_test::mark_service_logged_in(9);
  drain_events();
  ASSERT_EQ(owner.seen.size(), 1u);
  EXPECT_EQ(owner.seen[0], (Seen{TID_SvcLogin, 9, TID_SvcLogin, 9}));

  owner.listener.reset();
  TFutRspManager::Free();
  EXPECT_EQ(TFutRspManager::Instance(), nullptr);
  terminal_test::mark_service_logged_in(10);  // nothing to deliver to: ignored
}

}  // namespace

// 900200 parameters, FollowLink and the start and stop of links and instances.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "copytrade/follow_link.h"
#include "tests/copytrade/engine_fixture.h"

namespace copytrade_test {
namespace {

// Writes a value at a record offset, independently of the record's declaration.
template <class T>
void Poke(st_cpack& record, size_t offset, const T& value) {
  // The offsets, such as 389, are not all multiples of four, so the bytes are copied instead of
  // stored through a typed pointer. The number of bytes comes from T, and the caller must keep
  // offset plus size inside the record.
  std::memcpy(reinterpret_cast<char*>(&record) + offset, &value, sizeof value);
}
void PokeText(st_cpack& record, size_t offset, const char* text) {
  // The + 1 copies the terminating NUL too, so the field reads as a finished string whatever the
  // record held there. The text has to fit its field, as no width is passed in.
  std::memcpy(reinterpret_cast<char*>(&record) + offset, text, std::strlen(text) + 1);
}

// Ties a byte offset to the FollowLink member that must receive it. RawSetParam writes value
// through offset and the test reads it back through member, so the two sides meet only in the
// parser.
struct IntField {
  const char* name;
  size_t offset;
  int32_t value;
  int32_t FollowLink::*member;
};

// The GUI's 900200 layout: every value distinct, so a swapped or shifted field shows.
const IntField kIntFields[] = {
    {"lvol0 fixed volume", 389, 7, &FollowLink::fixed_volume},
    {"lvol1 open mode", 393, 1, &FollowLink::open_mode},
    {"lvol2 open ticks", 397, 12, &FollowLink::open_ticks},
    {"lvol3 open interval", 401, 9, &FollowLink::open_interval},
    {"lvol4 open re-order ticks", 405, 14, &FollowLink::open_reorder_ticks},
    {"lvol6 close mode", 413, 2, &FollowLink::close_mode},
    {"lvol7 close ticks", 417, 15, &FollowLink::close_ticks},
    {"lvol8 close interval", 421, 11, &FollowLink::close_interval},
    {"lvol9 close re-order ticks", 425, 16, &FollowLink::close_reorder_ticks},
    {"lvol10 market", 429, 1, &FollowLink::market},
    {"lvol11 open re-order limit", 433, 17, &FollowLink::open_reorder_limit},
    {"lvol12 close re-order limit", 437, 18, &FollowLink::close_reorder_limit},
    {"lsafe_level reverse", 974, 1, &FollowLink::reverse},
    {"lwithdraw_flag active", 1597, 1, &FollowLink::active},
    {"lbank_acc_type2 side filter", 2666, 2, &FollowLink::side_filter},
};

// Builds the record from raw offsets alone, so a change in the declared layout of st_cpack makes
// the tests fail instead of moving along with it. The volume of 7 and the ratio of 0.75 are enough
// for the link to be kept when the record is dispatched.
st_cpack RawSetParam() {
  st_cpack record = Record(TID_GDSetParam);
  for (const IntField& f : kIntFields) Poke(record, f.offset, f.value);
  // Offset 409 lies between the open re-order ticks (405) and the close mode (413). As 99 is
  // expected nowhere, a parser that reads one slot too far or too short is caught.
  Poke<int32_t>(record, 409, 99);   // lvol5: not a parameter
  Poke<int32_t>(record, 2662, 1);   // lbank_acc_type: always 1, not used
  Poke<int32_t>(record, 978, 1);    // lsafe_level2 (CHECKPOS): log line only
  // Follows directly on lvol12: 437 plus four bytes is 441.
  Poke<double>(record, 441, 0.75);  // damt0 ratio
  PokeText(record, 190, "8001");    // sname: order account
  PokeText(record, 211, "9001");    // sname2: sample account
  // The two product lists start 256 bytes apart (4197 and 4453), which is the full width of the
  // first one.
  PokeText(record, 4197, "rb,cu");  // vsvarstr2: included products
  PokeText(record, 4453, "ag");     // vsvarstr3: excluded products
  return record;
}

TEST(FollowParams, ReadsEveryFieldAtItsRecordOffset) {
  FollowLink link = ParseFollowLink(RawSetParam());
  for (const IntField& f : kIntFields) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(link.*f.member, f.value);
  }
  EXPECT_DOUBLE_EQ(link.ratio, 0.75);
  EXPECT_STREQ(link.sample_account, "9001");
  EXPECT_EQ(link.include, ",RB,CU,");
  EXPECT_EQ(link.exclude, ",AG,");
  // Parsing leaves these two at their empty defaults; the record is not their source.
  EXPECT_EQ(link.price_tick, 0.0);
  EXPECT_STREQ(link.trading_day, "");
}

// The order account (sname) names the instance, and the sample account (sname2) names the link
// inside it. Swapping the two would still give an instance and a link, but under the wrong names.
TEST_F(FollowEngine, SetParamNamesInstanceAndLinkBySnameAndSname2) {
  Dispatch(RawSetParam());
  ASSERT_NE(Instance("8001"), nullptr);
  EXPECT_STREQ(Instance("8001")->name, "8001");
  const FollowLink* link = Link("8001", "9001");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->fixed_volume, 7);
}

TEST_F(FollowEngine, SetParamEnablesOnlyWithCertCodeOne) {
  st_cpack record = RawSetParam();
  Poke<int32_t>(record, 790, 1);  // lcert_code, which the GUI never sets
  Dispatch(record);
  EXPECT_TRUE(Instance("8001")->enabled);
  // The same parameters without the code switch the instance off again: enabled is set anew from
  // the record, not just raised by it.
  Dispatch(RawSetParam());
  EXPECT_FALSE(Instance("8001")->enabled);
}

// The intervals as the record gives them, then as the link must hold them, in seconds.
struct IntervalCase {
  int32_t open_in, close_in;
  int32_t open_out, close_out;
};

class FollowIntervalRaise : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(FollowIntervalRaise, IntervalsBelowThreeSecondsBecomeThree) {
  const IntervalCase& c = GetParam();
  st_cpack record = SetParamRecord({"8001", "9001"});
  record.body.lvol3 = c.open_in;
  record.body.lvol8 = c.close_in;
  FollowLink link = ParseFollowLink(record);
  EXPECT_EQ(link.open_interval, c.open_out);
  EXPECT_EQ(link.close_interval, c.close_out);
}

// Zero and negative values are raised like 1 and 2, while 3 is the lowest value that stays. In
// {10, 0} the open interval remains 10 and the close interval becomes 3, so the two are treated
// separately.
INSTANTIATE_TEST_SUITE_P(Cases, FollowIntervalRaise,
                         ::testing::Values(IntervalCase{0, 1, 3, 3}, IntervalCase{-5, 2, 3, 3},
                                           IntervalCase{3, 4, 3, 4}, IntervalCase{10, 0, 10, 3}));

struct ProductCase {
  std::string gui_text;
  std::string stored;
};

class FollowProductLists : public ::testing::TestWithParam<ProductCase> {};

// With a comma on both sides of a product, a search for ",A," cannot hit inside ",AG,". An empty
// list becomes ",,", and both lists go through the same conversion.
TEST_P(FollowProductLists, StoredUpperCaseBetweenCommas) {
  const ProductCase& c = GetParam();
  st_cpack record = SetParamRecord({"8001", "9001"});
  copy_field(record.body.vsvarstr2, c.gui_text.c_str());
  copy_field(record.body.vsvarstr3, c.gui_text.c_str());
  FollowLink link = ParseFollowLink(record);
  EXPECT_EQ(link.include, c.stored);
  EXPECT_EQ(link.exclude, c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FollowProductLists,
    ::testing::Values(ProductCase{"rb,cu", ",RB,CU,"}, ProductCase{"", ",,"},
                      ProductCase{"IF", ",IF,"}, ProductCase{"Ag,aU,sc", ",AG,AU,SC,"},
                      // GBK text passes unchanged; only ASCII letters change case.
                      ProductCase{"\xB2\xE2x", ",\xB2\xE2X,"}));

TEST(FollowParams, LongProductListsAreKeptWhole) {
  // 63 products fill the GUI's 255-character field: far beyond a 100-byte buffer.
  std::string list;
  // A product takes three letters plus a comma, so 63 of them give 63 * 4 - 1 = 251 characters.
  // The size check keeps the list within 255 if the count is ever raised.
  for (int i = 0; i < 63 && list.size() + 4 <= 255; ++i) {
    if (!list.empty()) list += ',';
    // The first letter runs with i % 26 and the second with i / 26, so no product repeats. The
    // last one, i = 62, is 'k' (62 % 26 = 10), 'c' (62 / 26 = 2) and 'z', which is the KCZ
    // expected below.
    list += std::string(1, static_cast<char>('a' + i % 26)) + static_cast<char>('a' + i / 26) +
            std::string(1, 'z');
  }
  ASSERT_GT(list.size(), 200u);
  st_cpack record = SetParamRecord({"8001", "9001"});
  copy_field(record.body.vsvarstr2, list.c_str());
  copy_field(record.body.vsvarstr3, list.c_str());
  FollowLink link = ParseFollowLink(record);
  // The two extra characters are the enclosing commas: 251 becomes 253.
  ASSERT_EQ(link.include.size(), list.size() + 2);
  EXPECT_EQ(link.include.substr(link.include.size() - 5), ",KCZ,");
  EXPECT_EQ(link.exclude, link.include);
}

TEST(FollowParams, FullProductFieldWithoutTerminatorIsReadToItsWidth) {
  st_cpack record = SetParamRecord({"8001", "9001"});
  // The field is filled to its last byte, so a read that waits for a NUL would run on into the
  // bytes behind it. The parser has to stop at the width, giving 256 letters between two commas.
  std::memset(record.body.vsvarstr2, 'a', sizeof record.body.vsvarstr2);  // no NUL
  FollowLink link = ParseFollowLink(record);
  EXPECT_EQ(link.include, "," + std::string(256, 'A') + ",");
}

struct KeepCase {
  int fixed_volume;
  double ratio;
  bool kept;
};

// FollowEngine already brings the gtest base class, so the parameter comes from
// WithParamInterface; TestWithParam would add a second Test base.
class FollowLinkKept : public FollowEngine, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(FollowLinkKept, OnlyWithVolumeOrRatio) {
  const KeepCase& c = GetParam();
  SetParamRow p{"8001", "9001"};
  p.fixed_volume = c.fixed_volume;
  p.ratio = c.ratio;
  Dispatch(SetParamRecord(p));
  ASSERT_NE(Instance("8001"), nullptr) << "the instance exists even without a link";
  EXPECT_EQ(Link("8001", "9001") != nullptr, c.kept);
}

INSTANTIATE_TEST_SUITE_P(Cases, FollowLinkKept,
                         ::testing::Values(KeepCase{0, 0.0, false}, KeepCase{1, 0.0, true},
                                           KeepCase{-2, 0.0, false}, KeepCase{0, 0.0001, false},
                                           KeepCase{0, 0.00011, true}, KeepCase{0, 0.5, true},
                                           KeepCase{-1, 2.0, true}));

// A record whose link is not kept does not delete the link of the same sample account either, so
// the volume stays 4.
TEST_F(FollowEngine, SetParamWithoutVolumeLeavesTheOlderLinkInPlace) {
  SetParamRow p{"8001", "9001"};
  p.fixed_volume = 4;
  Dispatch(SetParamRecord(p));
  p.fixed_volume = 0;
  p.ratio = 0.0;
  Dispatch(SetParamRecord(p));
  ASSERT_NE(Link("8001", "9001"), nullptr);
  EXPECT_EQ(Link("8001", "9001")->fixed_volume, 4);
}

TEST_F(FollowEngine, FirstSetParamOfASequenceDropsLinksAndQuotesFirst) {
  Dispatch(SetParamRecord({"8001", "9001"}));
  Dispatch(SetParamRecord({"8001", "9002"}));
  Dispatch(QuoteRecord("rb2405", 3500.0));
  ASSERT_EQ(Instance("8001")->links.size(), 2u);
  ASSERT_EQ(Instance("8001")->quotes.size(), 1u);

  SetParamRow first{"8001", "9003"};
  // Marks the record as the start of a new sequence, the "success 1" named below. The old links
  // and quotes go before the new link is added, which leaves 9003 alone.
  first.first = true;
  Dispatch(SetParamRecord(first));
  EXPECT_EQ(Instance("8001")->links.size(), 1u);
  EXPECT_NE(Link("8001", "9003"), nullptr);
  EXPECT_TRUE(Instance("8001")->quotes.empty());

  // success 1 with a link that is not kept still drops the old ones.
  first.sample_account = "9004";
  // The ratio is cleared so that the link for 9004 fails the keep rule, while the clearing has
  // already happened.
  first.ratio = 0.0;
  Dispatch(SetParamRecord(first));
  EXPECT_TRUE(Instance("8001")->links.empty());
}

TEST_F(FollowEngine, SetParamReplacesTheLinkOfTheSameSample) {
  SetParamRow p{"8001", "9001"};
  p.fixed_volume = 2;
  Dispatch(SetParamRecord(p));
  p.fixed_volume = 5;
  Dispatch(SetParamRecord(p));
  // Links are told apart by sample account, so the second record overwrites the first and adds no
  // entry.
  ASSERT_EQ(Instance("8001")->links.size(), 1u);
  EXPECT_EQ(Link("8001", "9001")->fixed_volume, 5);
}

// ---------------------------------------------------------------------------------------
// Start and stop

class FollowStartStop : public FollowEngine {
 protected:
  // Instance 8001 following 9001 (active) and 9002 (inactive).
  void SetUp() override {
    SetParamRow a{"8001", "9001"};
    a.first = true;
    Dispatch(SetParamRecord(a));
    // The first flag must stay unset here, or this record would drop the link to 9001 just made.
    SetParamRow b{"8001", "9002"};
    b.active = 0;
    Dispatch(SetParamRecord(b));
  }
  // Looks the instance up on each call and dereferences it, so it may be used only while 8001 is
  // in the registry. Tests that stop everything go through Instance() instead.
  StrategyGD& I() { return *Instance("8001"); }
  void StartInstance() { Dispatch(ControlRecord(TID_GDStart, "8001")); }
};

TEST_F(FollowStartStop, InstanceStartsOnlyByAWholeInstanceStart) {
  EXPECT_FALSE(I().running);
  EXPECT_FALSE(I().enabled);
  // A per-link start switches the link on but not an instance that is not enabled.
  Dispatch(ControlRecord(TID_GDStart, "8001", "9002"));
  EXPECT_EQ(Link("8001", "9002")->active, 1);
  EXPECT_FALSE(I().running);

  // A start without a sample account addresses the whole instance; it sets enabled, which the link
  // start above left false.
  StartInstance();
  EXPECT_TRUE(I().enabled);
  EXPECT_TRUE(I().running);
}

TEST_F(FollowStartStop, SetParamClearsEnabledButNotRunning) {
  StartInstance();
  // This record carries no certificate code, so it clears enabled. The running flag is not touched
  // until the next start or stop.
  Dispatch(SetParamRecord({"8001", "9003"}));
  EXPECT_FALSE(I().enabled);
  EXPECT_TRUE(I().running);
  // So a per-link start now stops the instance: running follows enabled.
  Dispatch(ControlRecord(TID_GDStart, "8001", "9002"));
  EXPECT_FALSE(I().running);
}

TEST_F(FollowStartStop, LinkStopKeepsTheInstanceRunning) {
  StartInstance();
  Dispatch(ControlRecord(TID_GDStop, "8001", "9001"));
  EXPECT_EQ(Link("8001", "9001")->active, 0);
  EXPECT_TRUE(I().running);
  Dispatch(ControlRecord(TID_GDStart, "8001", "9001"));
  EXPECT_EQ(Link("8001", "9001")->active, 1);
  EXPECT_TRUE(I().running);
}

// A stop with a record but no sample account clears both flags and nothing else, so the second
// start resumes without new parameters.
TEST_F(FollowStartStop, InstanceStopKeepsItsLinks) {
  StartInstance();
  Dispatch(ControlRecord(TID_GDStop, "8001"));
  EXPECT_FALSE(I().running);
  EXPECT_FALSE(I().enabled);
  EXPECT_EQ(I().links.size(), 2u);
  StartInstance();
  EXPECT_TRUE(I().running);
}

TEST_F(FollowStartStop, StopWithoutRecordDropsLinksAndQuotes) {
  StartInstance();
  Dispatch(QuoteRecord("IF2401", 3500.0));
  // A null record is the stronger stop: unlike the control record in the test above, it also
  // empties the links and quotes.
  I().DoStop(nullptr);
  EXPECT_FALSE(I().running);
  EXPECT_TRUE(I().links.empty());
  EXPECT_TRUE(I().quotes.empty());
}

// Both kinds of stop return early when the instance is not running, so even the link stop leaves
// 9001 active.
TEST_F(FollowStartStop, StopOfAnInstanceThatDoesNotRunChangesNothing) {
  Dispatch(QuoteRecord("IF2401", 3500.0));
  I().DoStop(nullptr);
  Dispatch(ControlRecord(TID_GDStop, "8001", "9001"));
  EXPECT_EQ(I().links.size(), 2u);
  EXPECT_EQ(I().quotes.size(), 1u);
  EXPECT_EQ(Link("8001", "9001")->active, 1);
}

TEST_F(FollowStartStop, StopEverythingEmptiesTheRegistry) {
  Dispatch(SetParamRecord({"8002", "9001"}));
  // Only 8001 is started, so the stop below has to remove a running instance and one that never
  // ran.
  StartInstance();
  Dispatch(ControlRecord(TID_GDStop, ""));
  EXPECT_TRUE(engine_.g_strategies.empty());
  // A later 900200 creates a fresh instance without the old links.
  Dispatch(SetParamRecord({"8001", "9005"}));
  ASSERT_NE(Instance("8001"), nullptr);
  EXPECT_EQ(Instance("8001")->links.size(), 1u);
  EXPECT_FALSE(Instance("8001")->running);
}

TEST_F(FollowStartStop, ControlRecordsForAnUnknownInstanceDoNothing) {
  Dispatch(ControlRecord(TID_GDStart, "7777"));
  Dispatch(ControlRecord(TID_GDStop, "7777"));
  EXPECT_EQ(Instance("7777"), nullptr);
  // The one entry is 8001 from SetUp: neither control record creates an instance, and the known
  // one is not started by mistake.
  EXPECT_EQ(engine_.g_strategies.size(), 1u);
  EXPECT_FALSE(I().running);
}

}  // namespace
}  // namespace copytrade_test

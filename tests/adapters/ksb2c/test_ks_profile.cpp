// The KingstarAPI build of the CTP adapter: its identity, log word and skeleton settings
// beside BA_CTP's.
#include <gtest/gtest.h>

#include <string>

#include "adapters/ctp/ctp_build.h"
#include "common/gbk.h"
#include "gateway/type_codes.h"

namespace {

// One build's expected preset. The fields follow the order of the initializers in the table below,
// so a new field has to be added to both rows.
struct ProfileCase {
  CtpBackend backend;
  const char* identity;  // UTF-8
  const char* log_word;
  int request_id_factor;
  int klg_purge_days;
  bool make_accounts_folder;
  int account_scan_seconds;
  int position_scan_seconds;
  bool md_batch_subscribe;
};

class CtpProfileSettings : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(CtpProfileSettings, TraitsCarryTheBuildsPreset) {
  const ProfileCase& c = GetParam();
  // Static, because its address goes into `ctp_adapter_traits` and has to stay valid after the
  // test body ends. Each case assigns it anew.
  static CtpBuild build;
  build = ctp_profile(c.backend);
  const AdapterTraits* traits = ctp_adapter_traits(&build);
  // The table holds UTF-8 and the traits hold GBK, so the expected text is converted before
  // comparing.
  EXPECT_EQ(std::string(traits->identity), utf8_to_gbk(c.identity));
  EXPECT_STREQ(traits->log_word, c.log_word);
  const AdapterSettings& s = traits->settings;
  EXPECT_EQ(s.request_id_factor, c.request_id_factor);
  EXPECT_EQ(s.klg_purge_days, c.klg_purge_days);
  EXPECT_EQ(s.make_accounts_folder, c.make_accounts_folder);
  EXPECT_EQ(s.md_batch_subscribe, c.md_batch_subscribe);
  // Fatal, since the lines below index both scans. Their order counts too: funds first, positions
  // second.
  ASSERT_EQ(s.scans.size(), 2u);
  EXPECT_EQ(s.scans[0].rt, TID_ReqQryTradingAccount);
  EXPECT_EQ(s.scans[0].seconds, c.account_scan_seconds);
  EXPECT_EQ(s.scans[1].rt, TID_ReqQryInvestorPosition);
  EXPECT_EQ(s.scans[1].seconds, c.position_scan_seconds);
}

INSTANTIATE_TEST_SUITE_P(Builds, CtpProfileSettings,
                         ::testing::Values(ProfileCase{CtpBackend::kCtp, "CTP|CTP", "CTP", 100, 10,
                                                       true, 10, 10, false},
                                           ProfileCase{CtpBackend::kKsb2c, "KSB2C|金仕达B2C",
                                                       "KSB2C", 1000, 0, false, 30, 60, true}),
                         [](const ::testing::TestParamInfo<ProfileCase>& info) {
                           // The log word serves as test name because the identity contains a bar,
                           // which GoogleTest does not accept in names.
                           return std::string(info.param.log_word);
                         });

}  // namespace

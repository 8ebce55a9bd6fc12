// The CTP market-data handler on its own (the ctp_md_handler library, without the CTP
// trader core): how a subscribe request reaches the API under each adapter's settings.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "adapters/ctp/ctp_md_spi.h"
#include "adapters/skeleton/adapter_skeleton.h"
#include "common/text_helpers.h"
#include "tests/adapters/adapter_test_support.h"
#include "tests/adapters/fake_md_api.h"
#include "tests/support/program_folder.h"

using adapter_test::FakeMdApi;
using adapter_test::make_request;

namespace {

struct SubscribeCase {
  const char* name;
  AdapterKind kind;
  const char* ids;
  int count;
  // The SubscribeMarketData calls, each the ids it passes.
  std::vector<std::vector<std::string>> calls;
};

void PrintTo(const SubscribeCase& c, std::ostream* os) { *os << c.name; }

class MdSubscribeTest : public ::testing::TestWithParam<SubscribeCase> {};

TEST_P(MdSubscribeTest, SubscribeReachesTheApiAsTheSettingsSay) {
  const SubscribeCase& c = GetParam();
  corvane::test::ProgramFolder folder;
  folder.enter();
  static AdapterTraits traits;
  traits.settings = adapter_settings(c.kind);
  skeleton::install_traits(&traits);
  CMdSpi spi(&FakeMdApi::Create);

  st_cpack connect = make_request(TID_MdConnect, "8001", 1);
  copy_field(connect.body.vsvarstr0, "127.0.0.1:41213");
  spi.DoRequest(&connect);
  st_cpack subscribe = make_request(TID_SubscribeMarketData, "8001", 2);
  copy_field(subscribe.body.vsvarstr0, c.ids);
  subscribe.body.lserial0 = c.count;
  spi.DoRequest(&subscribe);

  std::vector<std::vector<std::string>> calls;
  for (const auto& call : FakeMdApi::Last()->CallsOf("SubscribeMarketData")) {
    EXPECT_EQ(call.count, static_cast<int>(call.texts.size()));
    calls.push_back(call.texts);
  }
  EXPECT_EQ(calls, c.calls);
  // Every id is kept for the re-subscription after a reconnect, whatever the count.
  EXPECT_EQ(spi.Subscriptions(), (std::vector<std::string>{"cu1105", "rb1105"}));
}

using Ids = std::vector<std::string>;
const Ids kBoth{"cu1105", "rb1105"};

INSTANTIATE_TEST_SUITE_P(
    Settings, MdSubscribeTest,
    ::testing::Values(
        // One call per id.
        SubscribeCase{"Ctp", AdapterKind::kCtp, "cu1105,rb1105", 2, {{"cu1105"}, {"rb1105"}}},
        SubscribeCase{"Zdwp", AdapterKind::kZdwp, "cu1105,rb1105", 2, {{"cu1105"}, {"rb1105"}}},
        SubscribeCase{"Yswp", AdapterKind::kYswp, "cu1105,rb1105", 2, {{"cu1105"}, {"rb1105"}}},
        // One call with every id; the count never passes the ids given.
        SubscribeCase{"Xt", AdapterKind::kXt, "cu1105,rb1105", 2, {kBoth}},
        SubscribeCase{"XtCountAboveIds", AdapterKind::kXt, "cu1105,rb1105", 5, {kBoth}},
        SubscribeCase{"XtCountBelowIds", AdapterKind::kXt, "cu1105,rb1105", 1, {{"cu1105"}}},
        SubscribeCase{"XtNegativeCount", AdapterKind::kXt, "cu1105,rb1105", -3, {{}}},
        SubscribeCase{"Ksb2c", AdapterKind::kKsb2c, "cu1105,rb1105", 5, {kBoth}},
        SubscribeCase{"Ksb2c0", AdapterKind::kKsb2c0, "cu1105,,rb1105,", 5, {kBoth}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

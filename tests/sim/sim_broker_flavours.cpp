// The hello's flavour byte: which login rules apply to a session of each vendor API's
// stand-in, and which bytes the broker refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "tests/sim/broker_test_fixture.h"

namespace simbroker::test {
namespace {

// A trader connection whose hello names the flavour.
std::unique_ptr<BrokerClient> ConnectAs(uint16_t port, uint8_t flavour, Welcome* welcome) {
  auto c = std::make_unique<BrokerClient>();
  if (!c->Connect(port)) return nullptr;
  simbroker::Hello hello;
  std::memset(&hello, 0, sizeof(hello));
  hello.protocol_version = kProtocolVersion;
  hello.client_kind = kClientTrader;
  hello.private_resume = kResumeQuick;
  hello.public_resume = kResumeQuick;
  hello.flavour = flavour;
  SetText(hello.library_name, "flavour-test");
  c->Send(kind::kHello, 0, hello);
  if (auto f = c->TakeKind(kind::kWelcome)) *welcome = f->As<Welcome>();
  return c;
}

// The order account needs authentication (it has an auth code); each login below gives
// a wrong broker id and does not authenticate.
struct FlavourCase {
  const char* name;
  uint8_t flavour;
  int32_t login_error;
};

void PrintTo(const FlavourCase& c, std::ostream* os) { *os << c.name; }

class FlavourLogin : public BrokerTest, public ::testing::WithParamInterface<FlavourCase> {};

TEST_P(FlavourLogin, RulesOfTheFlavour) {
  const FlavourCase& p = GetParam();
  Welcome w{};
  auto c = ConnectAs(broker_->port(), p.flavour, &w);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(w.session_id, 0);
  Frame login = c->Login("8888", kTrader, kTraderPassword);
  EXPECT_EQ(login.error_id(), p.login_error);
  bool listed = false;
  for (const SessionInfo& s : broker_->Sessions()) {
    if (s.session_id != w.session_id) continue;
    listed = true;
    EXPECT_EQ(s.flavour, p.flavour);
  }
  EXPECT_TRUE(listed);
  // A wrong password is refused whatever the flavour.
  auto other = ConnectAs(broker_->port(), p.flavour, &w);
  ASSERT_NE(other, nullptr);
  Frame wrong = other->Login(kBroker, kTrader, "nope");
  EXPECT_EQ(wrong.error_id(), err::kInvalidLogin);
}

INSTANTIATE_TEST_SUITE_P(
    Flavours, FlavourLogin,
    ::testing::Values(FlavourCase{"Ctp", kFlavourCtp, err::kInvalidLogin},
                      FlavourCase{"KingstarApi", kFlavourKingstarApi, err::kInvalidLogin},
                      FlavourCase{"B2c", kFlavourB2c, 0}, FlavourCase{"Xt", kFlavourXt, 0},
                      FlavourCase{"ZhiDa", kFlavourZhiDa, 0},
                      FlavourCase{"EsunnyTrade", kFlavourEsunnyTrade, err::kNotAuthenticated}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BrokerTest, UnknownFlavourIsRefusedAtTheHello) {
  Welcome w{};
  auto c = ConnectAs(broker_->port(), kLastFlavour + 1, &w);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->WaitClosed());
  EXPECT_EQ(w.session_id, 0);
}

}  // namespace
}  // namespace simbroker::test

// The broker scene of the tests that trade one order account: 000201 at broker 9999 with
// an SHFE instrument (rb2701) and a DCE one (m2701), quotes set as simctl sets them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/program_folder.h"
#include "tests/terminal/support/broker_scene.h"

namespace terminal_test {

inline constexpr const char* kAccount = "000201";
inline constexpr const char* kPassword = "sim201";
inline constexpr const char* kBroker = "9999";
inline constexpr const char* kShfe = "rb2701";
inline constexpr const char* kDce = "m2701";

class OneAccountAgainstTheBroker : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string ini = std::string("[account ") + kAccount + "]\nbroker_id = " + kBroker +
                      "\npassword = " + kPassword + "\nbalance = 10000000\n\n";
    ini += std::string("[instrument ") + kShfe +
           "]\nproduct = rb\nexchange = SHFE\ntick = 1\nmultiplier = 10\nprice = 3500\n"
           "limit = 0.07\nmargin = 0.1\nfee_open_lot = 1\n\n";
    ini += std::string("[instrument ") + kDce +
           "]\nproduct = m\nexchange = DCE\ntick = 1\nmultiplier = 10\nprice = 2800\n"
           "limit = 0.07\nmargin = 0.1\nfee_open_lot = 1\n";
    scene_.Start(ini);
    ASSERT_FALSE(HasFatalFailure());
  }
  void TearDown() override { scene_.Stop(); }

  // The quote simctl's "quote INSTRUMENT --last L --bid B:100 --ask A:100" sets.
  void set_quote(const char* instrument, double last, double bid, double ask) {
    auto price = [](double v) { return std::to_string(static_cast<int>(v)); };
    scene_.Control({"quote", instrument, "--last", price(last), "--bid", price(bid) + ":100",
                    "--ask", price(ask) + ":100"});
  }

  BrokerScene scene_;
  corvane::test::ProgramFolder& folder_ = scene_.folder();
};

}  // namespace terminal_test

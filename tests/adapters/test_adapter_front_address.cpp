// The checked parser of a connect request's server address: a port that is no whole
// number from 1 to 65535 is refused, never wrapped to another port or read as 0.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "adapters/skeleton/front_address.h"

namespace {

using front_address::first_front;
using front_address::Front;

TEST(FrontAddress, FirstFrontOfTheText) {
  struct Case {
    const char* text;
    const char* host;  // null: refused
    int port;
  } cases[] = {
      {"127.0.0.1:7001", "127.0.0.1", 7001},
      {"tcp://10.0.0.2:41205", "10.0.0.2", 41205},
      {" front.example:1 ", "front.example", 1},
      {"127.0.0.1:65535", "127.0.0.1", 65535},
      {"127.0.0.1:7001,127.0.0.1:7002", "127.0.0.1", 7001},  // a list: its first
      {"127.0.0.1:7001;127.0.0.1:7002", "127.0.0.1", 7001},
      {"127.0.0.1:70000", nullptr, 0},  // (uint16_t) of atoi gave 4464: another server
      {"127.0.0.1:65536", nullptr, 0},  // gave 0
      {"127.0.0.1:4294974297", nullptr, 0},
      {"127.0.0.1:abc", nullptr, 0},  // atoi gave 0
      {"127.0.0.1:7001x", nullptr, 0},
      {"127.0.0.1:+7001", nullptr, 0},
      {"127.0.0.1:-7001", nullptr, 0},
      {"127.0.0.1: 7001", nullptr, 0},
      {"127.0.0.1:0", nullptr, 0},
      {"127.0.0.1:", nullptr, 0},
      {"127.0.0.1", nullptr, 0},
      {":7001", nullptr, 0},
      {"tcp://:7001", nullptr, 0},
      {"a b:7001", nullptr, 0},
      {"fe80::1:7001", nullptr, 0},
      {"", nullptr, 0},
      {" , ", nullptr, 0},
  };
  for (const auto& c : cases) {
    const std::optional<Front> front = first_front(c.text);
    if (!c.host) {
      EXPECT_FALSE(front) << c.text;
      continue;
    }
    ASSERT_TRUE(front) << c.text;
    EXPECT_EQ(front->host, c.host) << c.text;
    EXPECT_EQ(front->port, c.port) << c.text;
  }
}

TEST(FrontAddress, ListItemsAndText) {
  EXPECT_EQ(front_address::front_list(" a:1, ;b:2 ,"), (std::vector<std::string>{"a:1", "b:2"}));
  EXPECT_TRUE(front_address::front_list("").empty());
  EXPECT_EQ(front_address::to_text(Front{"h", 7001}), "h:7001");
  EXPECT_FALSE(front_address::parse_front("a:1,b:2"));  // one front, not a list
}

}  // namespace

// The server address of a connect request (vsvarstr0: "host:port", also "tcp://host:port";
// of a list of fronts separated by ',' or ';' the first): one checked parser for every
// adapter that hands a host and a port number to its vendor library. A port that is not a
// whole number from 1 to 65535 is refused, never wrapped or read as 0, so a bad address
// can never connect to another server.
//
// Any thread; no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace front_address {

struct Front {
  std::string host;
  int port = 0;  // 1 to 65535
};

// The first front of text: nullopt when it has no host, no ':' before the port, a blank
// or ':' inside the host, or a port that is not a whole number from 1 to 65535 ("70000",
// "abc", "7001x", "" are refused).
std::optional<Front> first_front(std::string_view text);

// One front ("host:port" or "tcp://host:port"), checked as first_front checks the first.
std::optional<Front> parse_front(std::string_view text);

// The items of a front list (',' or ';' between them), trimmed, empty items left out.
std::vector<std::string> front_list(std::string_view text);

// The address as logged and shown in refusals: "host:port".
std::string to_text(const Front& front);

}  // namespace front_address

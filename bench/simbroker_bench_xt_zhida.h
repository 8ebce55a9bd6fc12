// The XT and ZhiDa stand-ins' part of simbroker_bench: their sessions with the bench's
// simbrokerd and the comparisons of their order round trips with the loopback baseline.
#pragma once

#include <string>
#include <vector>

#include "bench/bench_compare.h"

namespace simbroker_bench {

// Accounts the two libraries trade on, one each.
constexpr const char* kXtInvestor = "900004";
constexpr const char* kZhiDaInvestor = "900005";

// Logs both libraries in at the broker on `port`; false (with *why) when one fails.
bool StartXtAndZhiDa(int port, const std::string& password, const std::string& instrument,
                     std::string* why);
void StopXtAndZhiDa();
// Their figures beside `baseline`.
std::vector<corvane::bench::Comparison> XtAndZhiDaComparisons(const char* baseline);

}  // namespace simbroker_bench

// The ForeignTradeApi.so part of simbroker_bench (simbroker_bench_esunny.cpp): its
// account, and its session with the benchmark's simbrokerd.
#pragma once

constexpr const char* kEsunnyBenchInvestor = "900004";
constexpr const char* kEsunnyBenchPassword = "bench-only";
// The benchmark's instrument (m2505) as commodity and contract, and a price that rests.
constexpr const char* kEsunnyBenchCommodity = "m";
constexpr const char* kEsunnyBenchContract = "2505";
constexpr double kEsunnyBenchRestingPrice = 2800;

// Logs in on the broker at 127.0.0.1:port; false when no session came up.
bool esunny_bench_start(int port);
void esunny_bench_stop();

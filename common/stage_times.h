// Timestamps at the hops of the copy-trading follow path (a sample account's order
// return from the broker to the hedge order at the broker), for the per-stage breakdown
// that copytrade_bench prints (docs/benchmarks.md).
//
// Compiled in only where CORVANE_STAGE_TIMES is defined: the CMake option of that name,
// which scripts/bench.sh turns on for the benchmark build. Elsewhere the macros are
// empty and the shipped libraries carry nothing. Where compiled in, a mark calls the
// program's sink, the exported functions corvane_stage_mark(int hop) and
// corvane_stage_log(int64_t ns) (found once per library with dlsym); a program without
// them pays one test of a null pointer per mark. A mark goes before the hand-off it
// times (before the push, the signal or the socket write), so that the next hop's mark
// can never come first.
#pragma once

#include <cstdint>

namespace corvane::stage {

// The hops in path order.
enum Hop : int {
  kBrokerSend,       // the broker wrote a record to a client's socket
  kLibraryReceive,   // the client library's link thread took a frame off the socket
  kAdapterPost,      // the adapter delivers a record to its callbacks
  kGatewayCallback,  // the gateway's fan-out to its receivers
  kEngineQueue,      // the engine queued a record for its dispatch thread
  kEngineDequeue,    // the engine's dispatch thread took a record
  kEngineRequest,    // a request entered the gateway's Fut_Request
  kAdapterQueue,     // the adapter queued an order for its ReporterThread
  kAdapterDequeue,   // the adapter's ReporterThread took an order
  kLibraryCall,      // the client library was handed a frame to send
  kLibrarySend,      // the client library wrote to its socket
  kBrokerReceive,    // the broker took a request frame off a socket
  kHopCount
};

}  // namespace corvane::stage

#ifdef CORVANE_STAGE_TIMES
#include <dlfcn.h>

namespace corvane::stage {

struct Sinks {
  void (*mark)(int hop);
  void (*log)(int64_t ns);
};

inline const Sinks& sinks() noexcept {
  static const Sinks found{
      reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "corvane_stage_mark")),
      reinterpret_cast<void (*)(int64_t)>(dlsym(RTLD_DEFAULT, "corvane_stage_log"))};
  return found;
}

inline void mark(Hop hop) noexcept {
  if (const auto sink = sinks().mark) sink(hop);
}

inline bool logs_timed() noexcept { return sinks().log != nullptr; }

inline void log_time(int64_t ns) noexcept {
  if (const auto sink = sinks().log) sink(ns);
}

}  // namespace corvane::stage

#define CORVANE_STAGE_MARK(hop) ::corvane::stage::mark(::corvane::stage::hop)
#else
#define CORVANE_STAGE_MARK(hop) static_cast<void>(0)
#endif

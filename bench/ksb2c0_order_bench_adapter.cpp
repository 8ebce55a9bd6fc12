// BA_KSB2C0's own code (the core, the skeleton, the exports) over a stand-in of the
// Kingstar B2C library's functions: it never talks to a server, its login answers at once
// and its request function takes the time of its entry when it is handed an order text
// (6021), then answers the order as accepted. The order benchmark measures up to that
// moment.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "adapters/ctp/ctp_api_factories.h"
#include "adapters/ksb2c0/ksb2c0_adapter.h"
#include "adapters/skeleton/adapter_exports.h"

namespace {

std::atomic<int64_t> g_request_ns{0};  // steady_clock time of the last 6021 entry
std::atomic<uint64_t> g_requests{0};   // how many 6021 texts came

// The function number of a request text: its fourth item.
std::string function_of(const char* text) {
  const char* at = text;
  for (int i = 0; i < 3 && at; ++i) {
    at = std::strchr(at, '|');
    if (at) ++at;
  }
  if (!at) return "";
  return std::string(at, std::strcspn(at, "|"));
}

void put(char* reply, const std::string& text) {
  std::snprintf(reply, kB2cTextSize, "%s", text.c_str());
}

int bench_error_text(int code, char* text, int size) {
  std::snprintf(text, static_cast<size_t>(size), "error %d", code);
  return 0;
}
int bench_init(int) { return 0; }
int bench_start() { return 0; }
int bench_reset() { return 0; }
int bench_pending() { return 0; }
int bench_fetch(char*, int* length) {
  *length = 0;
  return 0;
}

int bench_login(const char*, const char*, int, int, const char*, int, const char*, const char*,
                const char*, char* reply) {
  std::string text = "A|ST|6011|Y|BENCH|";
  for (int i = 5; i < 42; ++i) text.append(i == 41 ? "7|" : " |");
  put(reply, text);
  return 0;
}

int bench_request(const char* request, char* reply) {
  const std::string function = function_of(request);
  if (function == "6021") {
    g_request_ns.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count(),
                       std::memory_order_relaxed);
    g_requests.fetch_add(1, std::memory_order_release);
    // Order 1 accepted (status 'a'): number in item 4, instrument in 7, OrderSysID in 22.
    static const char* const accepted =
        "A|ST|6021|Y|1|A| |cu2501| |a| |0| |0| |0| |1|72010|0|0| |9900001|C01| |09:00:00| | | | | "
        "|SHFE| |9900001| |0|0|";
    std::snprintf(reply, kB2cTextSize, "%s", accepted);
    return 0;
  }
  std::snprintf(reply, kB2cTextSize, "A|ST|%s|Y|0|", function.c_str());
  return 0;
}

KsB2cFunctions bench_functions() {
  KsB2cFunctions f;
  f.error_text = bench_error_text;
  f.init_system = bench_init;
  f.start = bench_start;
  f.login = bench_login;
  f.reset_login = bench_reset;
  f.request = bench_request;
  f.pending_pushes = bench_pending;
  f.fetch_pushes = bench_fetch;
  return f;
}

const AdapterTraits& loaded_traits() {
  static const AdapterTraits traits = [] {
    ksb2c0_prepare_files();
    ksb2c0_install(bench_functions(), nullptr);
    AdapterTraits t = ksb2c0_traits();
    t.create_md_handler = nullptr;  // no market data in the benchmark
    return t;
  }();
  return traits;
}

}  // namespace

CORVANE_ADAPTER_EXPORTS(&loaded_traits())

extern "C" {
// How many order texts reached the library's request function, and the steady_clock time
// (ns) at which the last one did (written before the count, release/acquire).
CV_EXPORT uint64_t bench_b2c_order_requests(int64_t* last_request_ns) {
  uint64_t n = g_requests.load(std::memory_order_acquire);
  if (last_request_ns) *last_request_ns = g_request_ns.load(std::memory_order_relaxed);
  return n;
}
}

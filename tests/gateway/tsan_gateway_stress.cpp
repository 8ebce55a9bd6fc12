// The gateway under load: requests from several threads (each 800001 is echoed by its
// adapter synchronously, under the adapter's lock, on the requesting thread), pushes
// from the adapters' own threads (delivered under the adapter's lock through the
// gateway's fan-out), callback registrations and adapter reloads, and stop_tradeapi
// while all of that runs. A lock order that lets a request wait for an adapter's lock
// while a delivery waits for the gateway hangs this test; it must finish.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "common/text_helpers.h"
#include "gateway/st_cpack.h"
#include "tests/gateway/tradehub_library.h"
#include "tests/support/program_folder.h"

using corvane::test::ProgramFolder;
using corvane::test::TradehubLibrary;

namespace {

constexpr int kRequestThreads = 4;
constexpr int kRequestsPerThread = 20000;

// Three receivers. Each counts echoes per requesting thread (to prove the echo arrived
// before Fut_Request returned) and pushes in total; one also asks for a request id
// inside the delivery, as receivers may.
thread_local int t_echoes[3];
std::atomic<long> g_echoes[3];
std::atomic<long> g_pushes[3];
std::atomic<long> g_late_callback_calls{0};
FutGetNextRequestIdFn g_next_id = nullptr;

template <int K>
void CV_STDCALL receiver(st_cpack* pack) {
  if (pack->rt == TID_WriteLog) {
    ++t_echoes[K];
    g_echoes[K].fetch_add(1, std::memory_order_relaxed);
  } else if (pack->rt == TID_OnRtnOrder) {
    g_pushes[K].fetch_add(1, std::memory_order_relaxed);
  }
  if (K == 2) g_next_id();
}

void CV_STDCALL late_receiver(st_cpack*) { g_late_callback_calls.fetch_add(1); }

TEST(GatewayStress, RequestsDeliveriesAndStopAllFinish) {
  ProgramFolder folder;
  folder.link("Tradehub.so");
  folder.link_test_library("gwtest_stress_a.so", "BA_SA.so");
  folder.link_test_library("gwtest_stress_b.so", "BA_SB.so");
  folder.enter();
  TradehubLibrary lib(folder);
  g_next_id = lib.Fut_GetNextRequestID;

  lib.RegOnResponse(&receiver<0>);
  lib.RegOnResponse(&receiver<1>);
  lib.RegOnResponse(&receiver<2>);
  ASSERT_EQ(lib.identities(), "SA|stress a;SB|stress b;");
  lib.start_mdapi();
  lib.start_tradeapi();  // each adapter starts two push threads

  std::atomic<int> done_requests{0};
  std::atomic<bool> echo_out_of_order{false};
  std::vector<std::thread> requesters;
  for (int t = 0; t < kRequestThreads; ++t) {
    requesters.emplace_back([&, t] {
      st_cpack pack;
      clear_cpack(pack);
      pack.rt = TID_WriteLog;
      copy_field(pack.account, t % 2 ? "ACC-B" : "ACC-A");
      copy_field(pack.intf_id, t % 2 ? "SB" : "SA");
      copy_field(pack.body.vsvarstr0, "stress");
      for (int i = 0; i < kRequestsPerThread; ++i) {
        const int before[3] = {t_echoes[0], t_echoes[1], t_echoes[2]};
        pack.rid = 0;
        lib.Fut_Request(&pack);
        for (int k = 0; k < 3; ++k)
          if (t_echoes[k] != before[k] + 1) echo_out_of_order = true;
        done_requests.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }

  // Registrations and reloads while deliveries run.
  std::thread reloader([&] {
    lib.RegOnResponse(&late_receiver);
    for (int i = 0; i < 20; ++i) {
      char text[kIntfaceTextMax + 1];
      lib.get_intface(text);
    }
  });

  // Stop the trading side in the middle of it all: once pushes flow and half of the
  // requests are done.
  while (g_pushes[0].load() < 1000 ||
         done_requests.load() < kRequestThreads * kRequestsPerThread / 2)
    std::this_thread::yield();
  lib.stop_tradeapi();
  const long pushes_at_stop = g_pushes[0].load();

  for (std::thread& t : requesters) t.join();
  reloader.join();
  lib.stop_mdapi();

  EXPECT_FALSE(echo_out_of_order) << "an echo arrived after Fut_Request returned";
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(g_echoes[k].load(), kRequestThreads * kRequestsPerThread) << "receiver " << k;
    EXPECT_EQ(g_pushes[k].load(), pushes_at_stop) << "pushes after stop, receiver " << k;
  }
  EXPECT_GT(g_late_callback_calls.load(), 0);
}

}  // namespace

// StrategyHost: what the STG_ exports of Strathost.so do.
//
// The controller registers callbacks, starts and stops the host and sends 700100-700104
// records; answers reach it through post_response. The host registers two gateway
// callbacks: OnResponse (the built-in strategies' records and the caches) and
// OnMarketData (quotes and returns for the plug-ins). Both only copy into queues and
// caches. Three kinds of thread work the queues: MDThread offers quotes and returns to
// the plug-in instances, ArbThread runs the built-in strategies, and one StrategyThread
// per plug-in instance (PluginHost). Each waits for its queue's wake-up event (at most
// 1 ms) when idle.
//
// Locks (docs/locking.md, "Strategy host"): the lifecycle mutex (Start/Stop only; a
// queue thread only tries it, so a start or stop that waits for that thread never waits
// for it in turn); the plug-in map lock and an instance lock are never held together;
// the built-in strategies' lock (ArbStrategies); the queue locks, the cache lock and the
// callback lock are leaves. No lock of the host is held while a controller callback
// runs: the built-in strategies queue their status records and post them after their
// pass, answers are posted after the operation they answer. A controller callback may
// therefore send any request and call STG_Start or STG_Stop; on ArbThread such a call is
// skipped (logged) while another thread is starting or stopping the host.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "common/sync.h"
#include "common/thread_base.h"
#include "copytrade/gateway_link.h"
#include "gateway/record_queue.h"
#include "strategy/builtin_strategies.h"
#include "strategy/host_cache.h"
#include "strategy/plugin_host.h"
#include "strategy/plugin_services.h"

// The first bytes of a request body a built-in strategy's answers carry: its parameter
// block.
constexpr size_t kStrategyParamBytes = 2784;

struct HostLink {
  GatewayLink gateway;
  void(CV_STDCALL* stapi_init)() = nullptr;
  void(CV_STDCALL* stapi_uninit)() = nullptr;
  WriteLogFn write_log = nullptr;
};

class StrategyHost;

// One of the host's two queue workers.
class HostQueueThread : public ThreadBase {
 public:
  enum Kind { kArb, kMarketData };
  HostQueueThread(StrategyHost* host, Kind kind);
  ~HostQueueThread() override;
  bool OnStart() override;
  void Run() override;
  void OnStop() override;

 private:
  StrategyHost* host_;
  Kind kind_;
};

class StrategyHost {
 public:
  // on_response and on_market_data are the library's functions that forward to
  // OnResponse and OnMarketData; Start registers them with the gateway.
  StrategyHost(const HostLink& link, OnResponseCallback on_response,
               OnResponseCallback on_market_data);
  ~StrategyHost();
  StrategyHost(const StrategyHost&) = delete;
  StrategyHost& operator=(const StrategyHost&) = delete;

  // Replaces the built-in strategies; before Start.
  void SetBuiltins(std::unique_ptr<BuiltinStrategies> builtins);

  // Adds a controller callback (a callback already added is not added again).
  void RegisterController(OnResponseCallback callback);
  int NextRequestId();
  // 0, or -1 for a type the host does not take (700102 among them).
  int Request(const st_cpack* record);
  // Opens the log, initialises Stratkit, registers the gateway callbacks, starts MDThread
  // and ArbThread and scans the plug-ins. false (logged) when already started.
  bool Start();
  // Stops every thread (creation order), destroys the plug-in instances and stops the
  // built-in strategies. Records arriving afterwards are not queued. Nothing when not
  // started.
  void Stop();
  bool started() const { return started_.load(); }

  // Gateway callbacks (any delivering thread).
  void OnResponse(const st_cpack* record);
  void OnMarketData(const st_cpack* record);

  // Builds an answer (rt, rid, the last flag, data copied into the body, the error of
  // info when its ErrorID is not 0) and hands it to every controller callback.
  void PostResponse(uint32_t rt, bool last, uint32_t rid, const void* data, size_t length,
                    const CThostFtdcRspInfoField* info);

  HostCache& cache() { return cache_; }
  PluginHost& plugins() { return plugins_; }
  RecordQueue& builtin_queue() { return builtin_queue_; }
  RecordQueue& plugin_queue() { return plugin_queue_; }
  const HostLink& link() const { return link_; }

 private:
  friend class HostQueueThread;

  // True on one of this host's queue threads.
  bool OnQueueThread() const;
  // Takes the lifecycle mutex; on a queue thread only when it is free (false, logged).
  bool LockLifecycle(std::unique_lock<std::mutex>& guard, const char* what);
  // Joins the queue threads a stop left running on themselves (not the calling thread).
  void JoinRetiredThreads();
  // One pass of each thread: true when something was processed.
  bool ArbPass();
  bool MarketDataPass();
  void PluginRequest(const st_cpack& request, bool start);
  void ListPlugins(const st_cpack& request, const std::string& name);

  const HostLink link_;
  const OnResponseCallback on_response_;
  const OnResponseCallback on_market_data_;

  std::mutex lifecycle_;  // Start and Stop
  std::atomic<bool> started_{false};
  std::atomic<bool> accepting_{false};  // queues take records only while started

  CCritSec callbacks_lock_;  // a leaf: the controller callbacks
  std::vector<OnResponseCallback> callbacks_;

  HostCache cache_;
  RecordQueue builtin_queue_{"内置策略"};
  RecordQueue plugin_queue_{"插件行情"};
  CMutexEvent arb_wake_;
  CMutexEvent md_wake_;
  std::unique_ptr<BuiltinStrategies> builtins_;
  PluginHost plugins_;
  std::vector<std::unique_ptr<HostQueueThread>> threads_;  // creation order
  // Queue threads stopped from their own callback: still ending (lifecycle mutex).
  std::vector<std::unique_ptr<HostQueueThread>> retired_;
};

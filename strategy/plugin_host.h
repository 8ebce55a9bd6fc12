// PluginHost: the plug-in strategies of the program's Expert/ folder, one ExpertInstance
// and one StrategyThread per description, in a map by instance name.
//
// Threads: Scan, Start/Stop/List (controller) and Offer (MDThread) take the plug-in map
// lock, then an instance's lock. StopThreads and DestroyAll run at the host's stop with
// no other lock held; nothing calls into the host while they run except the gateway's
// deliveries, which never reach this class.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/sync.h"
#include "common/thread_base.h"
#include "gateway/st_cpack.h"
#include "strategy/expert_instance.h"
#include "strategy/plugin_services.h"

// Runs one instance: dispatches its records; waits for the next one on the instance's
// wake-up event (at most 1 ms) when none is queued.
class StrategyThread : public ThreadBase {
 public:
  explicit StrategyThread(ExpertInstance* instance);
  ~StrategyThread() override;
  bool OnStart() override;
  void Run() override;
  void OnStop() override;

 private:
  ExpertInstance* instance_;
};

class PluginHost {
 public:
  explicit PluginHost(const PluginServices& services);
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // Creates an instance for each "Expert/*.ini" of the program's folder (in name order)
  // and starts its thread. A description whose instance name is taken is skipped
  // (logged). Returns how many instances were added.
  int Scan();
  // Offers a record to every instance (MDThread).
  void Offer(const st_cpack& record);

  struct Result {
    std::string name;
    bool ok = false;
  };
  // Starts (or stops) the instance named name, or every instance for "all"; one result
  // per instance acted on, in name order.
  std::vector<Result> Start(const std::string& name);
  std::vector<Result> Stop(const std::string& name);

  struct Entry {
    std::string name;
    ExpertInstance::Listing listing;
  };
  // The instance named name, or every instance when name is empty.
  std::vector<Entry> List(const std::string& name) const;

  // Asks every StrategyThread to stop and waits for each, in creation order.
  void StopThreads();
  // Stops and destroys every instance (unloading its library) and empties the map.
  // REQUIRES: the threads are stopped.
  void DestroyAll();

  // The instance named name, or null (tests).
  ExpertInstance* Find(const std::string& name) const;
  size_t size() const;

 private:
  struct Slot {
    std::unique_ptr<ExpertInstance> instance;
    std::unique_ptr<StrategyThread> thread;
  };
  template <class Fn>
  std::vector<Result> ForMatching(const std::string& name, Fn fn);

  const PluginServices services_;
  mutable CCritSec map_lock_;             // the plug-in map lock
  std::map<std::string, Slot> slots_;     // by instance name
  std::vector<StrategyThread*> threads_;  // creation order; owned by slots_
};

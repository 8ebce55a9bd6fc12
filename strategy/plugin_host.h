// PluginHost: the plug-in strategies of the program's Expert/ folder, one ExpertInstance
// and one StrategyThread per description, in a map by instance name.
//
// Threads: Scan, Start/Stop/List (controller), Offer (MDThread) and StopAll (the host's
// stop) take the plug-in map lock only to read or change the map and never wait for an
// instance under it (offering and listing take no instance lock; the others act after
// releasing it), so a plug-in that does not return delays only its own instance. Start,
// Stop and StopAll wait for a busy instance at most kPluginWaitMs (scaled_ms) and then
// give up (logged): a stop is answered with an error, and the host's stop abandons the
// instance (its thread and object are kept, never deleted under the plug-in, until its
// thread has ended).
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

// How long a start, stop or the host's stop waits for a plug-in operation in progress.
constexpr int kPluginWaitMs = 3000;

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
    bool busy = false;  // the plug-in did not return within the wait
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

  // Asks every StrategyThread to stop and waits for them, together at most
  // kPluginWaitMs; then stops and destroys every instance and empties the map. An
  // instance whose thread did not end, or whose lock did not come free, in that time is
  // abandoned (logged with its name); an abandoned instance whose thread has ended since
  // is stopped and destroyed by the next Scan or StopAll.
  void StopAll();

  // The instance named name, or null (tests).
  ExpertInstance* Find(const std::string& name) const;
  size_t size() const;

 private:
  struct Slot {
    std::shared_ptr<ExpertInstance> instance;
    std::unique_ptr<StrategyThread> thread;
    uint64_t order = 0;  // creation order
  };
  // Destroys the abandoned instances whose threads have ended (the plug-in returned).
  void ReapAbandoned();
  // The instances named name (every one for "all"), in name order.
  std::vector<std::pair<std::string, std::shared_ptr<ExpertInstance>>> Matching(
      const std::string& name) const;

  const PluginServices services_;
  mutable CCritSec map_lock_;          // the plug-in map lock
  std::map<std::string, Slot> slots_;  // by instance name
  uint64_t created_ = 0;
  std::vector<Slot> abandoned_;  // kept while their threads run (ReapAbandoned)
};

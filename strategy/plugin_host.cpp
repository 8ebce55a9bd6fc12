/*
 * Runs each plug-in strategy on a thread of its own and starts, stops, lists and feeds the
 * instances by name. Scan builds a slot (instance and thread) outside map_lock_ and moves it into
 * the map; Offer queues records there, and the thread's loop dispatches them. Start and Stop work
 * on shared pointers copied out by Matching, so they wait for a busy instance with the map lock
 * free. StopAll takes over the slots, signals the threads and waits for them against one common
 * deadline.
 */
#include "strategy/plugin_host.h"

#include <algorithm>

#include "common/clock.h"
#include "common/intervals.h"
#include "common/log.h"
#include "common/platform.h"
#include "strategy/expert_names.h"

StrategyThread::StrategyThread(ExpertInstance* instance)
    : ThreadBase("ThreadBase"), instance_(instance) {}

// The thread has to end while this derived part still exists, because Run reads instance_.
StrategyThread::~StrategyThread() { Stop(); }

bool StrategyThread::OnStart() {
  print_log("StrategyThread线程启动 %u", platform::current_thread_id());
  return true;
}

void StrategyThread::OnStop() {
  print_log("StrategyThread线程停止 %u", platform::current_thread_id());
}

void StrategyThread::Run() {
  CMutexEvent& wake = instance_->wake();
  // The stop flag is checked before each Dispatch, so a stop takes effect after the record in
  // progress and can leave others queued.
  while (!IsStopRequested()) {
    if (instance_->Dispatch()) continue;
    wake.Lock();
    // A Signal sent between the empty Dispatch and this wait may be missed; the timeout keeps the
    // resulting delay to about 1 ms.
    wake.TimedWait(1);
    wake.Unlock();
  }
}

PluginHost::PluginHost(const PluginServices& services) : services_(services) {}

PluginHost::~PluginHost() { StopAll(); }

void PluginHost::ReapAbandoned() {
  // Finished slots are moved out first, so that joining and Destroy happen with the map lock free.
  std::vector<Slot> finished;
  {
    CPCritSec guard(&map_lock_);
    for (auto it = abandoned_.begin(); it != abandoned_.end();) {
      if (it->thread->IsFinished()) {
        finished.push_back(std::move(*it));
        it = abandoned_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (Slot& slot : finished) {
    slot.thread.reset();  // joins the ended thread
    if (slot.instance->Destroy(0)) {
      print_log("策略[%s]已返回，现在卸载", slot.instance->name().c_str());
      continue;
    }
    CPCritSec guard(&map_lock_);
    abandoned_.push_back(std::move(slot));  // its lock is still held: later
  }
}

int PluginHost::Scan() {
  ReapAbandoned();
  const std::string folder = module_dir() + "Expert/";
  std::vector<platform::FoundFile> files = platform::find_files(folder, "*.ini");
  int added = 0;
  for (const platform::FoundFile& file : files) {
    if (file.is_dir) continue;
    print_log("%s", file.name.c_str());
    const std::string name = instance_name_of(file.name);
    if (name.empty()) {
      print_log("策略描述[%s]没有实例名，跳过", file.name.c_str());
      continue;
    }
    {
      // This early check avoids running CreateStrategy for a name already taken; the lock is then
      // released, so the name is checked again before insertion.
      CPCritSec guard(&map_lock_);
      if (slots_.count(name) != 0) {
        print_log("策略描述[%s]的实例名[%s]已被使用，跳过", file.name.c_str(), name.c_str());
        continue;
      }
    }
    // The plug-in's CreateStrategy runs with no lock of the map held.
    Slot slot;
    slot.instance = std::make_shared<ExpertInstance>(name, folder + file.name, services_);
    // Create returns before the slot enters the map and before the thread starts, so neither Offer
    // nor Dispatch reaches a half-built instance.
    slot.instance->Create();
    slot.thread = std::make_unique<StrategyThread>(slot.instance.get());
    StrategyThread* thread = slot.thread.get();
    {
      CPCritSec guard(&map_lock_);
      if (slots_.count(name) != 0) continue;  // a scan of another thread took the name
      // The map sorts by name, so the creation order is kept separately for StopAll.
      slot.order = ++created_;
      slots_.emplace(name, std::move(slot));
    }
    thread->Start();
    ++added;
  }
  return added;
}

void PluginHost::Offer(const st_cpack& record) {
  const std::string instrument = offer_key(record);  // once for every instance
  // A record without an instrument key goes to no instance.
  if (instrument.empty()) return;
  CPCritSec guard(&map_lock_);
  // Offering takes no instance lock: a busy instance only queues.
  for (auto& [name, slot] : slots_) slot.instance->Offer(record, instrument);
}

// The shared pointers keep an instance alive for a caller still working on it after StopAll has
// emptied the map. An unknown name gives an empty list.
std::vector<std::pair<std::string, std::shared_ptr<ExpertInstance>>> PluginHost::Matching(
    const std::string& name) const {
  std::vector<std::pair<std::string, std::shared_ptr<ExpertInstance>>> found;
  CPCritSec guard(&map_lock_);
  for (const auto& [instance_name, slot] : slots_) {
    if (name != "all" && instance_name != name) continue;
    found.emplace_back(instance_name, slot.instance);
  }
  return found;
}

std::vector<PluginHost::Result> PluginHost::Start(const std::string& name) {
  std::vector<Result> results;
  for (auto& [instance_name, instance] : Matching(name)) {
    // Each instance gets the full wait, so "all" with three busy instances can take about 3 * 3000
    // = 9000 ms before scaling.
    const ExpertInstance::Outcome outcome = instance->Start(scaled_ms(kPluginWaitMs));
    results.push_back({instance_name, outcome == ExpertInstance::Outcome::kDone,
                       outcome == ExpertInstance::Outcome::kBusy});
  }
  return results;
}

std::vector<PluginHost::Result> PluginHost::Stop(const std::string& name) {
  std::vector<Result> results;
  for (auto& [instance_name, instance] : Matching(name)) {
    const bool busy = instance->Stop(scaled_ms(kPluginWaitMs)) == ExpertInstance::Outcome::kBusy;
    results.push_back({instance_name, !busy, busy});
  }
  return results;
}

std::vector<PluginHost::Entry> PluginHost::List(const std::string& name) const {
  std::vector<Entry> entries;
  CPCritSec guard(&map_lock_);
  for (const auto& [instance_name, slot] : slots_) {
    // Here the empty name selects every instance; "all" is compared like an ordinary name.
    if (!name.empty() && instance_name != name) continue;
    entries.push_back({instance_name, slot.instance->List()});  // no instance lock
  }
  return entries;
}

void PluginHost::StopAll() {
  ReapAbandoned();
  std::vector<Slot> slots;
  {
    // Once the map is empty, Offer, Start and Stop no longer find these instances.
    CPCritSec guard(&map_lock_);
    for (auto& [name, slot] : slots_) slots.push_back(std::move(slot));
    slots_.clear();
  }
  std::sort(slots.begin(), slots.end(),
            [](const Slot& a, const Slot& b) { return a.order < b.order; });
  const int wait_ms = scaled_ms(kPluginWaitMs);
  const uint64_t deadline = clock_now_ms() + static_cast<uint64_t>(wait_ms);
  // Rounds up: 2500 ms left gives 3 s and 1 ms gives 1 s, so the thread waits can overrun the
  // deadline by just under a second.
  auto left_s = [&] {
    const uint64_t now = clock_now_ms();
    // WaitFinished counts whole seconds; 0 only looks.
    return now >= deadline ? 0 : static_cast<int>((deadline - now + 999) / 1000);
  };
  // All threads are told to stop before any is waited for, so they wind down in parallel within
  // the shared time. The signal wakes those that are idle.
  for (Slot& slot : slots) {
    slot.thread->SetStop();
    slot.instance->wake().Signal();
  }
  for (Slot& slot : slots) {
    const std::string& name = slot.instance->name();
    bool ended = slot.thread->WaitFinished(left_s());
    if (ended) {
      slot.thread.reset();  // joins the ended thread
      // Destroy gets only what is left of the shared deadline, 0 once it has passed; a Start or
      // Stop call may still be holding the instance.
      const uint64_t now = clock_now_ms();
      const int left_ms = now >= deadline ? 0 : static_cast<int>(deadline - now);
      ended = slot.instance->Destroy(left_ms);
    }
    if (!ended) {
      print_log(
          "STG_Stop: 策略[%s]在%d毫秒内没有结束(插件代码没有返回)，放弃等待；"
          "它的线程和对象保留到插件代码返回",
          name.c_str(), wait_ms);
      CPCritSec guard(&map_lock_);
      abandoned_.push_back(std::move(slot));
    }
  }
}

// The raw pointer does not keep the instance alive, so it must not be used after a StopAll.
ExpertInstance* PluginHost::Find(const std::string& name) const {
  CPCritSec guard(&map_lock_);
  auto found = slots_.find(name);
  return found == slots_.end() ? nullptr : found->second.instance.get();
}

// Abandoned instances are not counted.
size_t PluginHost::size() const {
  CPCritSec guard(&map_lock_);
  return slots_.size();
}

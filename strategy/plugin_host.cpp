#include "strategy/plugin_host.h"

#include "common/log.h"
#include "common/platform.h"
#include "strategy/expert_names.h"

StrategyThread::StrategyThread(ExpertInstance* instance)
    : ThreadBase("ThreadBase"), instance_(instance) {}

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
  while (!IsStopRequested()) {
    if (instance_->Dispatch()) continue;
    wake.Lock();
    wake.TimedWait(1);
    wake.Unlock();
  }
}

PluginHost::PluginHost(const PluginServices& services) : services_(services) {}

PluginHost::~PluginHost() {
  StopThreads();
  DestroyAll();
}

int PluginHost::Scan() {
  const std::string folder = module_dir() + "Expert/";
  std::vector<platform::FoundFile> files = platform::find_files(folder, "*.ini");
  CPCritSec guard(&map_lock_);
  int added = 0;
  for (const platform::FoundFile& file : files) {
    if (file.is_dir) continue;
    print_log("%s", file.name.c_str());
    const std::string name = instance_name_of(file.name);
    if (name.empty()) {
      print_log("策略描述[%s]没有实例名，跳过", file.name.c_str());
      continue;
    }
    if (slots_.count(name) != 0) {
      print_log("策略描述[%s]的实例名[%s]已被使用，跳过", file.name.c_str(), name.c_str());
      continue;
    }
    Slot slot;
    slot.instance = std::make_unique<ExpertInstance>(name, folder + file.name, services_);
    slot.instance->Create();
    slot.thread = std::make_unique<StrategyThread>(slot.instance.get());
    StrategyThread* thread = slot.thread.get();
    slots_.emplace(name, std::move(slot));
    threads_.push_back(thread);
    thread->Start();
    ++added;
  }
  return added;
}

void PluginHost::Offer(const st_cpack& record) {
  CPCritSec guard(&map_lock_);
  const std::string instrument = offer_key(record);  // once for every instance
  if (instrument.empty()) return;
  for (auto& [name, slot] : slots_) slot.instance->Offer(record, instrument);
}

template <class Fn>
std::vector<PluginHost::Result> PluginHost::ForMatching(const std::string& name, Fn fn) {
  std::vector<Result> results;
  CPCritSec guard(&map_lock_);
  for (auto& [instance_name, slot] : slots_) {
    if (name != "all" && instance_name != name) continue;
    results.push_back({instance_name, fn(*slot.instance)});
  }
  return results;
}

std::vector<PluginHost::Result> PluginHost::Start(const std::string& name) {
  return ForMatching(name, [](ExpertInstance& instance) { return instance.Start(); });
}

std::vector<PluginHost::Result> PluginHost::Stop(const std::string& name) {
  return ForMatching(name, [](ExpertInstance& instance) {
    instance.Stop();
    return true;
  });
}

std::vector<PluginHost::Entry> PluginHost::List(const std::string& name) const {
  std::vector<Entry> entries;
  CPCritSec guard(&map_lock_);
  for (const auto& [instance_name, slot] : slots_) {
    if (!name.empty() && instance_name != name) continue;
    entries.push_back({instance_name, slot.instance->List()});
  }
  return entries;
}

void PluginHost::StopThreads() {
  std::vector<StrategyThread*> threads;
  {
    CPCritSec guard(&map_lock_);
    threads = threads_;
  }
  for (StrategyThread* thread : threads) thread->Stop();
}

void PluginHost::DestroyAll() {
  std::map<std::string, Slot> slots;
  {
    CPCritSec guard(&map_lock_);
    slots.swap(slots_);
    threads_.clear();
  }
  for (auto& [name, slot] : slots) {
    slot.thread.reset();  // already stopped; joins nothing
    slot.instance->Destroy();
  }
}

ExpertInstance* PluginHost::Find(const std::string& name) const {
  CPCritSec guard(&map_lock_);
  auto found = slots_.find(name);
  return found == slots_.end() ? nullptr : found->second.instance.get();
}

size_t PluginHost::size() const {
  CPCritSec guard(&map_lock_);
  return slots_.size();
}

// ExpertInstance: one plug-in strategy described by one "Expert/<name>.ini" file.
//
// Create reads the description and loads the library "Expert/<strategy>.so" of the
// program's folder: only a bare checked name, by absolute path, a regular file, whose
// StrategyAbiVersion export matches the host's. The instance owns the strategy object
// and the library; without them it lists from its description and never starts.
//
// Threads: the controller's thread creates, starts, stops and lists; MDThread offers
// records; the instance's StrategyThread dispatches them. Every call into plug-in code
// runs under the instance lock (so a plug-in's operations never overlap) and catches
// exceptions: the instance then stops. Locks: the plug-in map lock (PluginHost) before
// the instance lock; the queue's lock and the description lock are leaves. The instance
// lock is held while the plug-in sends requests (the adapters' locks come after it), so
// no gateway delivery may take it: the delivering threads reach only the queues.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "common/gcc_attributes.h"
#include "common/platform.h"
#include "common/sync.h"
#include "gateway/record_queue.h"
#include "gateway/st_cpack.h"
#include "strategy/plugin_services.h"
#include "strategy/tick_classifier.h"

class StrategyBase;

// The instrument (UTF-8) a record is offered under: the InstrumentID of a quote (300005),
// an order (400003) or a trade (400004); empty for other records.
std::string offer_key(const st_cpack& record);

class ExpertInstance {
 public:
  // name: the instance name; config_path: the description file's absolute path.
  ExpertInstance(std::string name, std::string config_path, const PluginServices& services);
  // Destroy().
  ~ExpertInstance();
  ExpertInstance(const ExpertInstance&) = delete;
  ExpertInstance& operator=(const ExpertInstance&) = delete;

  // Reads the description and loads the plug-in (logged either way). Called once.
  void Create();
  // Re-reads instrument and comment, runs DoInit and subscribes the instruments. false
  // without a strategy, or when DoInit refused or threw. A running instance is
  // initialised and subscribed again.
  bool Start();
  // Stops a running instance (DoDeInit); nothing when stopped.
  void Stop();
  // MDThread: queues a quote (300005), order (400003) or trade (400004) whose instrument
  // (offer_key of the record) is listed, while the instance runs, and wakes its thread.
  // true when queued.
  bool Offer(const st_cpack& record, const std::string& instrument);
  // StrategyThread: hands one queued record to the plug-in while the instance runs;
  // true when one was processed.
  bool Dispatch();
  // Stops the instance, deletes the strategy and unloads the library.
  void Destroy();

  struct Listing {
    std::string strategy;    // the library base name of the description
    std::string instrument;  // UTF-8
    std::string comment;
    bool running = false;
  };
  Listing List() const;

  const std::string& name() const { return name_; }
  bool running() const { return running_.load(); }
  bool loaded() const;
  // Signalled after each queued record; the StrategyThread waits on it.
  CMutexEvent& wake() { return wake_; }
  uint64_t dropped() const { return queue_.Dropped(); }

 private:
  // REQUIRES: lock_ held. Reads strategy, instrument and comment of the description; of
  // an instrument list over 99 bytes only the whole ids that fit (what is left out is
  // logged).
  void ReadDescription();
  // REQUIRES: lock_ held. Logs an exception thrown by the plug-in's operation and stops
  // the instance.
  void Failed(const char* operation, const char* what);
  // REQUIRES: lock_ held.
  void StopLocked();
  void Subscribe(const std::string& instruments);
  void Log(const char* format, ...) CV_PRINTF(2, 3);

  const std::string name_;
  const std::string config_path_;
  const PluginServices services_;

  mutable CCritSec lock_;  // the instance lock
  RecordQueue queue_;
  CMutexEvent wake_;
  platform::SharedLibrary library_;
  StrategyBase* strategy_ = nullptr;
  std::atomic<bool> running_{false};
  TickClassifier classifier_;

  mutable std::mutex description_lock_;  // a leaf: guards the three texts below
  std::string strategy_name_;
  std::string instrument_;
  std::string comment_;
};

// The plug-in the host's tests load from a program folder's Expert/. Its description
// picks its behaviour:
//   init=<n>        DoInit's result (default 0)
//   throw=<where>   init, execute, order, trade or deinit: throws there
//   order=1         sends one order (STAPI_SendOrder) on each quote, at its last price
//   hang=1          DoExecute waits on the probe adapter's latch (probe_latch_wait)
//   crash=1         DoExecute writes through a null pointer
//   thread=1        DoInit starts a thread that runs in the library for ever, never
//                   joined (probe_thread_beats counts its rounds)
// It reports what it sees as STAPI_WriteLog lines, which the probe adapter records:
//   "probe|<name>|init", "probe|<name>|tick|<instrument>|<class>|<volume change>|
//   <open-interest change>", "probe|<name>|order|<instrument>", "probe|<name>|trade|
//   <instrument>", "probe|<name>|deinit", "probe|<name>|destroy".
//   "probe|<name>|hang" (before waiting on the latch).
// Built with PROBE_OTHER_ABI it reports another ABI version than the host's; built with
// PROBE_NULL_CREATE its CreateStrategy returns null.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "strategy/strategy_sdk.h"

namespace {

std::string ReadKey(const char* path, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "";
}

// The probe adapter's latch, found beside the Expert/ folder of the description.
void WaitOnLatch(const std::string& config_file) {
  const std::string expert = config_file.substr(0, config_file.rfind('/'));
  const std::string adapter = expert.substr(0, expert.rfind('/') + 1) + "BA_TST.so";
  void* library = dlopen(adapter.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return;
  auto wait = reinterpret_cast<void (*)()>(dlsym(library, "probe_latch_wait"));
  if (wait) wait();
  dlclose(library);
}

}  // namespace

extern "C" {
CV_EXPORT std::atomic<long> probe_thread_beats{0};
}

class ProbeStrategy : public StrategyBase {
 public:
  ~ProbeStrategy() override { Report("destroy"); }

  int DoInit() override {
    throw_at_ = ReadKey(config_file, "throw");
    orders_ = ReadKey(config_file, "order") == "1";
    hang_ = ReadKey(config_file, "hang") == "1";
    crash_ = ReadKey(config_file, "crash") == "1";
    Report("init");
    if (ReadKey(config_file, "thread") == "1") {
      std::thread([] {
        for (;;) {
          ++probe_thread_beats;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }).detach();
    }
    if (throw_at_ == "init") throw std::runtime_error("probe init");
    const std::string result = ReadKey(config_file, "init");
    return result.empty() ? 0 : std::stoi(result);
  }
  int DoDeInit() override {
    Report("deinit");
    if (throw_at_ == "deinit") throw std::runtime_error("probe deinit");
    return 0;
  }
  int DoExecute(CThostFtdcDepthMarketDataField* quote) override {
    char line[200];
    std::snprintf(line, sizeof line, "tick|%s|%d|%.0f|%.0f", quote->InstrumentID,
                  quote->UpdateMillisec, quote->CurrDelta, quote->PreDelta);
    Report(line);
    if (throw_at_ == "execute") throw std::runtime_error("probe execute");
    if (hang_) {
      Report("hang");
      WaitOnLatch(config_file);
    }
    if (crash_) *static_cast<volatile int*>(null_) = 1;
    if (orders_) STAPI_SendOrder(quote->InstrumentID, quote->LastPrice, 1, '0', '0', '1');
    return 0;
  }
  void OnRtnOrder(CThostFtdcOrderField* order) override {
    Report(std::string("order|") + order->InstrumentID);
    if (throw_at_ == "order") throw std::runtime_error("probe order");
  }
  void OnRtnTrade(CThostFtdcTradeField* trade) override {
    Report(std::string("trade|") + trade->InstrumentID);
    if (throw_at_ == "trade") throw 42;  // not even a std::exception
  }

 private:
  void Report(const std::string& what) {
    STAPI_WriteLog(("probe|" + std::string(name) + "|" + what).c_str());
  }
  std::string throw_at_;
  bool orders_ = false;
  bool hang_ = false;
  bool crash_ = false;
  void* volatile null_ = nullptr;
};

#if defined(PROBE_NULL_CREATE)
extern "C" CV_EXPORT StrategyBase* CreateStrategy() { return nullptr; }
extern "C" CV_EXPORT int StrategyAbiVersion() { return kStrategyAbiVersion; }
#elif defined(PROBE_OTHER_ABI)
extern "C" CV_EXPORT StrategyBase* CreateStrategy() { return new ProbeStrategy(); }
extern "C" CV_EXPORT int StrategyAbiVersion() { return kStrategyAbiVersion + 1; }
#else
CORVANE_STRATEGY(ProbeStrategy)
#endif

// The strategy host as a controller drives it: Tradehub.so (with the probe adapter as
// BA_TST.so), Stratkit.so and Strathost.so bound by name from a throw-away program
// folder, plug-ins copied into its Expert/. The account T1 is routed to the probe
// adapter and logged in to market data, so subscriptions and log lines reach the
// adapter; LogIn delivers its trading login.
//
// One rig per process (the libraries and callbacks are process-wide); its methods are
// called from the test's thread.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/ctp/ctp_fields.h"
#include "common/gbk.h"
#include "common/text_helpers.h"
#include "gateway/st_cpack.h"
#include "gateway/tradehub_api.h"
#include "gateway/type_codes.h"
#include "strategy/strathost_api.h"
#include "tests/support/program_folder.h"

namespace host_test {

constexpr const char* kAccount = "T1";
constexpr int kWaitMs = 20000;

inline bool WaitFor(const std::function<bool()>& done, int timeout_ms = kWaitMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline st_cpack Record(uint32_t rt, const char* account = kAccount) {
  st_cpack r;
  clear_cpack(r);
  r.rt = rt;
  r.rec_count = 1;
  copy_field(r.account, account);
  copy_field(r.intf_id, "TST");
  return r;
}

inline CThostFtdcDepthMarketDataField Quote(const char* id, double last, int volume,
                                            double open_interest) {
  CThostFtdcDepthMarketDataField q{};
  copy_field(q.InstrumentID, id);
  q.LastPrice = last;
  q.Volume = volume;
  q.OpenInterest = open_interest;
  q.BidPrice1 = last - 1;
  q.AskPrice1 = last + 1;
  return q;
}

// Controller answers, collected by the callback on the host's threads.
class Answers {
 public:
  static void CV_STDCALL Collect(st_cpack* record) {
    std::lock_guard<std::mutex> lock(Mutex());
    List().push_back(*record);
  }
  static std::vector<st_cpack> Of(uint32_t rt) {
    std::lock_guard<std::mutex> lock(Mutex());
    std::vector<st_cpack> out;
    for (const st_cpack& r : List())
      if (r.rt == rt) out.push_back(r);
    return out;
  }
  static void Clear() {
    std::lock_guard<std::mutex> lock(Mutex());
    List().clear();
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex* m = new std::mutex;
    return *m;
  }
  static std::vector<st_cpack>& List() {
    static std::vector<st_cpack>* list = new std::vector<st_cpack>;
    return *list;
  }
};

class HostRig {
 public:
  // Links the libraries, copies the plug-ins and enters the folder; Bind loads them.
  HostRig() {
    for (const char* lib : {"Tradehub.so", "Stratkit.so", "Strathost.so"}) folder_.link(lib);
    folder_.link_test_library("probe_adapter.so", "BA_TST.so");
    folder_.write_file("config.ini", "[APP]\r\n");
    CopyPlugin("probe_plugin.so", "probe.so");
    CopyPlugin("probe_plugin_other_abi.so", "probe_other_abi.so");
    CopyPlugin("probe_plugin_null_create.so", "probe_null.so");
  }

  void CopyPlugin(const std::string& built, const std::string& as) {
    std::filesystem::create_directories(folder_.file("Expert"));
    std::filesystem::copy_file(std::filesystem::path(CORVANE_TEST_BIN_DIR) / built,
                               folder_.file("Expert/" + as),
                               std::filesystem::copy_options::overwrite_existing);
  }
  void Describe(const std::string& file, const std::string& body) {
    folder_.write_file("Expert/" + file, "[STRATEGY]\r\n" + body);
  }

  // Loads the libraries, routes T1 to the probe adapter and registers the controller.
  void Bind() {
    folder_.enter();
    tradehub_ = Open("Tradehub.so");
    host_ = Open("Strathost.so");
    ASSERT_TRUE(tradehub_ && host_);
    auto get_intface = Sym<GetIntfaceFn>(tradehub_, "get_intface");
    request_ = Sym<FutRequestFn>(tradehub_, "Fut_Request");
    char identities[kIntfaceTextMax + 1] = {};
    get_intface(identities);
    ASSERT_STREQ(identities, "TST|probe;");
    adapter_ = dlopen(folder_.file("BA_TST.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(adapter_, nullptr);
    deliver_ = Sym<void (*)(const st_cpack*)>(adapter_, "probe_deliver");
    sent_ = Sym<int (*)(uint32_t, st_cpack*, int)>(adapter_, "probe_sent");
    close_latch_ = Sym<void (*)()>(adapter_, "probe_latch_close");
    open_latch_ = Sym<void (*)()>(adapter_, "probe_latch_open");
    reg_ = Sym<STGRegOnResponseFn>(host_, "STGRegOnResponse");
    stg_request_ = Sym<STGRequestFn>(host_, "STG_Request");
    start_ = Sym<STGStartStopFn>(host_, "STG_Start");
    stop_ = Sym<STGStartStopFn>(host_, "STG_Stop");
    // The first request teaches the gateway T1's route, the second marks its market-data
    // login (the route the host's subscriptions take).
    for (int i = 0; i < 2; ++i) {
      st_cpack md_login = Record(TID_MdReqUserLogin);
      ASSERT_EQ(request_(&md_login), 0);
    }
    reg_(&Answers::Collect);
  }

  // The latch a probe plug-in with hang=1 waits on in DoExecute.
  void CloseLatch() { close_latch_(); }
  void OpenLatch() { open_latch_(); }

  // Adds another controller callback.
  void Register(OnResponseCallback callback) { reg_(callback); }

  // Starts the host and delivers T1's trading login.
  void StartAndLogIn() {
    ASSERT_EQ(start_(), 1);
    LogIn(kAccount);
  }
  void LogIn(const char* account) {
    CThostFtdcRspUserLoginField login{};
    copy_field(login.BrokerID, "9999");
    copy_field(login.UserID, account);
    login.SessionID = 5;
    st_cpack r = Record(TID_ReqUserLogin, account);
    put_body(r, login);
    deliver_(&r);
  }

  template <class T>
  void Deliver(uint32_t rt, const T& body, const char* account = kAccount) {
    st_cpack r = Record(rt, account);
    put_body(r, body);
    deliver_(&r);
  }
  void DeliverQuote(const char* id, double last, int volume, double open_interest) {
    Deliver(TID_OnRtnDepthMarketData, Quote(id, last, volume, open_interest), "");
  }

  // A control record for the plug-ins (plugin_flag 1).
  int Control(uint32_t rt, const std::string& name, uint32_t rid = 7) {
    st_cpack r;
    clear_cpack(r);
    r.rt = rt;
    r.rid = rid;
    r.plugin_flag = 1;
    put_gbk(r.body.sall_name, name);
    return stg_request_(&r);
  }

  std::vector<st_cpack> Sent(uint32_t rt) const {
    std::vector<st_cpack> out(static_cast<size_t>(sent_(rt, nullptr, 0)));
    out.resize(static_cast<size_t>(sent_(rt, out.data(), static_cast<int>(out.size()))));
    return out;
  }
  // The probe plug-ins' lines "probe|..." in arrival order.
  std::vector<std::string> ProbeLines() const {
    std::vector<std::string> lines;
    for (const st_cpack& r : Sent(TID_WriteLog)) {
      std::string text = gbk_to_utf8(r.body.vsvarstr0, sizeof r.body.vsvarstr0);
      if (text.rfind("probe|", 0) == 0) lines.push_back(text);
    }
    return lines;
  }
  // The lines of one instance without "probe|<name>|".
  std::vector<std::string> LinesOf(const std::string& name) const {
    const std::string prefix = "probe|" + name + "|";
    std::vector<std::string> out;
    for (const std::string& l : ProbeLines())
      if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
    return out;
  }
  bool HasLine(const std::string& line) const {
    for (const std::string& l : ProbeLines())
      if (l == line) return true;
    return false;
  }
  bool WaitForLine(const std::string& line) const {
    return WaitFor([&] { return HasLine(line); });
  }
  size_t CountPrefix(const std::string& prefix) const {
    size_t n = 0;
    for (const std::string& l : ProbeLines()) n += l.rfind(prefix, 0) == 0;
    return n;
  }

  // A line of the program folder's log files contains part.
  bool LogContains(const std::string& part) const {
    for (const std::string& name : folder_.list("log"))
      if (folder_.read_file("log/" + name).find(part) != std::string::npos) return true;
    return false;
  }

  // 700104 answers as name -> running, after a listing of name ("" = all).
  std::vector<std::pair<std::string, int>> Listing(const std::string& name) {
    Answers::Clear();
    Control(TID_StgQry, name);
    std::vector<std::pair<std::string, int>> out;
    for (const st_cpack& r : Answers::Of(TID_StgQry))
      out.emplace_back(gbk_to_utf8(r.body.sall_name, sizeof r.body.sall_name),
                       int32_t{r.body.lsafe_level});
    return out;
  }

  corvane::test::ProgramFolder& folder() { return folder_; }
  STGRequestFn stg_request_ = nullptr;
  STGStartStopFn start_ = nullptr;
  STGStartStopFn stop_ = nullptr;
  FutRequestFn request_ = nullptr;
  void (*deliver_)(const st_cpack*) = nullptr;

 private:
  void* Open(const std::string& name) {
    // Never closed: the libraries' threads may outlive the test.
    void* lib = dlopen(folder_.file(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) ADD_FAILURE() << dlerror();
    return lib;
  }
  template <class Fn>
  static Fn Sym(void* lib, const char* name) {
    Fn fn = reinterpret_cast<Fn>(dlsym(lib, name));
    if (!fn) ADD_FAILURE() << "missing " << name;
    return fn;
  }

  corvane::test::ProgramFolder folder_;
  void* tradehub_ = nullptr;
  void* host_ = nullptr;
  void* adapter_ = nullptr;
  STGRegOnResponseFn reg_ = nullptr;
  int (*sent_)(uint32_t, st_cpack*, int) = nullptr;
  void (*close_latch_)() = nullptr;
  void (*open_latch_)() = nullptr;
};

}  // namespace host_test

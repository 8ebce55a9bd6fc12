// The copy-trading benchmark folder's ForeignTradeApi.so: it loads the Esunny trade
// stand-in from the build (ESPROBE_TRADE_LIBRARY, by its full path, so that the folder's
// name resolves to this library) and hands BA_YSWP the stand-in's API object behind a
// forwarding object. Every call goes to the stand-in unchanged on the caller's thread;
// when an OrderInsert call has returned, its time (steady_clock) and a count are noted,
// which is where the benchmark's Esunny path ends (as BA_CTP's and BA_XT's answers are
// posted right after their order calls return).
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "api/esunny/es_foreign_trade_api.h"
#include "common/export.h"

namespace {

using ESForeign::IEsunnyTradeApi;
using ESForeign::IEsunnyTradeSpi;

typedef IEsunnyTradeApi*(CV_STDCALL* CreateTradeApiFn)(const char*, int*, const char*, const char*);

std::atomic<int> g_order_calls{0};
std::atomic<int64_t> g_order_call_ns{0};  // steady_clock, when the last OrderInsert returned

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The stand-in's creation function; null (named on standard error) when it cannot be
// loaded. Loaded once, never unloaded: its threads may outlive the caller.
CreateTradeApiFn stand_in_create() {
  static const CreateTradeApiFn create = [] {
    void* handle = dlopen(ESPROBE_TRADE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      std::fprintf(stderr, "%s\n", dlerror());
      return CreateTradeApiFn{nullptr};
    }
    auto fn = reinterpret_cast<CreateTradeApiFn>(dlsym(handle, "ESForeign_CreateTradeApi"));
    if (!fn)
      std::fprintf(stderr, "ESForeign_CreateTradeApi missing in %s\n", ESPROBE_TRADE_LIBRARY);
    return fn;
  }();
  return create;
}

// Forwards every slot to the stand-in's object; Release frees both.
class ProbedTradeApi final : public IEsunnyTradeApi {
 public:
  explicit ProbedTradeApi(IEsunnyTradeApi* api) : api_(api) {}

  void Release() override {
    api_->Release();
    delete this;
  }
  int RegisterSpi(IEsunnyTradeSpi* spi) override { return api_->RegisterSpi(spi); }
  int Reserved02() override { return api_->Reserved02(); }
  int Reserved03() override { return api_->Reserved03(); }
  int SetAddress(const ESForeign::TEsAddressField* address) override {
    return api_->SetAddress(address);
  }
  int Reserved05() override { return api_->Reserved05(); }
  int Reserved06() override { return api_->Reserved06(); }
  int Login(const ESForeign::TEsLoginReqField* login, int* request_id) override {
    return api_->Login(login, request_id);
  }
  int Logout(int* request_id) override { return api_->Logout(request_id); }
  int Reserved09() override { return api_->Reserved09(); }
  int Reserved10() override { return api_->Reserved10(); }
  int Reserved11() override { return api_->Reserved11(); }
  int QryMoney(const ESForeign::TEsMoneyQryReqField* req, int* request_id) override {
    return api_->QryMoney(req, request_id);
  }
  int QryOrder(const ESForeign::TEsOrderQryReqField* req, int* request_id) override {
    return api_->QryOrder(req, request_id);
  }
  int QryMatch(const ESForeign::TEsMatchQryReqField* req, int* request_id) override {
    return api_->QryMatch(req, request_id);
  }
  int QryHold(const ESForeign::TEsHoldQryReqField* req, int* request_id) override {
    return api_->QryHold(req, request_id);
  }
  int Reserved16() override { return api_->Reserved16(); }
  int QryCommodity(const ESForeign::TEsCommodityQryReqField* req, int* request_id) override {
    return api_->QryCommodity(req, request_id);
  }
  int QryContract(const ESForeign::TEsContractQryReqField* req, int* request_id) override {
    return api_->QryContract(req, request_id);
  }
  int OrderInsert(const ESForeign::TEsOrderInsertReqField* order, int* request_id) override {
    const int result = api_->OrderInsert(order, request_id);
    g_order_call_ns.store(now_ns(), std::memory_order_relaxed);
    g_order_calls.fetch_add(1, std::memory_order_release);
    return result;
  }
  int Reserved20() override { return api_->Reserved20(); }
  int OrderAction(const ESForeign::TEsOrderActionReqField* action, int* request_id) override {
    return api_->OrderAction(action, request_id);
  }

 private:
  IEsunnyTradeApi* const api_;
};

}  // namespace

extern "C" {

CV_EXPORT IEsunnyTradeApi* CV_STDCALL ESForeign_CreateTradeApi(const char* certificate,
                                                               int* error_code,
                                                               const char* log_folder,
                                                               const char* app_id) {
  const CreateTradeApiFn create = stand_in_create();
  if (!create) {
    if (error_code) *error_code = ESForeign::kEsBadArgument;
    return nullptr;
  }
  IEsunnyTradeApi* api = create(certificate, error_code, log_folder, app_id);
  return api ? new ProbedTradeApi(api) : nullptr;
}

// How many OrderInsert calls have returned, and when the last one did (steady_clock ns;
// read after the count, which is released after the time).
CV_EXPORT int esprobe_order_calls() { return g_order_calls.load(std::memory_order_acquire); }
CV_EXPORT int64_t esprobe_last_order_call_ns() {
  return g_order_call_ns.load(std::memory_order_relaxed);
}

}  // extern "C"

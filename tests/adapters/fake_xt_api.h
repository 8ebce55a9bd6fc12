// A fake XT trader API object: records every call (method, request id, the order sent,
// the account or order id named) and answers nothing; tests drive the reporter's
// callbacks themselves.
#pragma once

#include <atomic>
#include <string>
#include <utility>

#include "adapters/skeleton/field_text.h"
#include "api/xt/xt_trader_api.h"
#include "common/text_helpers.h"
#include "tests/adapters/fake_api_support.h"

namespace adapter_test {

struct XtCall {
  std::string method;
  int rid = 0;
  std::string text;  // the account (queries, login user) or the address (create)
  int order_id = 0;  // cancel
  xti::COrdinaryOrder order{};

  static XtCall Of(std::string method, int rid = 0, std::string text = "") {
    XtCall call;
    call.method = std::move(method);
    call.rid = rid;
    call.text = std::move(text);
    return call;
  }
};

class FakeXtApi : public xti::XtTraderApi,
                  public FakeRegistry<FakeXtApi>,
                  public RecordedCalls<XtCall> {
 public:
  static xti::XtTraderApi* Create(const char* address) {
    auto* api = new FakeXtApi;
    api->address = address ? address : "";
    Add(api);
    return api;
  }
  static xti::XtTraderApi* CreateNone(const char*) { return nullptr; }

  void setCallback(xti::XtTraderApiCallback* cb) override { callback = cb; }
  bool init() override {
    Record(XtCall::Of("init"));
    return init_result;
  }
  void stop() override { Record(XtCall::Of("stop")); }
  void release() override {
    Record(XtCall::Of("release"));
    released = true;
  }
  void reqUserLogin(const char* user, const char*, int rid) override {
    Record(XtCall::Of("reqUserLogin", rid, user));
  }
  void reqUserLogout(const char* user, const char*, int rid) override {
    Record(XtCall::Of("reqUserLogout", rid, user));
  }
  void order(const xti::COrdinaryOrder* o, int rid) override {
    XtCall call = XtCall::Of("order", rid);
    call.order = *o;
    Record(call);
  }
  void cancel(int order_id, int rid) override {
    XtCall call = XtCall::Of("cancel", rid);
    call.order_id = order_id;
    Record(call);
  }
  void reqAccountDetail(const char* account, int rid) override {
    Record(XtCall::Of("reqAccountDetail", rid, account));
  }
  void reqOrderDetail(const char* account, int rid) override {
    Record(XtCall::Of("reqOrderDetail", rid, account));
  }
  void reqDealDetail(const char* account, int rid) override {
    Record(XtCall::Of("reqDealDetail", rid, account));
  }
  void reqPositionStatics(const char* account, int rid) override {
    if (released) ++calls_after_release;
    Record(XtCall::Of("reqPositionStatics", rid, account));
  }

  std::string address;
  xti::XtTraderApiCallback* callback = nullptr;
  bool init_result = true;
  std::atomic<bool> released{false};
  std::atomic<int> calls_after_release{0};  // queries taken by a released object

 protected:
  ~FakeXtApi() override = default;  // kept alive: the registry never frees
};

}  // namespace adapter_test

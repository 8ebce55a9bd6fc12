// A CTP market-data API that records every call, for the tests of CMdSpi.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "api/ctp/ctp_md_api.h"
#include "tests/adapters/fake_api_support.h"

namespace adapter_test {

// Adds to the shared call record the strings and the count that market-data calls pass. The body
// inherited from ApiCall is filled only by the login and logout requests.
struct MdCall : adapter_test::ApiCall {
  // Not explicit on purpose of use: Record({"Init"}) relies on the implicit conversion. The name
  // is assigned in the body because method belongs to the base and cannot be named in the
  // initialiser list.
  MdCall(std::string name, std::vector<std::string> given = {}) : texts(std::move(given)) {
    method = std::move(name);
  }

  std::vector<std::string> texts;  // front address or instrument ids
  int count = 0;
};

// Constructor and destructor are private, so objects come only from Create, which registers each
// one, and a test cannot delete them.
class FakeMdApi : public CThostFtdcMdApi,
                  public FakeRegistry<FakeMdApi>,
                  public RecordedCalls<MdCall> {
 public:
  struct Created {
    std::string flow_path;
    bool udp;
    bool multicast;
  };

  static CThostFtdcMdApi* Create(const char* flow_path, bool udp, bool multicast) {
    // A null path is kept as an empty string, since building a std::string from a null pointer is
    // undefined.
    auto* api = new FakeMdApi(Created{flow_path ? flow_path : "", udp, multicast});
    Add(api);
    return api;
  }

  const Created& created() const { return created_; }
  CThostFtdcMdSpi* spi() const { return spi_; }
  // Sets what later subscriptions, logins and logouts return. They are recorded in full even when
  // the result reports a failure.
  void set_result(int result) { result_ = result; }

  void Release() override { Record({"Release"}); }
  void Init() override { Record({"Init"}); }
  int Join() override { return 0; }
  const char* GetTradingDay() override {
    Record({"GetTradingDay"});
    return "20250102";
  }
  void RegisterFront(char* address) override { Record({"RegisterFront", {address}}); }
  void RegisterSpi(CThostFtdcMdSpi* spi) override {
    spi_ = spi;
    // Clearing the spi is recorded under its own name, so a test can see in Methods() where it
    // fell among the other calls.
    Record({spi ? "RegisterSpi" : "RegisterSpi(null)"});
  }
  int SubscribeMarketData(char* ids[], int count) override {
    return Ids("SubscribeMarketData", ids, count);
  }
  int UnSubscribeMarketData(char* ids[], int count) override {
    return Ids("UnSubscribeMarketData", ids, count);
  }
  int ReqUserLogin(CThostFtdcReqUserLoginField* field, int rid) override {
    return Body("ReqUserLogin", field, sizeof *field, rid);
  }
  int ReqUserLogout(CThostFtdcUserLogoutField* field, int rid) override {
    return Body("ReqUserLogout", field, sizeof *field, rid);
  }

 private:
  explicit FakeMdApi(Created created) : created_(std::move(created)) {}
  ~FakeMdApi() override = default;

  int Ids(const char* method, char* ids[], int count) {
    MdCall call{method};
    call.count = count;
    // The ids are copied into strings, so the caller may reuse its array afterwards. A count of
    // zero records a call with no texts.
    for (int i = 0; i < count; ++i) call.texts.emplace_back(ids[i]);
    Record(std::move(call));
    return result_;
  }
  int Body(const char* method, const void* field, size_t size, int rid) {
    MdCall call{method};
    call.rid = rid;
    const char* bytes = static_cast<const char*>(field);
    // A byte copy, because the caller's record may be gone when the test looks; As<Field>() turns
    // it back into the record.
    call.body.assign(bytes, bytes + size);
    Record(std::move(call));
    return result_;
  }

  const Created created_;
  CThostFtdcMdSpi* spi_ = nullptr;
  int result_ = 0;
};

}  // namespace adapter_test

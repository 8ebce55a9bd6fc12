// The CTP market-data API over KingstarAPI's market-data API (see ks_bridge.h).
#include <atomic>

#include "adapters/ksb2c/ks_bridge.h"
#include "adapters/ksb2c/ks_ctp_copy.h"
#include "api/ctp/ctp_constants.h"

namespace ksb2c {

namespace {

// The vendor spi of the wrapped object: forwards every callback in the CTP layout.
class MdSpiBridge final : public KingstarAPI::CThostFtdcMdSpi {
 public:
  // Null is allowed and turns forwarding off. A callback that has already loaded the old pointer
  // still finishes its call on it.
  void set_outer(::CThostFtdcMdSpi* spi) { outer_ = spi; }

  // The pointer is loaded once, so the test and the call see the same spi even if RegisterSpi
  // changes it in between.
  void OnFrontConnected() override {
    if (auto* spi = outer_.load()) spi->OnFrontConnected();
  }
  void OnFrontDisconnected(int value) override {
    if (auto* spi = outer_.load()) spi->OnFrontDisconnected(value);
  }
  void OnHeartBeatWarning(int value) override {
    if (auto* spi = outer_.load()) spi->OnHeartBeatWarning(value);
  }
  // Both copies are temporaries on the callback's stack. They live until the adapter's method
  // returns, so the adapter must copy what it wants to keep. A null record or error arrives as
  // null.
  void OnRspUserLogin(KingstarAPI::CThostFtdcRspUserLoginField* record,
                      KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                      bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspUserLogin(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspUserLogout(KingstarAPI::CThostFtdcUserLogoutField* record,
                       KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                       bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspUserLogout(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspError(KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                  bool is_last) override {
    if (auto* spi = outer_.load()) spi->OnRspError(Ctp(error).get(), request_id, is_last);
  }
  void OnRspSubMarketData(KingstarAPI::CThostFtdcSpecificInstrumentField* record,
                          KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                          bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspSubMarketData(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspUnSubMarketData(KingstarAPI::CThostFtdcSpecificInstrumentField* record,
                            KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                            bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspUnSubMarketData(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspSubForQuoteRsp(KingstarAPI::CThostFtdcSpecificInstrumentField* record,
                           KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                           bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspSubForQuoteRsp(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  void OnRspUnSubForQuoteRsp(KingstarAPI::CThostFtdcSpecificInstrumentField* record,
                             KingstarAPI::CThostFtdcRspInfoField* error, int request_id,
                             bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspUnSubForQuoteRsp(Ctp(record).get(), Ctp(error).get(), request_id, is_last);
    }
  }
  // Converts a whole record on the stack for each quote; with no spi set the conversion is
  // skipped.
  void OnRtnDepthMarketData(KingstarAPI::CThostFtdcDepthMarketDataField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnDepthMarketData(Ctp(record).get());
  }

 private:
  // Atomic because RegisterSpi may run on another thread than the callbacks. Until it is first
  // called, callbacks are dropped.
  std::atomic<::CThostFtdcMdSpi*> outer_{nullptr};
};

// Owns the vendor object and the spi registered with it. Requests go to inner_, while answers come
// back through spi_ to whatever spi the adapter registered.
class MdBridge final : public ::CThostFtdcMdApi {
 public:
  explicit MdBridge(KingstarAPI::CThostFtdcMdApi* inner) : inner_(inner) {
    inner_->RegisterSpi(&spi_);
  }

  // The vendor goes first, since it holds the address of spi_, a member that dies with this
  // object. Nothing may touch the bridge after the delete.
  void Release() override {
    inner_->Release();
    delete this;
  }
  void Init() override { inner_->Init(); }
  int Join() override { return inner_->Join(); }
  const char* GetTradingDay() override { return inner_->GetTradingDay(); }
  void RegisterFront(char* front_address) override { inner_->RegisterFront(front_address); }
  // The vendor keeps calling spi_; only the target behind it changes.
  void RegisterSpi(::CThostFtdcMdSpi* spi) override { spi_.set_outer(spi); }
  // Instrument ids are plain char pointers in both APIs, so they pass without conversion and
  // without the cut that record texts get.
  int SubscribeMarketData(char* ids[], int count) override {
    return inner_->SubscribeMarketData(ids, count);
  }
  int UnSubscribeMarketData(char* ids[], int count) override {
    return inner_->UnSubscribeMarketData(ids, count);
  }
  int ReqUserLogin(::CThostFtdcReqUserLoginField* field, int request_id) override {
    // A null field is refused here, because the conversion below dereferences it.
    if (!field) return ctp::kReqNotConnected;
    KingstarAPI::CThostFtdcReqUserLoginField record;
    kingstar::Convert(*field, &record);
    return inner_->ReqUserLogin(&record, request_id);
  }
  int ReqUserLogout(::CThostFtdcUserLogoutField* field, int request_id) override {
    if (!field) return ctp::kReqNotConnected;
    KingstarAPI::CThostFtdcUserLogoutField record;
    kingstar::Convert(*field, &record);
    return inner_->ReqUserLogout(&record, request_id);
  }

 private:
  // Private, so a MdBridge ends through Release and cannot be a local variable.
  ~MdBridge() override = default;

  // Ended through its own Release, not by delete.
  KingstarAPI::CThostFtdcMdApi* const inner_;
  MdSpiBridge spi_;
};

}  // namespace

::CThostFtdcMdApi* make_md_bridge(KingstarAPI::CThostFtdcMdApi* vendor) {
  // Null in gives null out, which lets the constructor call inner_ unchecked.
  return vendor ? new MdBridge(vendor) : nullptr;
}

}  // namespace ksb2c

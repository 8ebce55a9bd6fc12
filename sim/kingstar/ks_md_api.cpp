// KSMarketDataAPI: KingstarAPI's market-data API over the CTP-style market-data client
// of sim/ctp, converting the records both ways (see ks_trader_api.cpp).
#include "api/kingstar/ks_md_api.h"

#include <atomic>
#include <string>
#include <vector>

#include "api/ctp/ctp_md_api.h"
#include "api/kingstar/ks_convert.h"
#include "sim/kingstar/ks_wrap_support.h"

namespace kssim {

namespace {

// Stands between the wrapped client and the client's own spi: each callback converts its records
// and calls the method of the same name. While no spi is set, events are dropped, not queued, so a
// late registration misses what came before.
class MdSpiBridge final : public ::CThostFtdcMdSpi {
 public:
  explicit MdSpiBridge(LongIds* ids) : ids_(ids) {}
  void set_outer(KingstarAPI::CThostFtdcMdSpi* spi) { outer_ = spi; }

  void OnFrontConnected() override {
    if (auto* spi = outer_.load()) spi->OnFrontConnected();
  }
  void OnFrontDisconnected(int value) override {
    if (auto* spi = outer_.load()) spi->OnFrontDisconnected(value);
  }
  void OnHeartBeatWarning(int value) override {
    if (auto* spi = outer_.load()) spi->OnHeartBeatWarning(value);
  }
  void OnRspUserLogin(CThostFtdcRspUserLoginField* record, CThostFtdcRspInfoField* error,
                      int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      // Both copies are temporaries that last until the end of this statement, so the client may
      // use the pointers during its callback but must not keep them.
      spi->OnRspUserLogin(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  void OnRspUserLogout(CThostFtdcUserLogoutField* record, CThostFtdcRspInfoField* error,
                       int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspUserLogout(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  void OnRspError(CThostFtdcRspInfoField* error, int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) spi->OnRspError(Vendor(error).get(), request_id, is_last);
  }
  void OnRspSubMarketData(CThostFtdcSpecificInstrumentField* record, CThostFtdcRspInfoField* error,
                          int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspSubMarketData(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  void OnRspUnSubMarketData(CThostFtdcSpecificInstrumentField* record,
                            CThostFtdcRspInfoField* error, int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspUnSubMarketData(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  void OnRspSubForQuoteRsp(CThostFtdcSpecificInstrumentField* record, CThostFtdcRspInfoField* error,
                           int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspSubForQuoteRsp(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  void OnRspUnSubForQuoteRsp(CThostFtdcSpecificInstrumentField* record,
                             CThostFtdcRspInfoField* error, int request_id, bool is_last) override {
    if (auto* spi = outer_.load()) {
      spi->OnRspUnSubForQuoteRsp(Vendor(record).get(), Vendor(error).get(), request_id, is_last);
    }
  }
  void OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* record) override {
    if (auto* spi = outer_.load()) spi->OnRtnDepthMarketData(Vendor(record).get());
  }

 private:
  template <class Ctp>
  VendorCopy<Ctp> Vendor(const Ctp* record) {
    return VendorCopy<Ctp>(record, ids_);
  }

  LongIds* const ids_;
  // Atomic because RegisterSpi and the callbacks may run on different threads. Each callback loads
  // it once, so its null test and its call use the same pointer.
  std::atomic<KingstarAPI::CThostFtdcMdSpi*> outer_{nullptr};
};

}  // namespace

class MdApi final : public KingstarAPI::CThostFtdcMdApi {
 public:
  explicit MdApi(::CThostFtdcMdApi* inner) : inner_(inner), bridge_(&ids_) {
    inner_->RegisterSpi(&bridge_);
  }

  void Release() override {
    // The wrapped client goes first because it holds a pointer to bridge_, which is destroyed with
    // this object on the next line.
    inner_->Release();
    delete this;
  }
  void Init() override { inner_->Init(); }
  int Join() override { return inner_->Join(); }
  const char* GetTradingDay() override { return inner_->GetTradingDay(); }
  void RegisterFront(char* front_address) override {
    // The front comes in as a std::string, whose data() gives the writable, null-terminated buffer
    // that the wrapped RegisterFront takes.
    ForEachFront(front_address,
                 [this](std::string& front) { inner_->RegisterFront(front.data()); });
  }
  // The client's spi never reaches inner_, which keeps the bridge it got in the constructor.
  // Passing null stops the forwarding.
  void RegisterSpi(KingstarAPI::CThostFtdcMdSpi* spi) override { bridge_.set_outer(spi); }
  int SubscribeMarketData(char* ids[], int count) override {
    // The ids are noted before the call goes out, since an answer may arrive on another thread
    // before this method returns.
    RememberIds(ids, count);
    return inner_->SubscribeMarketData(ids, count);
  }
  int UnSubscribeMarketData(char* ids[], int count) override {
    RememberIds(ids, count);
    return inner_->UnSubscribeMarketData(ids, count);
  }
  int ReqUserLogin(KingstarAPI::CThostFtdcReqUserLoginField* field, int request_id) override {
    // A null field sends nothing, and the caller gets the same kind of error code as from a failed
    // request.
    if (!field) return ctp::kReqNotConnected;
    ::CThostFtdcReqUserLoginField record;
    kingstar::Convert(*field, &record);
    return inner_->ReqUserLogin(&record, request_id);
  }
  int ReqUserLogout(KingstarAPI::CThostFtdcUserLogoutField* field, int request_id) override {
    if (!field) return ctp::kReqNotConnected;
    ::CThostFtdcUserLogoutField record;
    kingstar::Convert(*field, &record);
    return inner_->ReqUserLogout(&record, request_id);
  }

 private:
  ~MdApi() override = default;

  // A null array or a count of zero or less notes nothing, and null entries are skipped. With
  // count 3 and a null second entry, entries 0 and 2 are noted, while the wrapped client still
  // gets the whole array with count 3.
  void RememberIds(char* ids[], int count) {
    for (int i = 0; ids && i < count; ++i) {
      if (ids[i]) ids_.Remember(ids[i], sizeof(KingstarAPI::TThostFtdcInstrumentIDType));
    }
  }

  ::CThostFtdcMdApi* const inner_;
  // Declared before bridge_, which holds its address, so it is built first and destroyed last.
  LongIds ids_;
  MdSpiBridge bridge_;
};

}  // namespace kssim

KingstarAPI::CThostFtdcMdApi* KS_CreateFtdcMdApi(const char* flow_path, bool is_using_udp,
                                                 bool is_multicast) {
  // An exception becomes a null return, so callers have a single failure to test for.
  try {
    ::CThostFtdcMdApi* inner =
        ::CreateFtdcMdApi(flow_path ? flow_path : "", is_using_udp, is_multicast);
    if (!inner) return nullptr;
    return new kssim::MdApi(inner);
  } catch (...) {
    return nullptr;
  }
}

namespace KingstarAPI {

CThostFtdcMdApi* CThostFtdcMdApi::CreateFtdcMdApi(const char* flow_path, bool is_using_udp,
                                                  bool is_multicast) {
  return ::KS_CreateFtdcMdApi(flow_path, is_using_udp, is_multicast);
}

const char* CThostFtdcMdApi::GetApiVersion() { return "KSMarketDataAPI stand-in 1.0"; }

}  // namespace KingstarAPI

// CMdSpi: the CTP adapter's one market-data handler, shared by every account.
//
// Created by start_mdapi and destroyed by stop_mdapi (the skeleton's md_mutex keeps it
// alive while MDThread is inside DoRequest). It owns the market-data API object, executes
// the market-data requests 500001-500006 that MDThread takes from the market-data queue,
// and turns the API's callbacks into records 300002-300005, 500003-500006 and 100001,
// each posted with the account of the last connect request. It remembers every
// instrument subscribed (and not unsubscribed) and the last login request, so that after
// the front comes back it logs in again and subscribes again by itself: both through the
// adapter's own Fut_Request, so they run later on MDThread like any request.
//
// Threads and locks:
// - DoRequest runs on MDThread only; the API object is created, used and released there
//   (and released by the destructor, which the skeleton runs after MDThread let go of
//   the handler), so api_ needs no lock.
// - Callbacks run on the API's own thread, one at a time. They read the account, the
//   saved login and the subscription list, which MDThread writes: state_mutex_ guards
//   them. It is a leaf: nothing is called while it is held (the callbacks copy what they
//   need, then post or submit).
// - The connected and logged-in flags are atomics.
// - A release of the API object (a new connect request, destruction) waits for the API's
//   thread, which may be inside a callback that delivers under the adapter lock; so no
//   lock of this handler is held while releasing.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "adapters/ctp/ctp_api_factories.h"
#include "adapters/skeleton/reporter_base.h"
#include "api/ctp/ctp_md_api.h"
#include "gateway/st_cpack.h"

// The product tag every market-data login carries.
constexpr const char* kMdProductTag = "KVQ";
// The bytes of a login request the handler keeps for its automatic re-login (broker,
// user, password and the product fields).
constexpr size_t kMdSavedLoginSize = 156;

// The front addresses of a connect request's list: split on ',', each item trimmed,
// empty items skipped, "tcp://" put in front of an item that does not contain it.
std::vector<std::string> md_front_addresses(const std::string& list);

// Cleans a depth record before it is passed on: each of AskPrice1, BidPrice1, LastPrice,
// OpenPrice, LowestPrice, HighestPrice, PreDelta, PreSettlementPrice, PreClosePrice,
// Turnover, ClosePrice, SettlementPrice, AveragePrice, PreOpenInterest and OpenInterest
// becomes 0 when it holds no value: the API's "no value" (DBL_MAX) or anything above it,
// a negative number, or NaN. Every other field is left as it came.
void clean_depth_market_data(CThostFtdcDepthMarketDataField* depth);

// Where a back end's market-data handler differs; all false behaves as BA_CTP.
struct MdDifferences {
  // Connect: the whole list is registered as one front ("tcp://" put in front unless the
  // text holds it), not split into its addresses. (KSB2C)
  bool whole_front_list = false;
  // Login: the caller's UserProductInfo goes out unchanged, not the product tag. (KSB2C)
  bool keep_product_info = false;
  // Depth records are posted with an empty account. (KSB2C)
  bool depth_without_account = false;
};

class CMdSpi : public CThostFtdcMdSpi, public MdHandlerBase {
 public:
  // create_md_api: the market-data library's factory (null: connect requests create
  // nothing and are logged). differences: the back end's, fixed for the handler's life.
  explicit CMdSpi(MdApiFactory create_md_api, MdDifferences differences = {});
  // Unregisters from and releases the API object, if any. Must not run on the API's
  // thread.
  ~CMdSpi() override;

  // Executes one market-data request (MDThread). A subscribe request (500003) makes one
  // SubscribeMarketData call per id, or, where the adapter's settings say
  // md_batch_subscribe, one call with every id and the count lserial0 (never more than
  // the ids given, nor below 0). Every type but 500002 is dropped while
  // no API object exists. Returns the API call's result (0 for a connect and 500001).
  int DoRequest(st_cpack* pack) override;

  // State, for the adapter's own checks and tests. Any thread.
  bool IsConnected() const { return connected_.load(); }
  bool IsLoggedIn() const { return logged_in_.load(); }
  std::string Account() const;
  // The subscription list, in its order.
  std::vector<std::string> Subscriptions() const;

  // ---- callbacks (the API's thread) ----
  void OnFrontConnected() override;
  void OnFrontDisconnected(int reason) override;
  void OnHeartBeatWarning(int time_lapse) override;
  void OnRspUserLogin(CThostFtdcRspUserLoginField* rsp_user_login, CThostFtdcRspInfoField* rsp_info,
                      int request_id, bool is_last) override;
  void OnRspUserLogout(CThostFtdcUserLogoutField* user_logout, CThostFtdcRspInfoField* rsp_info,
                       int request_id, bool is_last) override;
  void OnRspError(CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) override;
  void OnRspSubMarketData(CThostFtdcSpecificInstrumentField* instrument,
                          CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) override;
  void OnRspUnSubMarketData(CThostFtdcSpecificInstrumentField* instrument,
                            CThostFtdcRspInfoField* rsp_info, int request_id,
                            bool is_last) override;
  void OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* depth) override;

 private:
  int Connect(const st_cpack& pack);
  int Subscribe(const st_cpack& pack);
  int Unsubscribe(const st_cpack& pack);
  int Login(const st_cpack& pack);
  int Logout(const st_cpack& pack);

  // Releases the API object (MDThread or the destructor).
  void ReleaseApi();
  // Posts a record with the handler's account.
  void Post(uint32_t rt, bool last, uint32_t rid, const void* payload, int length,
            const CThostFtdcRspInfoField* error);

  const MdApiFactory create_md_api_;
  const MdDifferences differences_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> logged_in_{false};

  mutable std::mutex state_mutex_;  // leaf: the four members below
  std::string account_;             // of the last connect request (GBK, as in the record)
  std::string front_list_;          // of the last connect request
  CThostFtdcReqUserLoginField saved_login_{};  // first kMdSavedLoginSize bytes only
  bool has_saved_login_ = false;
  std::set<std::string> subscriptions_;

  CThostFtdcMdApi* api_ = nullptr;  // MDThread (and the destructor) only
};

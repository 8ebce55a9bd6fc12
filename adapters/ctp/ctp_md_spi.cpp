// CMdSpi: the market-data requests (MDThread), the API's callbacks (its own thread), the
// automatic re-login and re-subscription, and the cleaning of depth records.
#include "adapters/ctp/ctp_md_spi.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "adapters/ctp/account_text.h"
#include "adapters/ctp/local_errors.h"
#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/response_builder.h"
#include "common/gbk.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/string_list.h"
#include "common/text_helpers.h"

namespace {

// The text of a fixed-width field, up to its terminator or its width.
template <size_t N>
std::string field_text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// A record text as UTF-8, for the log.
std::string log_text(const std::string& gbk) { return gbk_to_utf8(gbk); }
template <size_t N>
std::string log_text(const char (&field)[N]) {
  return gbk_to_utf8(field, N);
}

// The instrument ids of a subscribe or unsubscribe list, split on ','. An empty field
// (which the splitter gives as a lone blank) names no instrument and is skipped; other
// items are taken as they stand.
std::vector<std::string> instrument_ids(const std::string& list) {
  std::vector<std::string> ids;
  CSList items;
  items.Split(list.c_str(), ',');
  for (int i = 0; i < items.GetCount(); ++i) {
    std::string id = items.GetItem(i);
    if (id.find_first_not_of(" \t") == std::string::npos) continue;
    ids.push_back(std::move(id));
  }
  return ids;
}

// A copy of an error record whose message ends inside its field: the response builder
// reads the message as a terminated text, and a broker may fill all 81 bytes.
const CThostFtdcRspInfoField* bounded_error(const CThostFtdcRspInfoField* in,
                                            CThostFtdcRspInfoField* copy) {
  if (!in) return nullptr;
  std::memcpy(copy, in, sizeof *copy);
  copy->ErrorMsg[sizeof copy->ErrorMsg - 1] = '\0';
  return copy;
}

// True when a cleaned field holds a value: not negative, below the API's "no value"
// (DBL_MAX) and not NaN (every comparison with NaN is false).
bool has_value(double value) { return value >= 0 && value < DBL_MAX; }

}  // namespace

std::vector<std::string> md_front_addresses(const std::string& list) {
  std::vector<std::string> addresses;
  CSList items;
  items.Split(list.c_str(), ',');
  for (int i = 0; i < items.GetCount(); ++i) {
    std::string item = items.GetItem(i);
    std::vector<char> buffer(item.begin(), item.end());
    buffer.push_back('\0');
    std::string address = trim(buffer.data());
    if (address.empty()) continue;
    if (address.find("tcp://") == std::string::npos) address = "tcp://" + address;
    addresses.push_back(std::move(address));
  }
  return addresses;
}

void clean_depth_market_data(CThostFtdcDepthMarketDataField* depth) {
  if (!depth) return;
  double* cleaned[] = {&depth->AskPrice1,    &depth->BidPrice1,          &depth->LastPrice,
                       &depth->OpenPrice,    &depth->LowestPrice,        &depth->HighestPrice,
                       &depth->PreDelta,     &depth->PreSettlementPrice, &depth->PreClosePrice,
                       &depth->Turnover,     &depth->ClosePrice,         &depth->SettlementPrice,
                       &depth->AveragePrice, &depth->PreOpenInterest,    &depth->OpenInterest};
  for (double* field : cleaned)
    if (!has_value(*field)) *field = 0;
}

std::mutex& api_creation_mutex() {
  // Never destroyed: a connect may still run while static destructors do.
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

CMdSpi::CMdSpi(MdApiFactory create_md_api, MdDifferences differences)
    : create_md_api_(create_md_api), differences_(differences) {}

CMdSpi::~CMdSpi() { ReleaseApi(); }

std::string CMdSpi::Account() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return account_;
}

std::vector<std::string> CMdSpi::Subscriptions() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return {subscriptions_.begin(), subscriptions_.end()};
}

// ---- requests (MDThread) ----

int CMdSpi::DoRequest(st_cpack* pack) {
  if (!pack) return 0;
  const uint32_t rt = pack->rt;
  if (rt == TID_MdConnect) return Connect(*pack);
  if (!api_) return 0;  // nothing to talk to before the first connect
  switch (rt) {
    case TID_MdGetTradingDay: {
      const char* day = api_->GetTradingDay();
      print_log("CMdSpi::GetTradingDay [%s]", day ? day : "");
      return 0;
    }
    case TID_SubscribeMarketData:
      return Subscribe(*pack);
    case TID_UnSubscribeMarketData:
      return Unsubscribe(*pack);
    case TID_MdReqUserLogin:
      return Login(*pack);
    case TID_MdReqUserLogout:
      return Logout(*pack);
    default:
      print_log("CMdSpi: request %u is no market-data request, dropped", rt);
      return 0;
  }
}

void CMdSpi::ReleaseApi() {
  CThostFtdcMdApi* api = api_;
  api_ = nullptr;
  if (!api) return;
  api->RegisterSpi(nullptr);
  api->Release();
}

int CMdSpi::Connect(const st_cpack& pack) {
  connected_ = false;
  logged_in_ = false;
  std::string front = field_text(pack.body.vsvarstr0);
  if (front.empty()) return 0;
  const std::string named = field_text(pack.account);
  if (!ctp_text::is_bare_account(named)) {
    // The account names the flow folder: only a bare account, never a path.
    print_log("[%s] market-data connect refused: not a bare account", log_text(named).c_str());
    const CThostFtdcRspInfoField error = ctp_local::error_record(ctp_local::kBadAccount);
    post_response(TID_MdConnect, true, pack.rid, nullptr, 0, &error, named.c_str());
    return ctp_local::kBadAccount;
  }

  ReleaseApi();
  // A callback of the old object that was already running when it was unregistered may
  // have set a flag again; the new connection starts from scratch.
  connected_ = false;
  logged_in_ = false;

  std::string account = field_text(pack.account);
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    account_ = account;
    front_list_ = front;
  }

  std::string folder = module_dir() + "accounts/" + account;
  platform::make_dirs(folder);
  folder += "/mddir/";
  platform::make_dirs(folder);

  if (!create_md_api_) {
    print_log("[%s] no market-data library", log_text(account).c_str());
    return 0;
  }
  std::lock_guard<std::mutex> creating(api_creation_mutex());
  CThostFtdcMdApi* api = create_md_api_(folder.c_str(), false, false);
  if (!api) {
    print_log("[%s] CreateFtdcMdApi failed", log_text(account).c_str());
    return 0;
  }
  api->RegisterSpi(this);
  api_ = api;

  print_log("%s", log_text(front).c_str());
  std::vector<std::string> addresses;
  if (differences_.whole_front_list)
    addresses.push_back(front.find("tcp://") == std::string::npos ? "tcp://" + front : front);
  else
    addresses = md_front_addresses(front);
  for (std::string& address : addresses) {
    api->RegisterFront(address.data());
    print_log("m_MdApi->RegisterFront[%s]", log_text(address).c_str());
  }
  api->Init();
  return 0;
}

int CMdSpi::Subscribe(const st_cpack& pack) {
  std::string list = field_text(pack.body.vsvarstr0);
  if (list.empty()) return 0;
  std::vector<std::string> ids = instrument_ids(list);
  const bool batch_call = skeleton::traits().settings.md_batch_subscribe;
  int result = 0;
  std::vector<char*> batch;
  for (std::string& id : ids) {
    bool added;
    {
      std::lock_guard<std::mutex> lock(state_mutex_);
      added = subscriptions_.insert(id).second;
    }
    std::string shown = log_text(id);
    if (added) print_log("备份行情订阅[%s]", shown.c_str());
    if (batch_call) {
      print_log("%s", shown.c_str());
      batch.push_back(id.data());
      continue;
    }
    char* one[] = {id.data()};
    result = api_->SubscribeMarketData(one, 1);
    print_log("订阅[%s]", shown.c_str());
    print_log("%s", shown.c_str());
  }
  if (batch_call && !batch.empty()) {
    // The caller's count, never more than the ids given (nor below 0).
    const int32_t requested = pack.body.lserial0;
    const int count = std::clamp(static_cast<int>(requested), 0, static_cast<int>(batch.size()));
    result = api_->SubscribeMarketData(batch.data(), count);
  }
  return result;
}

int CMdSpi::Unsubscribe(const st_cpack& pack) {
  std::vector<std::string> ids = instrument_ids(field_text(pack.body.vsvarstr0));
  if (ids.empty()) return 0;
  std::vector<char*> pointers;
  for (std::string& id : ids) {
    {
      std::lock_guard<std::mutex> lock(state_mutex_);
      subscriptions_.erase(id);
    }
    print_log("取消订阅[%s]", log_text(id).c_str());
    pointers.push_back(id.data());
  }
  // The caller's count, never more than the ids given (nor below 0).
  const int32_t requested = pack.body.lserial0;
  const int count = std::clamp(static_cast<int>(requested), 0, static_cast<int>(ids.size()));
  return api_->UnSubscribeMarketData(pointers.data(), count);
}

int CMdSpi::Login(const st_cpack& pack) {
  CThostFtdcReqUserLoginField request;
  get_body(pack, &request);
  if (!differences_.keep_product_info) copy_field(request.UserProductInfo, kMdProductTag);
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    std::memset(&saved_login_, 0, sizeof saved_login_);
    std::memcpy(&saved_login_, &request, kMdSavedLoginSize);
    has_saved_login_ = true;
  }
  // The password stays out of the log.
  print_log("CMdSpi::ReqUserLogin [%s]", log_text(request.UserID).c_str());
  return api_->ReqUserLogin(&request, static_cast<int>(+pack.rid));
}

int CMdSpi::Logout(const st_cpack& pack) {
  CThostFtdcUserLogoutField request;
  get_body(pack, &request);
  print_log("CMdSpi::ReqUserLogout [%s]", log_text(request.UserID).c_str());
  return api_->ReqUserLogout(&request, static_cast<int>(+pack.rid));
}

// ---- callbacks (the API's thread) ----

void CMdSpi::Post(uint32_t rt, bool last, uint32_t rid, const void* payload, int length,
                  const CThostFtdcRspInfoField* error) {
  // Copied into a fixed buffer: depth records pass here many times a second.
  char account[kCpackAccountSize + 1];
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    copy_text_bounded(account, sizeof account, account_.c_str());
  }
  post_response(rt, last, rid, payload, length, error, account);
}

void CMdSpi::OnFrontConnected() {
  connected_ = true;
  Post(TID_MdOnFrontConnected, true, 0, nullptr, 0, nullptr);
  print_log("CMdSpi::OnFrontConnected");
  // A login answer came since the last connect request: this is the API coming back by
  // itself, so log in again with the saved request.
  if (!logged_in_) return;
  st_cpack pack;
  clear_cpack(pack);
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (!has_saved_login_) return;
    copy_field(pack.account, account_.c_str());
    std::memcpy(reinterpret_cast<char*>(&pack) + kCpackBodyOffset, &saved_login_,
                kMdSavedLoginSize);
  }
  print_log("重连后 重新登陆行情服务器");
  pack.rt = TID_MdReqUserLogin;
  skeleton::Fut_Request(&pack);
}

void CMdSpi::OnFrontDisconnected(int reason) {
  connected_ = false;
  Post(TID_MdOnFrontDisconnected, true, 0, &reason, sizeof reason, nullptr);
  print_log("CMdSpi::OnFrontDisconnected [%d]", reason);
}

void CMdSpi::OnHeartBeatWarning(int time_lapse) {
  Post(TID_MdOnHeartBeatWarning, true, 0, &time_lapse, sizeof time_lapse, nullptr);
}

void CMdSpi::OnRspUserLogin(CThostFtdcRspUserLoginField* rsp_user_login,
                            CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) {
  CThostFtdcRspInfoField error;
  print_log("CMdSpi::OnRspUserLogin");
  // Logged in whatever the answer says: a later reconnection repeats the same login.
  logged_in_ = true;
  Post(TID_MdReqUserLogin, is_last, static_cast<uint32_t>(request_id), rsp_user_login,
       rsp_user_login ? static_cast<int>(sizeof *rsp_user_login) : 0,
       bounded_error(rsp_info, &error));

  // Subscribe the whole list again: the front forgets subscriptions with the connection.
  std::vector<std::string> ids;
  std::string account;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    ids.assign(subscriptions_.begin(), subscriptions_.end());
    account = account_;
  }
  for (const std::string& id : ids) {
    skeleton::submit_quote_subscription(account, id);
    print_log("重登陆后 订阅行情 [%s]", log_text(id).c_str());
  }
}

void CMdSpi::OnRspUserLogout(CThostFtdcUserLogoutField* user_logout,
                             CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) {
  CThostFtdcRspInfoField error;
  Post(TID_MdReqUserLogout, is_last, static_cast<uint32_t>(request_id), user_logout,
       user_logout ? static_cast<int>(sizeof *user_logout) : 0, bounded_error(rsp_info, &error));
}

void CMdSpi::OnRspError(CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) {
  CThostFtdcRspInfoField error;
  const CThostFtdcRspInfoField* record = bounded_error(rsp_info, &error);
  Post(TID_OnRspError, is_last, static_cast<uint32_t>(request_id), record,
       record ? static_cast<int>(sizeof *record) : 0, nullptr);
}

void CMdSpi::OnRspSubMarketData(CThostFtdcSpecificInstrumentField* instrument,
                                CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) {
  CThostFtdcRspInfoField error;
  print_log("CMdSpi::OnRspSubMarketData");
  Post(TID_SubscribeMarketData, is_last, static_cast<uint32_t>(request_id), instrument,
       instrument ? static_cast<int>(sizeof *instrument) : 0, bounded_error(rsp_info, &error));
}

void CMdSpi::OnRspUnSubMarketData(CThostFtdcSpecificInstrumentField* instrument,
                                  CThostFtdcRspInfoField* rsp_info, int request_id, bool is_last) {
  CThostFtdcRspInfoField error;
  Post(TID_UnSubscribeMarketData, is_last, static_cast<uint32_t>(request_id), instrument,
       instrument ? static_cast<int>(sizeof *instrument) : 0, bounded_error(rsp_info, &error));
}

void CMdSpi::OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* depth) {
  if (!depth) return;
  // Cleaned in a copy: the API's record is its own.
  CThostFtdcDepthMarketDataField cleaned;
  std::memcpy(&cleaned, depth, sizeof cleaned);
  clean_depth_market_data(&cleaned);
  if (differences_.depth_without_account) {
    post_response(TID_OnRtnDepthMarketData, true, 0, &cleaned, static_cast<int>(sizeof cleaned),
                  nullptr, "");
    return;
  }
  Post(TID_OnRtnDepthMarketData, true, 0, &cleaned, static_cast<int>(sizeof cleaned), nullptr);
}

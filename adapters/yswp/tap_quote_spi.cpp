/*
 * Drives one quote API object: requests enter through DoRequest, and results come back in the
 * callbacks. Connect builds the object and logs in, but a login answer alone does not open the way
 * for subscriptions; that takes OnAPIReady. It sets the ready flag and queues the kept and pending
 * subscriptions, which return through Subscribe and are then sent. OnDisconnect clears the flag
 * but leaves the subscribed set, from which the next ready event restores the session. The flag
 * and the account are shared between the request and callback threads.
 */
#include "adapters/yswp/tap_quote_spi.h"

#include <cstring>
#include <optional>

#include "adapters/skeleton/field_text.h"
#include "adapters/skeleton/front_address.h"
#include "adapters/yswp/quote_subscriptions.h"
#include "adapters/yswp/ys_config_file.h"
#include "adapters/yswp/yswp_convert.h"
#include "adapters/yswp/yswp_tables.h"
#include "api/esunny/es_foreign_trade_api.h"
#include "api/esunny/es_record_io.h"
#include "common/log.h"
#include "common/text_helpers.h"

namespace yswp {

using ctp_text::field_text;
using ESForeign::get_text;
using ESForeign::set_text;

namespace {

// Describes a single futures contract: commodity type F, with both option flags N for neither call
// nor put. Fields not set here stay zero from the initialiser.
TapAPIContract contract_of(const QuoteTarget& target) {
  TapAPIContract c{};
  set_text(c.ExchangeNo, target.exchange);
  c.CommodityType = 'F';
  set_text(c.CommodityNo, target.commodity);
  set_text(c.ContractNo1, target.contract);
  c.CallOrPutFlag1 = 'N';
  c.CallOrPutFlag2 = 'N';
  return c;
}

}  // namespace

TapQuoteSpi::TapQuoteSpi(const YswpFunctions& functions) : functions_(functions) {}

TapQuoteSpi::~TapQuoteSpi() {
  if (api_ && functions_.free_tap_api) functions_.free_tap_api(api_);
}

std::string TapQuoteSpi::Account() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return account_;
}

// Without an API object a subscription is dropped, not kept as pending. The result is the API's
// own code, and 0 also covers a request that was put off.
int TapQuoteSpi::DoRequest(st_cpack* pack) {
  if (pack->rt == TID_MdConnect) return Connect(*pack);
  if (!api_) return 0;
  if (pack->rt == TID_SubscribeMarketData) return Subscribe(*pack);
  if (pack->rt == TID_UnSubscribeMarketData) return Unsubscribe(*pack);
  return 0;
}

int TapQuoteSpi::Connect(const st_cpack& pack) {
  const std::string account = field_text(pack.account);
  if (!make_md_folders(account)) return 0;
  if (api_) {
    // The flag belongs to the session that ends here. Left true, it would let Subscribe call the
    // new object before that object's own OnAPIReady.
    ready_.store(false);
    if (functions_.free_tap_api) functions_.free_tap_api(api_);
    // Cleared at once, because a failed create below returns early, and neither DoRequest nor the
    // destructor may then use the freed object.
    api_ = nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    account_ = account;
  }
  const std::string file = quote_config_file(account);
  print_log("[%s] quote settings file %s", account.c_str(), file.c_str());
  TapAPIApplicationInfo info{};
  set_text(info.AuthCode, read_app_value(file, "AuthCode", 1000));
  int result = 0;
  ITapQuoteAPI* api =
      functions_.create_tap_api ? functions_.create_tap_api(&info, &result) : nullptr;
  // Clears this copy of the auth code on both outcomes, ahead of the early return below.
  std::memset(&info, 0, sizeof info);
  if (!api) {
    // The handler stays: the next 500002 tries again.
    print_log("CreateTapQuoteAPI error %d", result);
    return 0;
  }
  // Set before Login, because the login's outcome arrives as a callback on this object.
  api->SetAPINotify(this);
  api_ = api;
  TapAPIQuoteLoginAuth login{};
  const std::string user = read_app_value(file, "HQLoginName", 20);
  set_text(login.UserNo, user);
  login.ISModifyPassword = 'N';
  set_text(login.Password, read_app_value(file, "HQPassword", 20));
  login.ISDDA = 'N';
  // The first front whose host and login calls succeed; the next only after a failure.
  int code = 0;
  // With two fronts, the first lacking a port and the second good, code becomes kEsBadArgument, is
  // then overwritten with 0 by the second front's calls, and the loop stops. When every front
  // fails, the code of the last one is returned.
  for (const std::string& front : front_address::front_list(field_text(pack.body.vsvarstr0))) {
    const std::optional<front_address::Front> address = front_address::parse_front(front);
    if (!address) {
      // Never a port read as 0 or wrapped to another server's: the next front is tried.
      code = ESForeign::kEsBadArgument;
      print_log("quote front %s refused: no host and port", ctp_text::log_text(front).c_str());
      continue;
    }
    code = api_->SetHostAddress(address->host.c_str(), static_cast<unsigned short>(address->port));
    if (code == 0) {
      print_log("HQLoginName=%s front %s", user.c_str(), front.c_str());
      // A 0 here means the call was accepted. The server's verdict comes in OnRspLogin, after this
      // loop, so a refused password does not lead to the next front.
      code = api_->Login(&login);
    }
    if (code == 0) break;
    print_log("quote front %s refused: %d", front.c_str(), code);
  }
  // Clears this copy of the password, and only after the loop, since each pass logs in with the
  // same record.
  std::memset(&login, 0, sizeof login);
  return code;
}

int TapQuoteSpi::Subscribe(const st_cpack& pack) {
  const std::string instrument = field_text(pack.body.vsvarstr0);
  QuoteTarget target;
  if (!ready_.load() || !quote_target(instrument, &target)) {
    // Sent at the next OnAPIReady, or once its commodity is known.
    add_pending(instrument, field_text(pack.account));
    return 0;
  }
  TapAPIContract contract = contract_of(target);
  unsigned int session_id = 0;
  const int code = api_->SubscribeQuote(&session_id, &contract);
  // A failed call returns before the sets change: the instrument is not recorded as subscribed,
  // and an entry that is still pending stays so.
  if (code != 0) return code;
  remove_pending(instrument);
  if (add_subscription(target.text)) print_log("备份行情订阅[%s]", target.text.c_str());
  return 0;
}

int TapQuoteSpi::Unsubscribe(const st_cpack& pack) {
  const std::string instrument = field_text(pack.body.vsvarstr0);
  // Done before the product lookup, so that an instrument with an unknown product is dropped from
  // the pending ones too.
  remove_pending(instrument);
  QuoteTarget target;
  if (!quote_target(instrument, &target)) {
    remove_subscription(instrument);
    return 0;
  }
  // Whether sent now or not, the next OnAPIReady must not bring it back.
  if (remove_subscription(target.text)) print_log("取消行情订阅[%s]", target.text.c_str());
  if (!ready_.load()) return 0;
  TapAPIContract contract = contract_of(target);
  unsigned int session_id = 0;
  return api_->UnSubscribeQuote(&session_id, &contract);
}

// Queues no subscriptions, unlike the login callback of CMdSpi: the session takes them only from
// OnAPIReady on.
void TapQuoteSpi::OnRspLogin(int err, const TapAPIQuotLoginRspInfo* /*info*/) {
  print_log(err != 0 ? "TapQuoteSpi::OnRspLogin error %d" : "TapQuoteSpi::OnRspLogin success", err);
  CThostFtdcRspUserLoginField login{};
  post_quote_answer(TID_MdReqUserLogin, true, &login, sizeof login, Account(), err);
}

void TapQuoteSpi::OnAPIReady() {
  print_log("API初始化完成");
  // Set before the subscriptions are queued. They run on another thread, and if they found the
  // flag false they would go back to pending.
  ready_.store(true);
  resubscribe_all(Account());
}

void TapQuoteSpi::OnDisconnect(int reason) {
  // Cleared first, so that subscriptions handled from now on wait as pending. The subscribed set
  // is left alone for the next OnAPIReady.
  ready_.store(false);
  print_log("API断开,断开原因:%d", reason);
  post_quote_answer(TID_MdOnFrontDisconnected, true, &reason, sizeof reason, Account());
}

void TapQuoteSpi::OnRspSubscribeQuote(unsigned int /*session_id*/, int err, char is_last,
                                      const TapAPIQuoteWhole* info) {
  // With a null info the record stays empty but is still posted, so the error code and the last
  // flag reach the receiver.
  CThostFtdcSpecificInstrumentField instrument{};
  if (info) {
    const TapAPIContract c = ESForeign::load_record<TapAPIQuoteWhole>(info).Contract;
    // The same order as the normalised text of quote_target: exchange, commodity, contract.
    const std::string text =
        get_text(c.ExchangeNo) + " " + get_text(c.CommodityNo) + " " + get_text(c.ContractNo1);
    copy_field(instrument.InstrumentID, text.c_str());
  }
  if (err != 0)
    print_log("行情订阅失败%s，错误码：%d", instrument.InstrumentID, err);
  else
    print_log("行情订阅成功%s", instrument.InstrumentID);
  post_quote_answer(TID_SubscribeMarketData, is_last != 0, &instrument, sizeof instrument,
                    Account(), err);
}

void TapQuoteSpi::OnRspUnSubscribeQuote(unsigned int /*session_id*/, int err, char is_last,
                                        const TapAPIContract* info) {
  CThostFtdcSpecificInstrumentField instrument{};
  if (info) {
    const TapAPIContract c = ESForeign::load_record<TapAPIContract>(info);
    // The exchange is not part of this id: "CL 2401" here, where the subscribe answer has the form
    // "NYMEX CL 2401".
    const std::string text = get_text(c.CommodityNo) + " " + get_text(c.ContractNo1);
    copy_field(instrument.InstrumentID, text.c_str());
  }
  if (err != 0)
    print_log("行情退订失败%s，错误码：%d", instrument.InstrumentID, err);
  else
    print_log("行情退订成功%s", instrument.InstrumentID);
  post_quote_answer(TID_UnSubscribeMarketData, is_last != 0, &instrument, sizeof instrument,
                    Account(), err);
}

void TapQuoteSpi::OnRtnQuote(const TapAPIQuoteWhole* info) {
  if (!info) return;
  const auto quote = ESForeign::load_record<TapAPIQuoteWhole>(info);
  // Checked on the copied record before conversion, so that no depth record is built from damaged
  // values.
  if (const std::string damage = Damage(quote); !damage.empty()) {
    print_log("TapQuoteSpi quote %s damaged, not posted: %s",
              ESForeign::get_text(quote.Contract.CommodityNo).c_str(), damage.c_str());
    return;
  }
  CThostFtdcDepthMarketDataField depth = ToDepth(quote);
  post_quote_answer(TID_OnRtnDepthMarketData, true, &depth, sizeof depth, Account());
}

}  // namespace yswp

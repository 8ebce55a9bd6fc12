/*
 * Turns connect, subscribe and unsubscribe packets into calls on one quote client, and that
 * client's callbacks into posted answers. A connect replaces the client, stores the account under
 * the mutex, then opens the first front and logs in with values from the settings file. A
 * subscription goes out at once when its product is known and otherwise waits as pending. A
 * successful login queues the kept subscriptions again, so they come back through the request path
 * instead of being sent from the callback.
 */
#include "adapters/yswp/esunny_md_spi.h"

#include <optional>

#include "adapters/skeleton/field_text.h"
#include "adapters/skeleton/front_address.h"
#include "adapters/yswp/quote_subscriptions.h"
#include "adapters/yswp/ys_config_file.h"
#include "adapters/yswp/yswp_convert.h"
#include "adapters/yswp/yswp_tables.h"
#include "api/esunny/es_foreign_trade_api.h"
#include "api/esunny/es_record_io.h"
#include "common/gbk.h"
#include "common/log.h"

namespace yswp {

using ctp_text::field_text;

CMdSpi::CMdSpi(const YswpFunctions& functions) : functions_(functions) {}

CMdSpi::~CMdSpi() {
  if (client_ && functions_.delete_quot_client) functions_.delete_quot_client(client_);
}

std::string CMdSpi::Account() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return account_;
}

// Without a client, before the first connect or after a failed one, a subscribe or unsubscribe
// packet is dropped with 0 and is not kept as pending.
int CMdSpi::DoRequest(st_cpack* pack) {
  if (pack->rt == TID_MdConnect) return Connect(*pack);
  if (!client_) return 0;
  if (pack->rt == TID_SubscribeMarketData) Subscribe(*pack);
  if (pack->rt == TID_UnSubscribeMarketData) Unsubscribe(*pack);
  return 0;
}

int CMdSpi::Connect(const st_cpack& pack) {
  const std::string account = field_text(pack.account);
  if (!make_md_folders(account)) return 0;
  // The old client ends first: a new one starts a new session.
  if (client_ && functions_.delete_quot_client) functions_.delete_quot_client(client_);
  // A missing factory function and a factory that returns null end alike: client_ is null, and
  // DoRequest turns later subscriptions away until a connect succeeds.
  client_ = functions_.create_quot_client ? functions_.create_quot_client(this) : nullptr;
  if (!client_) {
    print_log("CreateEsunnyQuotClient error");
    return 0;
  }
  {
    // Stored before Connect and Login are called, so that a callback they cause posts under the
    // new account.
    std::lock_guard<std::mutex> lock(mutex_);
    account_ = account;
  }
  const std::string file = quote_config_file(account);
  print_log("[%s] quote settings file %s", account.c_str(), file.c_str());
  client_->SetApiKey(read_app_value(file, "secretKey", 200).c_str(), 1);
  const std::string fronts = field_text(pack.body.vsvarstr0);
  if (front_address::front_list(fronts).empty()) {
    print_log("[%s] no quote front", account.c_str());
    return 0;
  }
  // Just the first front is used; there is no move to a later one in the list.
  const std::optional<front_address::Front> front = front_address::first_front(fronts);
  if (!front) {
    // Never a port read as 0 or wrapped to another server's: refused, and said.
    print_log("[%s] bad quote front [%s]", account.c_str(), ctp_text::log_text(fronts).c_str());
    CThostFtdcRspUserLoginField login{};
    // Only the literal is converted to GBK; the front text is appended in the form the packet
    // brought it.
    post_quote_answer(TID_MdReqUserLogin, true, &login, sizeof login, account,
                      ESForeign::kEsBadArgument, utf8_to_gbk("行情前置地址无效:") + fronts);
    return 0;
  }
  client_->Connect(front->host.c_str(), front->port);
  const std::string user = read_app_value(file, "HQLoginName", 20);
  print_log("HQLoginName=%s", user.c_str());
  return client_->Login(user.c_str(), read_app_value(file, "HQPassword", 20).c_str());
}

void CMdSpi::Subscribe(const st_cpack& pack) {
  const std::string instrument = field_text(pack.body.vsvarstr0);
  QuoteTarget target;
  if (!quote_target(instrument, &target)) {
    // Sent again once its commodity is known.
    add_pending(instrument, field_text(pack.account));
    return;
  }
  // Requested even if the set holds the text already: after a new login resubscribe_all sends the
  // kept texts through here, and they must reach the new session.
  client_->RequestQuot(target.exchange.c_str(), target.text.c_str(), 1);
  // Pending entries are keyed by the text as it arrived, the subscribed set by the normalised
  // text.
  remove_pending(instrument);
  if (add_subscription(target.text)) print_log("备份行情订阅[%s]", target.text.c_str());
}

void CMdSpi::Unsubscribe(const st_cpack& pack) {
  for (const std::string& item : split_list(field_text(pack.body.vsvarstr0))) {
    // Removed before the product lookup, so that an item with an unknown product is not subscribed
    // later when its commodity arrives.
    remove_pending(item);
    QuoteTarget target;
    if (!quote_target(item, &target)) {
      remove_subscription(item);
      continue;
    }
    remove_subscription(target.text);
    print_log("取消行情订阅[%s]", target.text.c_str());
    client_->RequestQuot(target.exchange.c_str(), target.text.c_str(), 0);
  }
}

int CMdSpi::OnRspLogin(int err, const char* text) {
  print_log("CMdSpi::OnRspLogin %d", err);
  const std::string account = Account();
  CThostFtdcRspUserLoginField login{};
  // The text is used only for an error and only when not null, since a std::string must not be
  // built from a null pointer.
  post_quote_answer(TID_MdReqUserLogin, true, &login, sizeof login, account, err,
                    err != 0 && text ? text : "");
  if (err == 0) resubscribe_all(account);
  return 0;
}

int CMdSpi::OnChannelLost(int reason) {
  print_log("CMdSpi::OnFrontDisconnected [%d]", reason);
  post_quote_answer(TID_MdOnFrontDisconnected, true, &reason, sizeof reason, Account());
  return 0;
}

int CMdSpi::OnStkQuot(const TEsQuotRecord* quote) {
  if (!quote) return 0;
  if (const std::string damage = Damage(*quote); !damage.empty()) {
    print_log("CMdSpi quote %s damaged, not posted: %s", ESForeign::get_text(quote->Code).c_str(),
              damage.c_str());
    return 0;
  }
  CThostFtdcDepthMarketDataField depth = ToDepth(*quote);
  post_quote_answer(TID_OnRtnDepthMarketData, true, &depth, sizeof depth, Account());
  return 0;
}

}  // namespace yswp

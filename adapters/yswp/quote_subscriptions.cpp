/*
 * Resolves instrument texts against the product table, finds the settings file and folder of a
 * quote connection, and packs answers for posting. quote_target gives an instrument the normalised
 * text under which the handlers keep it, and resubscribe_all sends the kept texts through the
 * request queue, where the handler resolves them afresh. The subscribed and pending sets are
 * reached through functions, so no state is held here.
 */
#include "adapters/yswp/quote_subscriptions.h"

#include <cstdlib>

#include "adapters/ctp/account_text.h"
#include "adapters/skeleton/adapter_skeleton.h"
#include "adapters/skeleton/field_text.h"
#include "adapters/skeleton/response_builder.h"
#include "adapters/yswp/ys_config_file.h"
#include "adapters/yswp/yswp_convert.h"
#include "adapters/yswp/yswp_tables.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text_helpers.h"

namespace yswp {

// On false the commodity and contract may already be filled in, while exchange and text are not
// set by this call.
bool quote_target(const std::string& instrument, QuoteTarget* out) {
  SplitContractCode(instrument, &out->commodity, &out->contract);
  CThostFtdcProductField product{};
  if (out->commodity.empty() || !find_product(out->commodity, &product)) return false;
  out->exchange = ctp_text::field_text(product.ExchangeID);
  TransformExchangeForQuoteSub(out->exchange);
  // Exchange "NYMEX", commodity "CL" and contract "2401" give "NYMEX CL 2401". Resubscription
  // feeds this text back in, so SplitContractCode has to accept this form too.
  out->text = out->exchange + " " + out->commodity + " " + out->contract;
  return true;
}

void resubscribe_all(const std::string& account) {
  for (const std::string& text : subscriptions()) {
    print_log("重登陆后 订阅行情 [%s]", text.c_str());
    skeleton::submit_quote_subscription(account, text);
  }
  // An entry without an owner goes out for the account given. One whose product is still unknown
  // becomes pending again in the handler's Subscribe.
  for (const auto& [text, owner] : take_pending()) {
    print_log("重登陆后 订阅行情 [%s]", text.c_str());
    skeleton::submit_quote_subscription(owner.empty() ? account : owner, text);
  }
}

std::string quote_config_file(const std::string& account) {
  std::string file = account_config_file(account);
  if (file.empty()) file = choose_config_file("", "", account);
  warn_if_readable_by_others(file);
  return file;
}

std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // The text " a, ,b" gives "a" and "b": the blank item has no first character to keep. The last
  // item is added before the missing comma ends the loop, and an empty text gives no items.
  for (;;) {
    size_t comma = text.find(',', start);
    std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t b = item.find_first_not_of(" \t");
    if (b != std::string::npos) out.push_back(item.substr(b, item.find_last_not_of(" \t") - b + 1));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

bool make_md_folders(const std::string& account) {
  // Checked before the path is built, because the account becomes a folder name in it.
  if (!ctp_text::is_bare_account(account)) {
    print_log("quote connect refused: the account is not a bare name");
    return false;
  }
  platform::make_dirs(module_dir() + account + "/mddir");
  return true;
}

void post_quote_answer(uint32_t rt, bool last, const void* payload, int length,
                       const std::string& account, int code, const std::string& text) {
  CThostFtdcRspInfoField error{};
  error.ErrorID = code;
  copy_field(error.ErrorMsg, text.c_str());
  // A null payload forces the length to 0. The error record is passed along even when the code is
  // 0.
  post_response(rt, last, 0, payload, payload ? length : 0, &error, account.c_str());
}

}  // namespace yswp

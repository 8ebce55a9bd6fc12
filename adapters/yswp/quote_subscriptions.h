// What the two quote handlers share: the subscription target of an instrument text, the
// re-subscription of the subscribed-instrument set and of the pending subscriptions, the
// settings file of a quote connect and the answers they post.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace yswp {

// Where a subscription of an instrument goes: the product's exchange through
// [ESHQ] EXCHTRANSFORM_HQ_SUB, the commodity and the contract, and the normalised text
// "EXCH COMM CONTRACT" the subscribed-instrument set holds.
struct QuoteTarget {
  std::string exchange, commodity, contract, text;
};
// False when the text names no commodity of the product table.
bool quote_target(const std::string& instrument, QuoteTarget* out);

// Queues a 500003 (lserial0 1) through Fut_Request for every instrument of the set (for
// account) and every pending subscription (for its own account), each logged with
// "重登陆后 订阅行情 [%s]". The quote API's thread.
void resubscribe_all(const std::string& account);

// The settings file of a quote connect: the one the account's reporter chose, else
// "./YSConfig_<account>.ini" or "./YSConfig.ini". Warns when others may read it.
std::string quote_config_file(const std::string& account);

// The non-empty items of a ','-separated list, trimmed.
std::vector<std::string> split_list(const std::string& text);

// Makes <program folder>/<account>/mddir/; false (logged) for an account that is not a
// bare name.
bool make_md_folders(const std::string& account);

// Posts for the handler's account with request id 0 and an error record of code and text
// (GBK; no error when code is 0).
void post_quote_answer(uint32_t rt, bool last, const void* payload, int length,
                       const std::string& account, int code = 0, const std::string& text = "");

}  // namespace yswp

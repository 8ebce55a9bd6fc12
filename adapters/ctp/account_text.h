// The account text of a connect request names the broker flow folders
// (accounts/<account>/tradedir, .../mddir), so only a bare account is accepted.
#pragma once

#include <string_view>

namespace ctp_text {

// A bare account: not empty, no '/', '\\' or "..", no control characters. Any other byte
// (GBK included) is allowed.
inline bool is_bare_account(std::string_view account) {
  if (account.empty() || account.find("..") != std::string_view::npos) return false;
  for (char c : account) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

}  // namespace ctp_text

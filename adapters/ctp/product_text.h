// The product of an instrument id: the key of the open-limit table.
#pragma once

#include <cstddef>
#include <string>

namespace ctp_text {

// The leading run of characters between 'A' and 'z' of an instrument id, at most 10 long
// ("cu" of cu1105, "IF" of IF1109, "SR" of SR109).
inline std::string product_of(const std::string& instrument) {
  constexpr size_t kProductMax = 10;
  std::string product;
  for (char c : instrument) {
    if (c < 'A' || c > 'z' || product.size() == kProductMax) break;
    product += c;
  }
  return product;
}

}  // namespace ctp_text

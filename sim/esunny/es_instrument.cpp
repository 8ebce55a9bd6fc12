/*
 * Joins and splits instrument names by plain text rules, without looking anything up, so a name
 * that splits well need not exist at the broker.
 */
#include "sim/esunny/es_instrument.h"

#include <cctype>
#include <vector>

namespace esunny {

std::string SimInstrumentId(const std::string& commodity, const std::string& contract) {
  return commodity + contract;
}

ContractName SplitSimId(const std::string& id) {
  ContractName n;
  size_t digit = 0;
  while (digit < id.size() && !std::isdigit(static_cast<unsigned char>(id[digit]))) ++digit;
  n.commodity = id.substr(0, digit);
  n.contract = id.substr(digit);
  return n;
}

ContractName ParseInstrumentText(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == ' ' || c == '_' || c == '\t') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  // A single part has no exchange, so that field stays empty. Two parts, or more than three,
  // return all fields empty, which callers detect by the empty commodity.
  if (parts.size() == 1) return SplitSimId(parts[0]);
  ContractName n;
  if (parts.size() == 3) {
    n.exchange = parts[0];
    n.commodity = parts[1];
    n.contract = parts[2];
  }
  return n;
}

std::string InstrumentText(const ContractName& name) {
  return name.exchange + " " + name.commodity + " " + name.contract;
}

}  // namespace esunny

// How the Esunny stand-ins name instruments. The simulated broker's id is commodity and
// contract run together (HSI2701); the Esunny side names commodity and contract apart
// (HSI, 2701), and an instrument text joins exchange, commodity and contract with blanks
// ("HKEX HSI 2701").
#pragma once

#include <string>

namespace esunny {

struct ContractName {
  std::string exchange;
  std::string commodity;
  std::string contract;
};

// The broker's id of a commodity and contract.
std::string SimInstrumentId(const std::string& commodity, const std::string& contract);
// Splits a broker id before its first digit (HSI2701 -> HSI, 2701). Without a digit the
// whole id is the commodity.
ContractName SplitSimId(const std::string& id);
// Reads "EXCH COMM CONTRACT" (blanks or '_' between, extra blanks ignored); a text
// without a separator is taken as a broker id. Empty commodity when unreadable.
ContractName ParseInstrumentText(const std::string& text);
// "EXCH COMM CONTRACT".
std::string InstrumentText(const ContractName& name);

}  // namespace esunny

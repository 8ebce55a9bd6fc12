// The quote records of EsunnyQuot and TapQuoteAPI made from the simulated broker's depth
// pushes. The exchange is the depth's own (the quote side's name, e.g. HKFE); commodity
// and contract are split from the broker's instrument id.
#pragma once

#include <string>

#include "api/ctp/ctp_fields.h"
#include "api/esunny/esunny_quot.h"
#include "api/esunny/tap_quote_api.h"

namespace esunny {

TEsQuotRecord ToEsQuot(const CThostFtdcDepthMarketDataField& d);
TapAPIQuoteWhole ToTapQuote(const CThostFtdcDepthMarketDataField& d);
// The contract record of a broker id on an exchange.
TapAPIContract ToTapContract(const std::string& exchange, const std::string& instrument_id);

}  // namespace esunny

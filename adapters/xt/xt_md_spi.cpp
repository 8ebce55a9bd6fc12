/*
 * Stores the exchange of each depth record before CMdSpi handles the record; a null record teaches
 * nothing but is still passed on.
 */
#include "adapters/xt/xt_md_spi.h"

#include "adapters/skeleton/field_text.h"
#include "adapters/xt/xt_exchanges.h"

void XtMdSpi::OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* depth) {
  if (depth)
    xt_exchanges().Learn(ctp_text::field_text(depth->InstrumentID),
                         ctp_text::field_text(depth->ExchangeID));
  CMdSpi::OnRtnDepthMarketData(depth);
}

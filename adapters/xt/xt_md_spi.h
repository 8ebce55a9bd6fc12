// XtMdSpi: the CTP market-data handler of the XT adapter. It is CMdSpi, and it teaches
// the adapter each instrument's exchange from the depth records it passes on (XT orders
// must name their market; the terminal subscribes before it orders).
#pragma once

#include "adapters/ctp/ctp_md_spi.h"

class XtMdSpi : public CMdSpi {
 public:
  explicit XtMdSpi(MdApiFactory create_md_api) : CMdSpi(create_md_api) {}

  // The API's thread: learns the exchange, then passes the record on as CMdSpi does.
  void OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* depth) override;
};

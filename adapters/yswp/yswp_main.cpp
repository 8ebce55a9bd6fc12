// BA_YSWP.so: the Esunny foreign-futures adapter library. It links the Esunny libraries,
// hands their functions to the core and defines the seven exports.
#include "adapters/skeleton/adapter_exports.h"
#include "adapters/yswp/yswp_adapter.h"
#include "api/esunny/es_foreign_trade_api.h"
#include "api/esunny/esunny_quot.h"
#include "api/esunny/tap_quote_api.h"

namespace {

const AdapterTraits& loaded_traits() {
  static const AdapterTraits traits = [] {
    YswpFunctions f;
    f.create_trade_api = ESForeign_CreateTradeApi;
    f.create_quot_client = CreateEsunnyQuotClient;
    f.delete_quot_client = DelEsunnyQuotClient;
    f.create_tap_api = CreateTapQuoteAPI;
    f.free_tap_api = FreeTapQuoteAPI;
    yswp_install(f);
    return yswp_traits();
  }();
  return traits;
}

}  // namespace

CORVANE_ADAPTER_EXPORTS(&loaded_traits())

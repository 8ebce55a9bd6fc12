// BA_YSWP.so: the Esunny foreign-futures adapter library. It links the Esunny libraries,
// hands their functions to the core and defines the seven exports.
#include "adapters/skeleton/adapter_exports.h"
#include "adapters/yswp/yswp_adapter.h"
#include "api/esunny/es_foreign_trade_api.h"

namespace {

const AdapterTraits& loaded_traits() {
  static const AdapterTraits traits = [] {
    YswpFunctions f;
    f.create_trade_api = ESForeign_CreateTradeApi;
    yswp_install(f);
    return yswp_traits();
  }();
  return traits;
}

}  // namespace

CORVANE_ADAPTER_EXPORTS(&loaded_traits())

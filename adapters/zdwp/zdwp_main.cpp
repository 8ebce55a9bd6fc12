// BA_ZDWP.so: the ZhiDa adapter library. It links the ZhiDa trade library, hands its
// factory to the core and defines the seven exports.
#include "adapters/skeleton/adapter_exports.h"
#include "adapters/zdwp/zdwp_adapter.h"
#include "api/zhida/shzd_trade_lib.h"

namespace {

const AdapterTraits& loaded_traits() {
  static const AdapterTraits traits = [] {
    zdwp_install(GetShZdTradeLib);
    return zdwp_traits();
  }();
  return traits;
}

}  // namespace

CORVANE_ADAPTER_EXPORTS(&loaded_traits())

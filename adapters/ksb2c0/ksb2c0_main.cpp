// BA_KSB2C0.so: the Kingstar B2C adapter library. It links KSInterB2C and the CTP
// market-data library, hands their functions to the core, prepares its log while it
// loads and defines the seven exports.
#include "adapters/ksb2c0/ksb2c0_adapter.h"
#include "adapters/skeleton/adapter_exports.h"
#include "api/ctp/ctp_md_api.h"
#include "api/kingstar/ksinterb2c.h"

namespace {

CThostFtdcMdApi* create_md_api(const char* flow_path, bool is_using_udp, bool is_multicast) {
  return CreateFtdcMdApi(flow_path, is_using_udp, is_multicast);
}

KsB2cFunctions library_functions() {
  KsB2cFunctions f;
  f.error_text = KSI_ErrorText_B2C;
  f.init_system = KSI_InitSystem_B2C;
  f.start = KSI_Start_B2C;
  f.login = KSI_Login_B2C;
  f.reset_login = KSI_ResetLogin_B2C;
  f.request = KSI_Request_B2C;
  f.pending_pushes = KSI_PendingPushes_B2C;
  f.fetch_pushes = KSI_FetchPushes_B2C;
  return f;
}

const AdapterTraits& loaded_traits() {
  static const AdapterTraits traits = [] {
    ksb2c0_prepare_files();
    ksb2c0_install(library_functions(), create_md_api);
    return ksb2c0_traits();
  }();
  return traits;
}

}  // namespace

CORVANE_ADAPTER_EXPORTS(&loaded_traits())

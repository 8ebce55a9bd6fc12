// The export of ForeignTradeApi.so.
#include "api/esunny/es_foreign_trade_api.h"
#include "sim/esunny/foreign_trade_api.h"

// Creates a ForeignTradeApi and returns it as a raw pointer, reading null strings as empty; no
// exception leaves the C boundary, since any failure becomes null plus kEsBadArgument.
extern "C" CV_EXPORT ESForeign::IEsunnyTradeApi* CV_STDCALL ESForeign_CreateTradeApi(
    const char* certificate, int* error_code, const char* /*log_folder*/, const char* app_id) {
  try {
    auto* api = new esunny::ForeignTradeApi(certificate ? certificate : "", app_id ? app_id : "");
    if (error_code) *error_code = 0;
    return api;
  } catch (...) {
    if (error_code) *error_code = ESForeign::kEsBadArgument;
    return nullptr;
  }
}

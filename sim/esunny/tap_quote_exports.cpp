// The exports of TapQuoteAPI.so.
#include "api/esunny/tap_quote_api.h"
#include "sim/esunny/tap_quote_api.h"

extern "C" {

// No exception may cross the C boundary, so a failed construction becomes a null return. The
// result pointer is optional.
CV_EXPORT ITapQuoteAPI* CV_STDCALL CreateTapQuoteAPI(const TapAPIApplicationInfo* /*info*/,
                                                     int* result) {
  try {
    auto* api = new esunny::TapQuoteApi();
    if (result) *result = kTapOk;
    return api;
  } catch (...) {
    if (result) *result = kTapBadArgument;
    return nullptr;
  }
}

// The cast holds only for pointers made by CreateTapQuoteAPI; null is ignored.
CV_EXPORT void CV_STDCALL FreeTapQuoteAPI(ITapQuoteAPI* api) {
  if (api) static_cast<esunny::TapQuoteApi*>(api)->Free();
}

}  // extern "C"

// The exports of EsunnyQuot.so.
#include "api/esunny/esunny_quot.h"
#include "sim/esunny/esunny_quot_client.h"

extern "C" {

CV_EXPORT IEsunnyQuotClient* CV_STDCALL CreateEsunnyQuotClient(IEsunnyQuotNotify* notify) {
  // Starting the callback thread can throw, and no exception may leave a C function.
  try {
    return new esunny::EsunnyQuotClient(notify);
  } catch (...) {
    return nullptr;
  }
}

CV_EXPORT void CV_STDCALL DelEsunnyQuotClient(IEsunnyQuotClient* client) {
  // Free ends the thread and session before deleting; the destructor is private.
  if (client) static_cast<esunny::EsunnyQuotClient*>(client)->Free();
}

}  // extern "C"

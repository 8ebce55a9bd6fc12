// The exported interface of Tradehub.so: the one trading library the terminal binds and
// the copy-trading engine and the strategy libraries import.
//
// Every request, answer and event is an st_cpack (gateway/st_cpack.h). The caller owns
// the record it passes in; the gateway and the adapters copy what they keep. Answers
// and events arrive through the callbacks registered with RegOnResponse, synchronously
// on the producing thread (a broker thread, an adapter worker, the account-service
// thread, or the caller's own thread for the 800001 echo).
//
// Calling rules (see docs/locking.md): no export is called with a gateway lock held, so
// any thread may call any export, with one exception: a response callback must not call
// get_intface or the start/stop functions (they wait for the threads that deliver).
#pragma once

#include <cstddef>

#include "common/export.h"
#include "gateway/st_cpack.h"

// get_intface writes at most this many bytes of text plus a terminator, so the caller's
// buffer must hold kIntfaceTextMax + 1 bytes. A longer list of identities is cut after
// the last whole "id|name;" item that fits.
constexpr size_t kIntfaceTextMax = 1024;

extern "C" {

// Routes one request. Returns 0 when it was handed on (or queued for the account
// service), -1 when it was refused: no route for its account, or the account-service
// queue is full. Otherwise the serving adapter's own result. A null record returns 0.
// With an empty account, 500003/500004 are sent for the first account (in account
// order) that has logged in to market data, and that account is written into *pack.
CV_EXPORT int CV_STDCALL Fut_Request(st_cpack* pack);

// The next request id: a counter seeded once from the local time of day
// ((HHMMSS % 100000) * 1000), then counting up by 1. Has its own lock: may be called
// from inside a response callback.
CV_EXPORT int Fut_GetNextRequestID();

// Adds a response callback; one already registered (or null) is not added again.
// Callbacks are never removed.
CV_EXPORT void CV_STDCALL RegOnResponse(OnResponseCallback callback);

// Loads the adapters of the program's folder (every BA_*.so, by name), then writes
// "id|name;" for each adapter in id order into out (GBK, terminated; empty when there is
// none). out must hold kIntfaceTextMax + 1 bytes.
CV_EXPORT void CV_STDCALL get_intface(char* out);

// Start and stop every adapter in id order; start_tradeapi also starts one
// account-service thread per call, stop_tradeapi stops them all. Always true.
CV_EXPORT bool start_mdapi();
CV_EXPORT bool stop_mdapi();
CV_EXPORT bool start_tradeapi();
CV_EXPORT bool stop_tradeapi();

}  // extern "C"

// Function types of the exports, for callers that bind them by name.
typedef int(CV_STDCALL* FutRequestFn)(st_cpack*);
typedef int (*FutGetNextRequestIdFn)();
typedef void(CV_STDCALL* RegOnResponseFn)(OnResponseCallback);
typedef void(CV_STDCALL* GetIntfaceFn)(char*);
typedef bool (*StartStopFn)();

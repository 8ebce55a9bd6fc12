// The copy-trading interface of Followcore.so.
//
// The GUI binds these by name: it registers its callback, starts the engine once per
// run, sends control records (900200 parameters, 900201 start, 900202 stop) and stops
// the engine at exit. The engine's events (900203) come back through the callback, on
// the engine's dispatch thread.
#pragma once

#include "common/export.h"
#include "gateway/st_cpack.h"

extern "C" {

// Tradehub's Fut_GetNextRequestID; -1 when the gateway library cannot be reached.
CV_EXPORT int STGF_GetNextRequestID();
// Adds a callback for the engine's events; a callback registered twice is called once per
// record. There is no removal. Any thread.
CV_EXPORT void CV_STDCALL STGF_RegOnResponse(OnResponseCallback callback);
// Queues a copy of the record for the engine's thread: control codes (900100-900102,
// 900200-900202) as requests, any other code as if Tradehub had delivered it. Returns 0
// when queued (also for a null record, which does nothing) and -1 when the queue is full.
CV_EXPORT int CV_STDCALL STGF_Request(st_cpack* record);
// Opens the log, registers with Tradehub and starts the dispatch thread. false when the
// thread already runs (a start after STGF_Stop works) or Tradehub cannot be reached.
CV_EXPORT bool STGF_Start();
// Stops the dispatch thread and waits for it; its instances are destroyed. true.
CV_EXPORT bool STGF_Stop();

}  // extern "C"

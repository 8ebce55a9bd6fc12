// The exported interface of Strathost.so, the strategy host a controller drives.
//
// The controller registers its callbacks, starts the host and sends st_cpack control
// records: 700100 start, 700101 stop, 700103 re-evaluate (built-in strategies, plugin_flag
// 0, by their parameter block) and, with plugin_flag set, 700100/700101/700104 for the
// plug-in instances named in body.sall_name ("all": every instance; 700104 with an empty
// name lists every instance). Answers and 700102 status records arrive through the
// callbacks, on the host's threads or the caller's own.
#pragma once

#include <cstdint>

#include "common/export.h"
#include "gateway/st_cpack.h"

extern "C" {

// Adds a controller callback; one already added is not added again.
CV_EXPORT void CV_STDCALL STGRegOnResponse(OnResponseCallback callback);
// The gateway's next request id.
CV_EXPORT int STG_GetNextRequestID();
// 0, or -1 for a type the host does not take. A null record returns 0.
CV_EXPORT int CV_STDCALL STG_Request(st_cpack* record);
// Starts the host: 1; 0 (logged) when it is already started. Start after stop works.
CV_EXPORT uint8_t STG_Start();
// Stops the host's threads and unloads the plug-ins; always 1.
CV_EXPORT uint8_t STG_Stop();

}  // extern "C"

typedef void(CV_STDCALL* STGRegOnResponseFn)(OnResponseCallback);
typedef int (*STGGetNextRequestIdFn)();
typedef int(CV_STDCALL* STGRequestFn)(st_cpack*);
typedef uint8_t (*STGStartStopFn)();

// The three gateway functions the engine uses: Fut_Request, Fut_GetNextRequestID and
// RegOnResponse of Tradehub.
//
// The engine reaches the gateway only through a GatewayLink, so the library binds the
// real Tradehub and tests give their own functions.
#pragma once

#include <string>

#include "common/export.h"
#include "gateway/st_cpack.h"

using FutRequestFn = int(CV_STDCALL*)(st_cpack*);
using FutNextRequestIdFn = int (*)();
using RegOnResponseFn = void(CV_STDCALL*)(OnResponseCallback);

struct GatewayLink {
  FutRequestFn request = nullptr;
  FutNextRequestIdFn next_request_id = nullptr;
  RegOnResponseFn reg_on_response = nullptr;

  bool complete() const { return request && next_request_id && reg_on_response; }
};

// The gateway library's file name in the program's folder.
inline constexpr const char* kTradehubFileName = "Tradehub.so";

// Loads <program_dir>Tradehub.so (the copy the GUI has already loaded, when it has) and
// binds the three exports into *out. The library stays loaded for the rest of the
// process. Returns false and logs the reason when the library or an export is missing;
// *out is then left unchanged.
bool bind_tradehub(const std::string& program_dir, GatewayLink* out);

// The three gateway functions the engine uses: Fut_Request, Fut_GetNextRequestID and
// RegOnResponse of Tradehub.
//
// The engine reaches the gateway only through a GatewayLink: Followcore.so fills it with
// the functions of the Tradehub.so it is linked against, and tests give their own.
#pragma once

#include "gateway/tradehub_api.h"

struct GatewayLink {
  FutRequestFn request = nullptr;
  FutGetNextRequestIdFn next_request_id = nullptr;
  RegOnResponseFn reg_on_response = nullptr;

  bool complete() const { return request && next_request_id && reg_on_response; }
};

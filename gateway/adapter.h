// What the gateway knows of one adapter library: its identity and its seven exports.
#pragma once

#include <cstddef>

#include "gateway/tradehub_api.h"

namespace platform {
class SharedLibrary;
}

// The adapter's exports, bound by name. Adapters share the gateway's export signatures.
struct AdapterExports {
  RegOnResponseFn reg_on_response = nullptr;
  FutRequestFn fut_request = nullptr;
  StartStopFn start_tradeapi = nullptr;
  StartStopFn stop_tradeapi = nullptr;
  StartStopFn start_mdapi = nullptr;
  StartStopFn stop_mdapi = nullptr;
  GetIntfaceFn get_intface = nullptr;

  bool complete() const {
    return reg_on_response && fut_request && start_tradeapi && stop_tradeapi && start_mdapi &&
           stop_mdapi && get_intface;
  }
};

// One adapter library, as kept in the adapter map, and copied into the route map for
// each account it serves.
struct AdapterEntry {
  char id[30] = {};           // text before the first '|' of the identity, GBK
  char name[100] = {};        // text after it, GBK
  bool md_logged_in = false;  // a 500005 went through this (route) entry
  AdapterExports exports;
};

// The buffer the gateway hands to an adapter's get_intface.
constexpr size_t kAdapterIdentitySize = 100;

// Splits an identity "id|name" into entry->id and entry->name (each cut to its field on
// a GBK character boundary). Reads at most kAdapterIdentitySize bytes of identity.
// false, entry unchanged, when the identity holds no '|'.
bool parse_adapter_identity(const char* identity, AdapterEntry* entry);

// Binds the seven exports of a loaded library; false when any is missing.
bool bind_adapter_exports(const platform::SharedLibrary& library, AdapterExports* out);

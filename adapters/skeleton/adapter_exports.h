// The seven exports every adapter library defines, forwarding to the skeleton.
//
// Use once, in a source file of the adapter's shared library itself (not of a static
// library: exports of linked archives are hidden by --exclude-libs):
//
//   static const AdapterTraits kTraits = {...};
//   CORVANE_ADAPTER_EXPORTS(&kTraits)
//
// The traits are installed while the library loads, before the gateway can call an
// export. No C++ exception leaves an export: it is logged and the export returns its
// refusal value (-1 or false). Unloading the library closes its log.
#pragma once

#include <exception>

#include "adapters/skeleton/adapter_skeleton.h"
#include "common/export.h"
#include "common/log.h"

// clang-format off
// (The formatter folds these macros into one unreadable block; they are kept by hand.)

// The body of an export: returns call's value, or refusal after logging an exception.
#define CORVANE_ADAPTER_GUARD(call, refusal)             \
  try {                                                  \
    return call;                                         \
  } catch (const std::exception& e) {                    \
    print_log("%s: exception %s", __func__, e.what());   \
  } catch (...) {                                        \
    print_log("%s: unknown exception", __func__);        \
  }                                                      \
  return refusal;

#define CORVANE_ADAPTER_EXPORTS(traits_pointer)                                        \
  namespace {                                                                          \
  [[maybe_unused]] const bool corvane_adapter_traits_installed =                       \
      (skeleton::install_traits(traits_pointer), true);                                \
  __attribute__((destructor)) void corvane_adapter_unload() { close_log(); }           \
  }                                                                                    \
  extern "C" {                                                                         \
  CV_EXPORT int Fut_GetNextRequestID() {                                               \
    CORVANE_ADAPTER_GUARD(skeleton::Fut_GetNextRequestID(), -1)                        \
  }                                                                                    \
  CV_EXPORT int CV_STDCALL Fut_Request(st_cpack* pack) {                               \
    CORVANE_ADAPTER_GUARD(skeleton::Fut_Request(pack), -1)                             \
  }                                                                                    \
  CV_EXPORT void CV_STDCALL RegOnResponse(OnResponseCallback callback) {               \
    try {                                                                              \
      skeleton::RegOnResponse(callback);                                               \
    } catch (...) {                                                                    \
      print_log("RegOnResponse: exception");                                           \
    }                                                                                  \
  }                                                                                    \
  CV_EXPORT void CV_STDCALL get_intface(char* buffer) {                                \
    skeleton::get_intface(buffer);                                                     \
  }                                                                                    \
  CV_EXPORT bool start_mdapi() {                                                       \
    CORVANE_ADAPTER_GUARD(skeleton::start_mdapi(), false)                              \
  }                                                                                    \
  CV_EXPORT bool stop_mdapi() {                                                        \
    CORVANE_ADAPTER_GUARD(skeleton::stop_mdapi(), false)                               \
  }                                                                                    \
  CV_EXPORT bool start_tradeapi() {                                                    \
    CORVANE_ADAPTER_GUARD(skeleton::start_tradeapi(), false)                           \
  }                                                                                    \
  CV_EXPORT bool stop_tradeapi() {                                                     \
    CORVANE_ADAPTER_GUARD(skeleton::stop_tradeapi(), false)                            \
  }                                                                                    \
  }

// clang-format on

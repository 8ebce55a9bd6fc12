// Loads the real Tradehub.so from a test's program folder and binds its exports.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "gateway/tradehub_api.h"
#include "tests/support/program_folder.h"

namespace corvane::test {

// The gateway library loaded from folder.path() + "Tradehub.so" (link it there first).
// Call after folder.enter(): loading purges and creates files in the working folder.
// The library is never unloaded: adapter threads may outlive the test body.
struct TradehubLibrary {
  FutRequestFn Fut_Request = nullptr;
  FutGetNextRequestIdFn Fut_GetNextRequestID = nullptr;
  RegOnResponseFn RegOnResponse = nullptr;
  GetIntfaceFn get_intface = nullptr;
  StartStopFn start_mdapi = nullptr;
  StartStopFn stop_mdapi = nullptr;
  StartStopFn start_tradeapi = nullptr;
  StartStopFn stop_tradeapi = nullptr;

  explicit TradehubLibrary(const ProgramFolder& folder) {
    const std::string path = folder.file("Tradehub.so");
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(std::string("dlopen: ") + dlerror());
    bind(handle, "Fut_Request", &Fut_Request);
    bind(handle, "Fut_GetNextRequestID", &Fut_GetNextRequestID);
    bind(handle, "RegOnResponse", &RegOnResponse);
    bind(handle, "get_intface", &get_intface);
    bind(handle, "start_mdapi", &start_mdapi);
    bind(handle, "stop_mdapi", &stop_mdapi);
    bind(handle, "start_tradeapi", &start_tradeapi);
    bind(handle, "stop_tradeapi", &stop_tradeapi);
  }

  // The identity text get_intface answers (GBK).
  std::string identities() const {
    char text[kIntfaceTextMax + 1];
    get_intface(text);
    return text;
  }

 private:
  template <class Fn>
  static void bind(void* handle, const char* name, Fn* out) {
    *out = reinterpret_cast<Fn>(dlsym(handle, name));
    if (!*out) throw std::runtime_error(std::string("missing export ") + name);
  }
};

}  // namespace corvane::test

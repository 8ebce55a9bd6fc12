// A Followcore.so for the terminal's start-up tests: the five STGF_ exports, each
// journalled (support/journal.h), and its loading and unloading journalled too. Like the
// real one it needs Tradehub.so (its request ids come from there).
#include <string>

#include "common/export.h"
#include "gateway/st_cpack.h"
#include "gateway/tradehub_api.h"
#include "tests/terminal/support/journal.h"

using terminal_test::journal;

namespace {

__attribute__((constructor)) void on_load() { journal("Followcore loaded"); }
__attribute__((destructor)) void on_unload() { journal("Followcore unloaded"); }

}  // namespace

extern "C" {

CV_EXPORT void CV_STDCALL STGF_RegOnResponse(OnResponseCallback) {
  journal("Followcore STGF_RegOnResponse");
}
CV_EXPORT int CV_STDCALL STGF_Request(st_cpack* record) {
  journal("Followcore STGF_Request " + std::to_string(record ? record->rt : 0));
  return 0;
}
CV_EXPORT int STGF_GetNextRequestID() { return Fut_GetNextRequestID(); }
CV_EXPORT bool STGF_Start() {
  journal("Followcore STGF_Start");
  return true;
}
CV_EXPORT bool STGF_Stop() {
  journal("Followcore STGF_Stop");
  return true;
}

}  // extern "C"

// A Tradehub.so for the terminal's start-up tests: every export the terminal binds,
// each journalled (support/journal.h), and its loading and unloading journalled too.
//
// A service login (1001) is answered at once, on the caller's thread, through every
// registered callback: refused (error_id 1) when the user (sname) is "refused", good
// otherwise. get_intface answers "CTP|CTP;". Built a second time without get_intface
// (JOURNAL_OMIT_GET_INTFACE) for the missing-export case.
#include <mutex>
#include <string>
#include <vector>

#include "common/export.h"
#include "common/text_helpers.h"
#include "gateway/st_cpack.h"
#include "tests/terminal/support/journal.h"

using terminal_test::journal;

namespace {

struct State {
  std::mutex lock;
  std::vector<OnResponseCallback> callbacks;
  int next_id = 0;
};

State& state() {
  static State* s = new State();
  return *s;
}

void deliver(st_cpack* record) {
  std::vector<OnResponseCallback> callbacks;
  {
    std::lock_guard<std::mutex> lock(state().lock);
    callbacks = state().callbacks;
  }
  for (OnResponseCallback callback : callbacks) callback(record);
}

__attribute__((constructor)) void on_load() { journal("Tradehub loaded"); }
__attribute__((destructor)) void on_unload() { journal("Tradehub unloaded"); }

}  // namespace

extern "C" {

CV_EXPORT bool start_tradeapi() {
  journal("Tradehub start_tradeapi");
  return true;
}
CV_EXPORT bool stop_tradeapi() {
  journal("Tradehub stop_tradeapi");
  return true;
}
CV_EXPORT bool start_mdapi() {
  journal("Tradehub start_mdapi");
  return true;
}
CV_EXPORT bool stop_mdapi() {
  journal("Tradehub stop_mdapi");
  return true;
}

CV_EXPORT void CV_STDCALL RegOnResponse(OnResponseCallback callback) {
  journal("Tradehub RegOnResponse");
  std::lock_guard<std::mutex> lock(state().lock);
  state().callbacks.push_back(callback);
}

CV_EXPORT int CV_STDCALL Fut_Request(st_cpack* request) {
  if (!request) return 0;
  journal("Tradehub Fut_Request " + std::to_string(request->rt));
  if (request->rt == TID_SvcLogin) {
    const bool refused = std::string(request->body.sname) == "refused";
    st_cpack answer;
    clear_cpack(answer);
    answer.rt = TID_SvcLogin;
    answer.rid = request->rid;
    answer.success = refused ? 0 : 1;
    answer.rec_count = refused ? 0 : 1;
    answer.error_id = refused ? 1 : 0;
    copy_field(answer.account, request->body.sname);
    deliver(&answer);
  }
  return 0;
}

CV_EXPORT int Fut_GetNextRequestID() {
  std::lock_guard<std::mutex> lock(state().lock);
  return ++state().next_id;
}

#ifndef JOURNAL_OMIT_GET_INTFACE
CV_EXPORT void CV_STDCALL get_intface(char* out) {
  journal("Tradehub get_intface");
  copy_text_bounded(out, 1025, "CTP|CTP;");
}
#endif

}  // extern "C"

// The functions the terminal calls in Tradehub.so and Followcore.so.
//
// Controllers reach both libraries only through a LibraryLink: start-up fills one from
// the libraries of the program's folder (library_binding.h), tests give their own. The
// members carry the exports' names, so a call reads as the export it is
// (link.Fut_Request(&pack)). A link is filled once, on the GUI thread, before any view
// exists, and not changed until the libraries are released at exit.
#pragma once

#include "gateway/tradehub_api.h"

typedef void(CV_STDCALL* StgfRegOnResponseFn)(OnResponseCallback);
typedef int(CV_STDCALL* StgfRequestFn)(st_cpack*);

struct LibraryLink {
  // Tradehub.so, in binding order.
  StartStopFn start_tradeapi = nullptr;
  StartStopFn stop_tradeapi = nullptr;
  StartStopFn start_mdapi = nullptr;
  StartStopFn stop_mdapi = nullptr;
  RegOnResponseFn RegOnResponse = nullptr;
  FutRequestFn Fut_Request = nullptr;
  FutGetNextRequestIdFn Fut_GetNextRequestID = nullptr;
  GetIntfaceFn get_intface = nullptr;

  // Followcore.so, in binding order.
  StgfRegOnResponseFn STGF_RegOnResponse = nullptr;
  StgfRequestFn STGF_Request = nullptr;
  FutGetNextRequestIdFn STGF_GetNextRequestID = nullptr;
  StartStopFn STGF_Start = nullptr;
  StartStopFn STGF_Stop = nullptr;

  bool tradehub_complete() const {
    return start_tradeapi && stop_tradeapi && start_mdapi && stop_mdapi && RegOnResponse &&
           Fut_Request && Fut_GetNextRequestID && get_intface;
  }
  bool followcore_complete() const {
    return STGF_RegOnResponse && STGF_Request && STGF_GetNextRequestID && STGF_Start && STGF_Stop;
  }
};

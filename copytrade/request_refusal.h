// Refusals that say a request never reached the broker: the order account was down (not
// connected, not logged in) or the trader library did not send it. Such a hedge is sent
// again once the account may be back; every other refusal is final.
//
// The codes differ by back end (docs/adapter.md lists them); the engine sees only the
// gateway's records and cannot tell the back ends apart, so it takes every one of them.
#pragma once

// Positive codes that mean "not connected" or "not logged in" on some back end.
inline constexpr int kNeverLeftCodes[] = {
    1,     // the CTP-style broker: "还没有登录" (the session is not logged in)
    996,   // the CTP adapter: no connection yet
    1001,  // Kingstar B2C library: not started
    1003,  // Kingstar B2C library: no session could be opened
    1004,  // Kingstar B2C library: no logged-in session
    1007,  // Kingstar B2C library: not initialised
    2001,  // XT library: not connected or not logged in
};
// Not taken: 90002, ZhiDa's "no session" but Esunny's "connection lost while waiting for
// the answer" (the order may be at the broker); 90001 likewise (ZhiDa: no session opened,
// Esunny: no answer in time). Both are RequestOutcomeUnknown below.

// Refusals after which the request's fate is not known: the connection was lost while
// its answer was awaited, or no answer came in time (Esunny's 90002 and 90001; ZhiDa's
// library answers 90002 as well for an order it sent and had not heard of when its session
// went; the XT library 2005 for such an order). The order may be at the broker, working:
// such a hedge is settled by asking the broker, never sent again on the refusal alone and
// never taken as ended by it.
inline bool RequestOutcomeUnknown(int error_id) {
  return error_id == 90001 || error_id == 90002 || error_id == 2005;
}

// True for a negative code (the trader library or the adapter did not send the request)
// and for the codes above.
inline bool RequestNeverLeft(int error_id) {
  if (error_id < 0) return true;
  for (int code : kNeverLeftCodes) {
    if (code == error_id) return true;
  }
  return false;
}

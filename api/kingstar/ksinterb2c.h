// The Kingstar B2C client library KSInterB2C: text requests and replies of the B2C
// protocol, and the records the back end pushes. The original library is bound by
// ordinal; here every ordinal is a named C function (docs/vendor-apis.md has the table,
// the request functions served and the reply and push items).
//
// Texts are GBK, fields separated by '|'. Replies and pushes hold at most
// kB2cMaxText characters and a NUL.
//
// Threads: every function may be called from any thread. Ordinals 6 and 8 block until
// the reply arrives (bounded; a time-out is an error code, never a hang).
#pragma once

#include "common/export.h"

// Longest reply or push text, without its NUL.
constexpr int kB2cMaxText = 2047;
// Capacity ordinal 10 uses when its length argument carries none (0 or less): the
// size of the fetch buffer the adapter passes.
constexpr int kB2cDefaultFetchCapacity = 10240;
// Result of ordinal 10 when the next text does not fit the buffer.
constexpr int kFetchBufferTooSmall = -1;

extern "C" {

// Ordinal 1: the text of an error code into text (size bytes, terminated, cut on a
// character boundary). Returns 0.
CV_EXPORT int CV_STDCALL KSI_ErrorText_B2C(int code, char* text, int size);
// Ordinal 2: prepares the library (mode: 1). 0, or an error code.
CV_EXPORT int CV_STDCALL KSI_InitSystem_B2C(int mode);
// Ordinal 3: starts the library after ordinal 2. 0, or an error code.
CV_EXPORT int CV_STDCALL KSI_Start_B2C();
// Ordinal 6: opens a new session for the account of the 6011 login text at host:port
// (an earlier session of that account is closed) and logs in. 0 and the login reply in
// reply (2048 bytes), or an error code (a refusal also leaves its "N" reply in reply).
// branch and the unnamed arguments are taken and not used.
CV_EXPORT int CV_STDCALL KSI_Login_B2C(const char* branch, const char* host, int port, int unused1,
                                       const char* unused2, int unused3, const char* unused4,
                                       const char* unused5, const char* request, char* reply);
// Ordinal 7: resets the login state before a login. Returns 0.
CV_EXPORT int CV_STDCALL KSI_ResetLogin_B2C();
// Ordinal 8: sends one request text over the session of the account and password of its
// login head. 0 and the reply in reply (2048 bytes), or an error code.
CV_EXPORT int CV_STDCALL KSI_Request_B2C(const char* request, char* reply);
// Ordinal 9: how many pushed records wait.
CV_EXPORT int CV_STDCALL KSI_PendingPushes_B2C();
// Ordinal 10: moves waiting pushed records into buffer, each a NUL-terminated text, whole
// texts only, as many as fit the capacity in *length (0 or less: the default capacity);
// *length becomes the bytes written. Returns the number of records written, or
// kFetchBufferTooSmall when the next waiting text does not fit the capacity at all:
// nothing is taken and *length becomes the bytes that text needs (its NUL included).
CV_EXPORT int CV_STDCALL KSI_FetchPushes_B2C(char* buffer, int* length);

}  // extern "C"

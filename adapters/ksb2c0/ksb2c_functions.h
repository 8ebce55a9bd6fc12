// The eight functions of the Kingstar B2C client library (KSInterB2C) the adapter calls,
// handed to the core as a table: only BA_KSB2C0.so links the library, and unit tests fill
// the table with scripted fakes. Every function may be called from any thread; login and
// request block until the reply arrives.
#pragma once

struct KsB2cFunctions {
  // The text of an error code into text (size bytes, terminated). Returns 0.
  int (*error_text)(int code, char* text, int size) = nullptr;
  // Prepares the library (mode 1). 0, or an error code.
  int (*init_system)(int mode) = nullptr;
  // Starts the library after init_system. 0, or an error code.
  int (*start)() = nullptr;
  // Opens a new session at host:port and logs in with the login text request; the reply
  // (2048 bytes) comes back in reply. 0, or an error code.
  int (*login)(const char* branch, const char* host, int port, int unused1, const char* unused2,
               int unused3, const char* unused4, const char* unused5, const char* request,
               char* reply) = nullptr;
  // Resets the login state before a login.
  int (*reset_login)() = nullptr;
  // Sends one request text over the session of its login head; the reply (2048 bytes) in
  // reply. 0, or an error code.
  int (*request)(const char* request, char* reply) = nullptr;
  // How many pushed records wait.
  int (*pending_pushes)() = nullptr;
  // Moves waiting pushed records into buffer (capacity in *length, then the bytes
  // written); returns the number of records, or a negative result when the next record
  // does not fit (*length then the bytes it needs).
  int (*fetch_pushes)(char* buffer, int* length) = nullptr;
};

// The library's code for an answer that did not come within its bound: the request may
// have reached the back end.
constexpr int kB2cTimeoutCode = 1005;
// The library's code for a session that ended, before the request or while its answer
// was awaited: the request may have reached the back end as well.
constexpr int kB2cSessionLostCode = 1006;

// Size of the request and reply buffers the library fills (text and NUL).
constexpr int kB2cTextSize = 2048;
// Capacity of the buffer the adapter fetches pushed records into.
constexpr int kB2cFetchCapacity = 10240;
// The largest buffer the adapter fetches into when the library asks for more.
constexpr int kB2cFetchLimit = 1 << 20;

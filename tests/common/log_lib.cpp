// A test library with its own private copy of the common library (log, lock and error
// table). Built twice, as log_lib_a.so and log_lib_b.so, and loaded into one process.
#include "common/export.h"
#include "common/log.h"

extern "C" {

CV_EXPORT void log_lib_open(const char* path) { open_log(path); }
CV_EXPORT void log_lib_print(const char* text) { print_log("%s", text); }
CV_EXPORT void log_lib_close() { close_log(); }
CV_EXPORT int log_lib_set_error(int code, const char* text) {
  return set_last_error(code, "%s", text);
}
CV_EXPORT int log_lib_get_error(int* code, char* text, int size) {
  return get_last_error(code, text, size);
}

}  // extern "C"

// As every library does when the process lets it go: close its log.
__attribute__((destructor)) static void log_lib_detach() { close_log(); }

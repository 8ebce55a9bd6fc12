#include "sim/ctp/library_name.h"

#ifndef SIMCTP_LIBRARY_NAME
#error "each client library defines SIMCTP_LIBRARY_NAME (its file name)"
#endif

namespace simctp {
const char* library_name() { return SIMCTP_LIBRARY_NAME; }
}  // namespace simctp

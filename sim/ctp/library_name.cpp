#include "sim/ctp/library_name.h"

#ifndef SIMCTP_LIBRARY_NAME
#error "each client library defines SIMCTP_LIBRARY_NAME (its file name)"
#endif

// A library standing in for another vendor's API sets SIMCTP_LIBRARY_FLAVOUR to its
// simbroker::kFlavour* number.
#ifndef SIMCTP_LIBRARY_FLAVOUR
#define SIMCTP_LIBRARY_FLAVOUR 0
#endif

namespace simctp {
const char* library_name() { return SIMCTP_LIBRARY_NAME; }
uint8_t library_flavour() { return SIMCTP_LIBRARY_FLAVOUR; }
}  // namespace simctp

// The file name of the client library this code is linked into ("thosttraderapi.so",
// "thostmduserapi.so", ...) and the vendor API flavour it stands in for. The code is
// compiled once and linked under several names; each link adds its own definition,
// which the hello reports to the front so that the simulated broker can tell which
// library served a session and which login rules apply.
#pragma once

#include <cstdint>

namespace simctp {
const char* library_name();
// simbroker::kFlavour*; kFlavourCtp unless the link says otherwise.
uint8_t library_flavour();
}  // namespace simctp

// The file name of the client library this code is linked into ("thosttraderapi.so",
// "thostmduserapi.so", ...). The code is compiled once and linked under several names;
// each link adds its own definition, which the hello reports to the front so that the
// simulated broker can tell which library served a session.
#pragma once

namespace simctp {
const char* library_name();
}

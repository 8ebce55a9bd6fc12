// The stand-in account service's answers: one deciphered request text in, the reply texts
// out. Requests and replies are '|'-separated GBK texts that begin with "R" and the type;
// a reply's items 1-4 are the type, the error number (0 = success), the last flag (1 =
// the last reply of the request) and a message.
#pragma once

#include <string>
#include <vector>

#include "sim/accountsvc/service_state.h"

namespace accountsvc {

// Error numbers of the replies.
enum ServiceError {
  kOk = 0,
  kBadLogin = 1,     // unknown user or wrong password (the two are not told apart)
  kBadSession = 2,   // the session is not the user's
  kNoSuchEntry = 3,  // 1003 of an entry that does not exist
  kNoEntries = 4,    // 2002 of a user without entries
  kBadRequest = 5,   // too few items, or an empty entry name or new password
  kUnsupported = 9,  // a type the service does not serve
};

struct HandledRequest {
  bool understood = false;  // false: not a service text; no reply goes back
  int type = 0;
  std::string user;      // the user the request names (GBK)
  bool changed = false;  // the state changed and must be saved
  bool ok = false;       // the first reply reports success (error number 0)
  std::vector<std::string> replies;
};

class ServiceHandler {
 public:
  explicit ServiceHandler(ServiceState* state) : state_(state) {}
  HandledRequest Handle(const std::string& text);

 private:
  HandledRequest Answer(const std::string& text);
  ServiceState* state_;
};

// The text of a pushed setting: "R|2003|0|1|key|value".
std::string push_text(const std::string& key, const std::string& value);

}  // namespace accountsvc

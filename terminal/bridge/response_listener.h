// IResponse: what the response bridge hands every record to.
#pragma once

#include "gateway/st_cpack.h"

class IResponse {
 public:
  virtual ~IResponse() = default;
  // Called on the delivering library thread with the bridge's listener lock held. The
  // record belongs to the caller and is valid only during the call: copy what is kept.
  // Must not block on the GUI thread and must not add or remove listeners.
  virtual void Receive(const st_cpack* record) = 0;
};

// TRequestID: where every request the terminal builds takes its rid.
#pragma once

#include "terminal/bridge/library_link.h"

class TRequestID {
 public:
  explicit TRequestID(const LibraryLink& link) : link_(link) {}
  // Fut_GetNextRequestID of Tradehub. Any thread.
  int Next() const { return link_.Fut_GetNextRequestID(); }

 private:
  const LibraryLink& link_;
};

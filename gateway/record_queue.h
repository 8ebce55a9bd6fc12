// A bounded first-in first-out queue of whole st_cpack records, shared by the libraries
// that hand records from the gateway's delivering threads to threads of their own
// (Followcore's dispatch thread, Strathost's workers).
//
// Producers (a controller's request call, the gateway's delivering threads in a response
// callback) copy a record in; a worker thread copies records out one at a time. Every
// operation takes the queue's own lock and holds it only for the copy, so nobody works on
// a record under it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/sync.h"
#include "gateway/st_cpack.h"

class RecordQueue {
 public:
  // A queue accepts a record only while fewer than this many wait.
  static constexpr size_t kLimit = 6000;

  // name appears in the drop log lines ("请求", "回报", "行情").
  explicit RecordQueue(const char* name);
  RecordQueue(const RecordQueue&) = delete;
  RecordQueue& operator=(const RecordQueue&) = delete;

  // Any thread. Appends a copy of the record when fewer than kLimit records wait and
  // returns true. Otherwise the record is refused: false, the drop is counted and the
  // first drop of a run (and every 1000th after it) is logged, because a lost trade
  // return means a missed hedge.
  bool Push(const st_cpack& record);
  // Any thread (the dispatch thread in practice). Copies the front record into *out,
  // removes it and returns true; false when the queue is empty.
  bool Pop(st_cpack* out);
  size_t Size() const;
  // Records refused since the queue was created.
  uint64_t Dropped() const;

 private:
  // REQUIRES: lock_ held. Doubles the ring's capacity (at most kLimit slots). Storage is
  // kept once grown, so a busy queue allocates nothing per record.
  void Grow();

  const char* name_;
  mutable CCritSec lock_;
  std::vector<st_cpack> slots_;  // ring buffer; capacity grows on demand up to kLimit
  size_t head_ = 0;              // index of the front record
  size_t count_ = 0;
  uint64_t dropped_ = 0;
  uint64_t dropped_in_run_ = 0;  // drops since the queue last accepted a record
};

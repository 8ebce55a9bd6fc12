/*
 * Buffers records between the library threads and the owner's thread: Receive filters, copies and
 * announces a record, and Take hands out one copy per call. Lock_ covers the queue on both sides,
 * while the filter needs no lock because it is const.
 */
#include "terminal/bridge/rtn_data_command.h"

#include <QCoreApplication>
#include <algorithm>
#include <utility>

#include "terminal/bridge/terminal_events.h"

void post_rtn_data_event(QObject* owner, uint32_t rt, uint32_t rid) {
  QCoreApplication::postEvent(owner, new RtnDataEvent(rt, rid));
}

TRtnDataCommand::TRtnDataCommand(QObject* owner, std::vector<uint32_t> filter,
                                 TFutRspManager* bridge, Poster poster)
    : Owner_(owner),
      Filter_(std::move(filter)),
      bridge_(bridge),
      poster_(poster ? std::move(poster) : Poster(&post_rtn_data_event)) {
  // Registered last, when the members are built, because a library thread may call Receive at
  // once. The bridge must outlive this object, since the destructor calls it again.
  if (bridge_) bridge_->Add(this);
}

TRtnDataCommand::~TRtnDataCommand() {
  if (bridge_) bridge_->Remove(this);
}

void TRtnDataCommand::Receive(const st_cpack* record) {
  if (!Owner_ || !record) return;
  const uint32_t rt = record->rt;
  if (!Filter_.empty() && std::find(Filter_.begin(), Filter_.end(), rt) == Filter_.end()) return;
  std::lock_guard<std::mutex> lock(Lock_);
  Queue_.push_back(*record);
  // Posted under the lock, so the events reach the owner in queue order.
  poster_(Owner_, rt, record->rid);
}

bool TRtnDataCommand::Take(st_cpack* out) {
  // Tested under the lock: a library thread may be appending at this moment.
  std::lock_guard<std::mutex> lock(Lock_);
  // Leaves *out untouched when nothing waits.
  if (Queue_.empty()) return false;
  *out = Queue_.front();
  Queue_.pop_front();
  return true;
}

size_t TRtnDataCommand::Pending() {
  std::lock_guard<std::mutex> lock(Lock_);
  return Queue_.size();
}

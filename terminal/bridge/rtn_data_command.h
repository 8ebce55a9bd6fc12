// TRtnDataCommand: the listener every form or controller that takes records owns.
//
// On a library thread Receive drops types outside the filter, appends a copy of the
// record to the queue and posts one RtnDataEvent (rt, rid) to the owner. On the GUI
// thread the owner's handler of that event calls Take once and acts on that one record,
// so records and events stay one to one and records are handled oldest first:
//
//   bool MyForm::event(QEvent* e) {
//     if (e->type() == rtn_data_event_type()) {
//       st_cpack record;
//       if (listener_.Take(&record)) Handle(record);
//       return true;
//     }
//     return QObject::event(e);
//   }
//
// The owner creates its listener when it is created and destroys it before it goes;
// after the destructor returns nothing more is queued or posted for it.
#pragma once

#include <QObject>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "terminal/bridge/fut_rsp_manager.h"
#include "terminal/bridge/response_listener.h"

class TRtnDataCommand : public IResponse {
 public:
  // Tells the owner that a record waits. Called with the listener's lock held, on the
  // delivering thread; must not block. The default posts an RtnDataEvent to the owner.
  // (ThreadSanitizer cannot see Qt's futex-based locks, so its tests post elsewhere.)
  using Poster = std::function<void(QObject* owner, uint32_t rt, uint32_t rid)>;

  // Registers at the end of bridge's list (the process's bridge by default; none when
  // null). filter: the types this listener keeps; empty keeps every type. The filter is
  // fixed here, before the first record can arrive.
  explicit TRtnDataCommand(QObject* owner, std::vector<uint32_t> filter = {},
                           TFutRspManager* bridge = TFutRspManager::Instance(), Poster poster = {});
  // Leaves the bridge's list (waiting for a delivery in progress), then frees the queue.
  ~TRtnDataCommand() override;
  TRtnDataCommand(const TRtnDataCommand&) = delete;
  TRtnDataCommand& operator=(const TRtnDataCommand&) = delete;

  void Receive(const st_cpack* record) override;

  // GUI thread: moves the oldest queued record into *out; false when none waits.
  bool Take(st_cpack* out);

  size_t Pending();
  QObject* Owner() const { return Owner_; }

 private:
  std::mutex Lock_;  // guards Queue_
  QObject* const Owner_;
  std::deque<st_cpack> Queue_;
  const std::vector<uint32_t> Filter_;
  TFutRspManager* const bridge_;
  const Poster poster_;
};

// The default Poster: QCoreApplication::postEvent(owner, new RtnDataEvent(rt, rid)).
void post_rtn_data_event(QObject* owner, uint32_t rt, uint32_t rid);

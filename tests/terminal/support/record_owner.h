// An owner of a bridge listener, as a form is: it takes one record per RtnDataEvent and
// keeps what it saw, in order.
#pragma once

#include <QEvent>
#include <QObject>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "terminal/bridge/rtn_data_command.h"
#include "terminal/bridge/terminal_events.h"

namespace terminal_test {

class RecordOwner : public QObject {
 public:
  struct Seen {
    uint32_t event_rt;
    uint32_t event_rid;
    uint32_t record_rt;  // 0 when the event found the queue empty
    uint32_t record_rid;
    bool operator==(const Seen&) const = default;
  };

  // log (optional) gets name on every record this owner takes.
  explicit RecordOwner(std::vector<uint32_t> filter = {}, TFutRspManager* bridge = nullptr,
                       std::vector<std::string>* log = nullptr, std::string name = "")
      : log_(log), name_(std::move(name)) {
    listener = std::make_unique<TRtnDataCommand>(this, std::move(filter), bridge);
  }

  bool event(QEvent* e) override {
    if (e->type() == rtn_data_event_type()) {
      auto* data = static_cast<RtnDataEvent*>(e);
      st_cpack record;
      if (listener && listener->Take(&record)) {
        seen.push_back({data->rt(), data->rid(), record.rt, record.rid});
        records.push_back(record);
        if (log_) log_->push_back(name_);
      } else {
        seen.push_back({data->rt(), data->rid(), 0, 0});
      }
      return true;
    }
    if (e->type() == select_instrument_event_type()) {
      ++select_instrument_events;
      return true;
    }
    if (e->type() == status_text_event_type()) {
      ++status_text_events;
      return true;
    }
    return QObject::event(e);
  }

  std::unique_ptr<TRtnDataCommand> listener;
  std::vector<Seen> seen;
  std::vector<st_cpack> records;  // the records taken, in order
  int select_instrument_events = 0;
  int status_text_events = 0;

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

}  // namespace terminal_test

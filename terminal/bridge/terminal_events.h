// The posted events that carry work onto the GUI thread.
//
// Each kind has an event type of its own (registered with Qt once per process), so a
// command can never be taken for a record: the record event carries the record's type
// and request id, and the two commands carry nothing. Receivers test event->type()
// against these functions in their event() or customEvent() override.
#pragma once

#include <QEvent>
#include <cstdint>

// A record waits in the receiver's listener queue (TRtnDataCommand). rt and rid are the
// record's; the receiver takes exactly one record per event.
QEvent::Type rtn_data_event_type();
// The data module's current instrument changed: the quick-order form follows it.
QEvent::Type select_instrument_event_type();
// A status text waits in the data module's status-text queue: the main window shows it.
QEvent::Type status_text_event_type();

class RtnDataEvent : public QEvent {
 public:
  RtnDataEvent(uint32_t rt, uint32_t rid) : QEvent(rtn_data_event_type()), rt_(rt), rid_(rid) {}
  uint32_t rt() const { return rt_; }
  uint32_t rid() const { return rid_; }

 private:
  uint32_t rt_;
  uint32_t rid_;
};

class SelectInstrumentEvent : public QEvent {
 public:
  SelectInstrumentEvent() : QEvent(select_instrument_event_type()) {}
};

class StatusTextEvent : public QEvent {
 public:
  StatusTextEvent() : QEvent(status_text_event_type()) {}
};

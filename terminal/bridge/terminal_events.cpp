/*
 * Gives each event kind a number from Qt on first use; the function-local statics make concurrent
 * first calls agree on one value.
 */
#include "terminal/bridge/terminal_events.h"

namespace {

QEvent::Type register_type() { return static_cast<QEvent::Type>(QEvent::registerEventType()); }

}  // namespace

QEvent::Type rtn_data_event_type() {
  static const QEvent::Type type = register_type();
  return type;
}

QEvent::Type select_instrument_event_type() {
  static const QEvent::Type type = register_type();
  return type;
}

QEvent::Type status_text_event_type() {
  static const QEvent::Type type = register_type();
  return type;
}

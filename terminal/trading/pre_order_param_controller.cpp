/*
 * Moves one instrument's conditional-order values between params_ and the mdPreParam table.
 * LoadInstrument reads them in and emits changed(), SetParams replaces them in memory, and Store
 * writes them back under the instrument last loaded. Loading has to come first, because Store uses
 * instrument_ as its key and writes nothing while it is empty.
 */
#include "terminal/trading/pre_order_param_controller.h"

#include "terminal/data/data_module.h"

namespace terminal {

namespace {

// Flags count as 1 or 0; a cell of any other type, null included, gives 0.
int int_of(const Value& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<int>(*i);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  return 0;
}

// A flag may also be held as a number: 2 reads as true, 0 or a text as false.
bool bool_of(const Value& v) {
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  return int_of(v) != 0;
}

}  // namespace

PreOrderParamController::PreOrderParamController(TdmData& data, QObject* parent)
    : QObject(parent), data_(data) {}

QString PreOrderParamController::caption() const {
  return instrument_.isEmpty() ? QStringLiteral("条件单参数") : instrument_;
}

void PreOrderParamController::LoadInstrument(const QString& instrument) {
  instrument_ = instrument;
  Dataset& params = data_.ds("mdPreParam");
  // The scan goes by row index and keeps a bookmark, so the table's current row is not moved; 0
  // stands for no match.
  const Bookmark row = [&] {
    for (int r = 0; r < params.record_count(); ++r) {
      const auto* id =
          std::get_if<std::string>(&params.value_at(r, params.field_index("InstrumentID")));
      if (id && *id == instrument.toStdString()) return params.bookmark_at(r);
    }
    return Bookmark{0};
  }();
  if (row != 0) {
    auto value = [&](const char* field) {
      return params.record_value(row, params.field_index(field));
    };
    params_.stop_lost = int_of(value("StopLost"));
    params_.take_profit = int_of(value("TakeProfit"));
    params_.trace_stop = bool_of(value("TraceStop"));
    params_.wait = int_of(value("WaitTimeForReorder"));
    params_.auto_close = bool_of(value("AutoClose"));
    params_.stop_time = int_of(value("StopTime"));
    params_.stop_day = int_of(value("StopDay"));
  }
  emit changed();
}

bool PreOrderParamController::Store() {
  if (instrument_.isEmpty()) return true;
  Dataset& params = data_.ds("mdPreParam");
  // Taken before locate moves the current row, and restored below when an existing row was edited;
  // after an append it is not.
  const Bookmark kept = params.bookmark();
  const bool found = params.locate("InstrumentID", Value(instrument_.toStdString()));
  if (found ? !params.edit() : !params.append()) return false;
  params.set_value("InstrumentID", Value(instrument_.toStdString()));
  params.set_value("StopLost", Value(int64_t{params_.stop_lost}));
  params.set_value("TakeProfit", Value(int64_t{params_.take_profit}));
  params.set_value("TraceStop", Value(params_.trace_stop));
  params.set_value("WaitTimeForReorder", Value(int64_t{params_.wait}));
  params.set_value("AutoClose", Value(params_.auto_close));
  params.set_value("StopTime", Value(int64_t{params_.stop_time}));
  params.set_value("StopDay", Value(int64_t{params_.stop_day}));
  const bool ok = params.post();
  // Drops the failed edit, so the table is not left with half-entered values.
  if (!ok) params.cancel();
  if (found) params.goto_bookmark(kept);
  return ok;
}

}  // namespace terminal

/*
 * Runs the periodic work for one account group's funds and supplies the sums and cell colours its
 * views show. One timer calls Tick, which compares the clock with the times of the last query and
 * the last check, so both intervals run independently and a changed interval counts from the next
 * tick. ShownColumnSum and funds_cell_style keep no state.
 */
#include "terminal/trading/funds_grid_controller.h"

#include <QAbstractItemModel>
#include <algorithm>
#include <limits>

#include "common/clock.h"
#include "common/intervals.h"
#include "terminal/data/data_module.h"
#include "terminal/data/price_text.h"
#include "terminal/widgets/colors.h"

namespace terminal {

namespace {

constexpr uint32_t kAvailableColor = 4707838;

// Anything that is not a number counts as 0, so funds_cell_style treats it like a zero profit.
double number(const Value& v) {
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  return 0;
}

}  // namespace

FundsGridController::FundsGridController(TdmData& data, int kind)
    : data_(data), kind_(kind), last_query_ms_(clock_now_ms()), last_check_ms_(last_query_ms_) {
  timer_.setInterval(scaled_ms(1000));
  connect(&timer_, &QTimer::timeout, this, &FundsGridController::Tick);
  timer_.start();
}

Dataset& FundsGridController::funds() {
  return data_.ds(kind_ == 0 ? "mdTradingAccount" : "mdTradingAccount2");
}

void FundsGridController::SetQuerySeconds(int seconds) {
  query_seconds_ = std::max(seconds, kMinQuerySeconds);
}

void FundsGridController::SetRiskSeconds(int seconds) {
  risk_seconds_ = std::max(seconds, kMinRiskSeconds);
}

void FundsGridController::SetRiskEnabled(bool on) {
  if (risk_enabled_ == on) return;
  risk_enabled_ = on;
  emit risk_enabled_changed(on);
}

void FundsGridController::Tick() {
  const uint64_t now = clock_now_ms();
  // Strictly more than the interval: at 5 seconds unscaled, a tick at exactly 5000 ms waits for
  // the next one.
  if (now - last_query_ms_ > static_cast<uint64_t>(scaled_ms(query_seconds_ * 1000))) {
    Dataset& rows = funds();
    const int broker = rows.field_index("BrokerID");
    const int account = rows.field_index("AccountID");
    // Read by row without moving the cursor: the grid's current row stays.
    for (int r = 0; r < rows.record_count(); ++r) {
      const auto* b = std::get_if<std::string>(&rows.value_at(r, broker));
      const auto* a = std::get_if<std::string>(&rows.value_at(r, account));
      // A row without an account is skipped, while a missing broker is sent as an empty string.
      if (!a || a->empty()) continue;
      data_.Requests().QueryTradingAccount(b ? *b : std::string(), *a);
    }
    last_query_ms_ = now;
  }
  // last_check_ms_ stands still while the rules are off, so switching them on after a long pause
  // brings a check at the next tick.
  if (risk_enabled_ &&
      now - last_check_ms_ > static_cast<uint64_t>(scaled_ms(risk_seconds_ * 1000))) {
    data_.CheckForcedClose();
    last_check_ms_ = now;
  }
}

double ShownColumnSum(const QAbstractItemModel& shown, int column) {
  double sum = 0;
  for (int r = 0; r < shown.rowCount(); ++r) {
    const QVariant v = shown.index(r, column).data(Qt::EditRole);
    if (!v.canConvert<double>()) continue;
    const double value = v.toDouble();
    if (!HasValue(value)) return std::numeric_limits<double>::max();  // a sum without a value
    sum += value;
  }
  return sum;
}

CellStyle funds_cell_style(std::string_view field, const Value& value, bool zero_as_positive) {
  if (field == "Available") return CellStyle{kAvailableColor, std::nullopt, true};
  if (field == "RiskDegree") return CellStyle{kBgrBlue, std::nullopt, true};
  if (field != "CloseProfit" && field != "PositionProfit") return CellStyle{};
  const double v = number(value);
  if (v < 0) return CellStyle{kBgrGreen, kBgrLightGreen, false};
  // A zero gets here only with zero_as_positive and then takes the full red style.
  if (v > 0 || zero_as_positive) return CellStyle{kBgrRed, kBgrLightRed, false};
  return CellStyle{std::nullopt, kBgrLightRed, false};
}

}  // namespace terminal

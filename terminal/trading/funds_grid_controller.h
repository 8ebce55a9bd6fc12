// FundsGridController: the funds of one account group (kind 0: the order accounts'
// mdTradingAccount, kind 1: the sample accounts' mdTradingAccount2). A one-second timer
// queries every account of its own group once per query interval (the adapters' login
// chains bring each account's first row), and, while the forced-close rules are on, runs
// the data module's CheckForcedClose once per risk interval.
//
// Intervals are scaled through scaled_ms and measured on clock_now_ms(), so tests run
// them on a fake clock. GUI thread only.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <string_view>

#include "terminal/data/dataset.h"
#include "terminal/widgets/cell_style.h"

class QAbstractItemModel;
class TdmData;

namespace terminal {

class FundsGridController : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMinQuerySeconds = 5;
  static constexpr int kStartQuerySeconds = 5;
  static constexpr int kMinRiskSeconds = 1;
  static constexpr int kStartRiskSeconds = 3;

  // Both intervals start from now; the timer runs from creation.
  FundsGridController(TdmData& data, int kind);

  int kind() const { return kind_; }
  // The funds this instance shows and queries.
  Dataset& funds();

  int query_seconds() const { return query_seconds_; }
  int risk_seconds() const { return risk_seconds_; }
  bool risk_enabled() const { return risk_enabled_; }
  // Values below the minimum are raised to it.
  void SetQuerySeconds(int seconds);
  void SetRiskSeconds(int seconds);
  // "启用风控". While on, the rule columns (str0, str1, dbl0) cannot be edited.
  void SetRiskEnabled(bool on);
  bool rule_columns_editable() const { return !risk_enabled_; }

  // One timer tick: the query pass once more than the query interval has passed since the
  // last one, the forced-close check once more than the risk interval has passed while on.
  void Tick();
  QTimer& timer() { return timer_; }

 signals:
  void risk_enabled_changed(bool on);

 private:
  TdmData& data_;
  const int kind_;
  int query_seconds_ = kStartQuerySeconds;
  int risk_seconds_ = kStartRiskSeconds;
  bool risk_enabled_ = false;
  uint64_t last_query_ms_;
  uint64_t last_check_ms_;
  QTimer timer_;
};

// The fields whose sums the funds grid shows under its rows, in column order.
inline constexpr const char* kFundsFooterFields[] = {
    "EquityDynamic", "CloseProfit", "PositionProfit", "CurrMargin", "EquityStatic"};

// The sum of a numeric field over the rows a model shows (a proxy over the funds' data
// source, so filtered rows do not count). column: the field's column in that model. A
// row without a value (the API's largest double) makes the sum "no value" too.
double ShownColumnSum(const QAbstractItemModel& shown, int column);

// The style of a funds cell: Available and RiskDegree in their colours, profits red on
// light red when positive, green on light green when negative, zero on the light red
// background only, unless zero_as_positive (the main grid's PositionProfit).
CellStyle funds_cell_style(std::string_view field, const Value& value, bool zero_as_positive);

}  // namespace terminal

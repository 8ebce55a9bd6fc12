// OrderGridController: the orders of one account group (kind 0: the order accounts'
// mdOrder, kind 1: the sample accounts' mdOrder2; the floating window shows the order
// accounts) with the state filter, the per-column value filters of the header menu and
// the cancels: by double-click (order accounts only) and, in the floating window, the
// focused row's cancel and the cancel of every row.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "terminal/data/dataset.h"
#include "terminal/widgets/cell_style.h"

class Prompts;
class TdmData;

namespace terminal {

class DatasetTableModel;

// The state filter's values, as the radio buttons on the bar order them.
enum class OrderStateFilter { kAll = 0, kWorking = 1, kTraded = 2, kCancelled = 3 };

struct OrderStateFilterInfo {
  OrderStateFilter value;
  const char* caption;    // the radio button
  const char* states;     // the OrderStatus values shown; nullptr: every row
  const char* criterion;  // the text that names the criterion; nullptr: none
};

inline constexpr OrderStateFilterInfo kOrderStateFilters[] = {
    {OrderStateFilter::kAll, "全部", nullptr, nullptr},
    {OrderStateFilter::kWorking, "挂单", "134bc", "部分成交,已经报入,正在申报,未触发,已经触发"},
    {OrderStateFilter::kTraded, "已成", "012", "全部成交,部分成交,部成部撤"},
    {OrderStateFilter::kCancelled, "已撤", "5x", "已经撤单,错单"},
};

// Whether an order in status (the OrderStatus text) passes the filter.
bool order_state_shown(OrderStateFilter filter, std::string_view status);

// Direction '1' (sell) in blue, every other value in red: the order and trade grids.
CellStyle direction_cell_style(const Value& direction);

class OrderGridController : public QObject {
  Q_OBJECT

 public:
  // floating: the stay-on-top window, which shows the order accounts, cancels by
  // double-click and keeps its cancel buttons.
  OrderGridController(TdmData& data, Prompts& prompts, int kind, bool floating = false);
  ~OrderGridController() override;

  int kind() const { return kind_; }
  bool floating() const { return floating_; }
  Dataset& orders();
  // The grid's data source: the visible columns in order, then every other field hidden.
  DatasetTableModel& model() { return *model_; }

  OrderStateFilter state_filter() const { return state_filter_; }
  void SetStateFilter(OrderStateFilter filter);
  // A header menu's filter: only rows whose shown text in the column equals value
  // (nullopt: the column's filter is cleared).
  void SetColumnFilter(int column, std::optional<QString> value);
  std::optional<QString> column_filter(int column) const;
  // The distinct texts the column shows over every row, sorted.
  QStringList ColumnValues(int column) const;
  // Whether a row of the data source passes the state and column filters.
  bool RowShown(int source_row) const;

  bool cancels_by_double_click() const { return kind_ == 0 || floating_; }
  // "撤单(&X)" and "全撤(&C)" exist only in the floating window.
  bool has_cancel_buttons() const { return floating_; }

  // "OrderSysID Direction Offset LimitPrice VolumeTotal Hedge" as the grid shows them.
  QString RowDescription(int source_row) const;
  // The double-click: a cancel of a working row ('1' '3' '4' 'b' 'c') of a grid that
  // cancels by double-click; other rows and grids do nothing.
  void DoubleClick(int source_row);
  // The focused row's cancel ("撤单(&X)"): the builder makes its own state test; a
  // refusal shows "撤单失败：" and the row description.
  void Cancel(int source_row);
  // "全撤(&C)": every row of the dataset (also rows the filters hide) to the builder,
  // without asking and without reporting; the cursor comes back to its row.
  void CancelAll();

 signals:
  // The state or a column filter changed: the grid filters again.
  void filters_changed();

 private:
  TdmData& data_;
  Prompts& prompts_;
  const int kind_;
  const bool floating_;
  std::unique_ptr<DatasetTableModel> model_;
  OrderStateFilter state_filter_ = OrderStateFilter::kAll;
  std::map<int, QString> column_filters_;
};

}  // namespace terminal

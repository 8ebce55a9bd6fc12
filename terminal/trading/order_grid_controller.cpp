/*
 * Puts one order dataset behind a grid model, decides which rows the filters let through and
 * passes cancels to the request builder. A filter setter only stores its value and emits
 * filters_changed; the grid then asks RowShown about its rows again. Row numbers passed in are the
 * dataset's, not those of the sorted or filtered grid. Cancels work through the dataset's cursor:
 * CancelAll puts it back afterwards, Cancel leaves it on the row.
 */
#include "terminal/trading/order_grid_controller.h"

#include <algorithm>
#include <cstring>

#include "terminal/data/data_module.h"
#include "terminal/data/dataset_table_model.h"
#include "terminal/trading/grid_columns.h"
#include "terminal/widgets/colors.h"
#include "terminal/widgets/prompts.h"

namespace terminal {

namespace {

// The order grid's visible columns in order; UpdateTime keeps its own caption hidden.
constexpr GridColumn kOrderColumns[] = {
    {"InvestorID", "资金账号"},
    {"InvestorID", "客户名称", "mdAccountName"},
    {"InsertTime"},
    {"BrokerOrderSeq"},
    {"InstrumentID"},
    {"Direction", nullptr, "mdDirection"},
    {"CombOffsetFlag", nullptr, "mdOffSet"},
    {"LimitPrice"},
    {"VolumeTotalOriginal"},
    {"OrderStatus", "状态", "mdOrderStatus"},
    {"VolumeTraded", "成交"},
    {"VolumeTotal", "剩余"},
    {"RequestID"},
    {"UserID"},
    {"CombHedgeFlag", nullptr, "mdHedge"},
    {"OrderSysID"},
    {"StatusMsg"},
    {"ExchangeID"},
    {"OrderSource"},
    {"TradingDay"},
    {"InsertDate"},
    {"CancelTime"},
    {"UpdateTime", "最后成交时间", nullptr, true},
};

// The same statuses as kWorking's states, but a separate list: a change there does not reach the
// double-click.
constexpr const char* kCancellable = "134bc";

const OrderStateFilterInfo& info_of(OrderStateFilter filter) {
  return kOrderStateFilters[static_cast<int>(filter)];
}

}  // namespace

// The length is tested before status[0] is read, so an empty status passes under kAll alone. The
// lists overlap: "1" is in both "134bc" and "012", so that order shows under kWorking and under
// kTraded.
bool order_state_shown(OrderStateFilter filter, std::string_view status) {
  const char* states = info_of(filter).states;
  if (!states) return true;
  return status.size() == 1 && std::strchr(states, status[0]) != nullptr;
}

CellStyle direction_cell_style(const Value& direction) {
  const auto* text = std::get_if<std::string>(&direction);
  return CellStyle{text && *text == "1" ? kBgrBlue : kBgrRed, std::nullopt, false};
}

// floating overrides kind, and kind_ must be set before the body calls orders(), which picks the
// dataset by it.
OrderGridController::OrderGridController(TdmData& data, Prompts& prompts, int kind, bool floating)
    : data_(data), prompts_(prompts), kind_(floating ? 0 : kind), floating_(floating) {
  Dataset& rows = orders();
  model_ = std::make_unique<DatasetTableModel>(
      rows, kind_ == 0 ? QStringLiteral("dsOrder") : QStringLiteral("dsOrder2"));
  model_->set_columns(grid_column_specs(data, rows, kOrderColumns));
  model_->set_read_only(true);
}

OrderGridController::~OrderGridController() = default;

Dataset& OrderGridController::orders() { return data_.ds(kind_ == 0 ? "mdOrder" : "mdOrder2"); }

void OrderGridController::SetStateFilter(OrderStateFilter filter) {
  state_filter_ = filter;
  emit filters_changed();
}

// An empty string is a real filter that matches blank cells; only nullopt removes the entry.
void OrderGridController::SetColumnFilter(int column, std::optional<QString> value) {
  if (value)
    column_filters_[column] = *value;
  else
    column_filters_.erase(column);
  emit filters_changed();
}

std::optional<QString> OrderGridController::column_filter(int column) const {
  auto it = column_filters_.find(column);
  if (it == column_filters_.end()) return std::nullopt;
  return it->second;
}

// Walks the model, not the filtered grid, so values the current filters hide are still offered.
// Sorting is by text: "10" comes before "9".
QStringList OrderGridController::ColumnValues(int column) const {
  QStringList values;
  for (int r = 0; r < model_->rowCount(); ++r) {
    const QString text = model_->index(r, column).data(Qt::DisplayRole).toString();
    if (!values.contains(text)) values.push_back(text);
  }
  std::sort(values.begin(), values.end());
  return values;
}

// Tests the raw status code first, then each column filter against the displayed text; one
// mismatch hides the row. A status that is not text counts as empty.
bool OrderGridController::RowShown(int source_row) const {
  const Dataset& rows = model_->dataset();
  const Value& status = rows.value_at(source_row, rows.field_index("OrderStatus"));
  const auto* text = std::get_if<std::string>(&status);
  if (!order_state_shown(state_filter_, text ? *text : std::string())) return false;
  for (const auto& [column, value] : column_filters_) {
    if (model_->index(source_row, column).data(Qt::DisplayRole).toString() != value) return false;
  }
  return true;
}

QString OrderGridController::RowDescription(int source_row) const {
  QStringList parts;
  for (const char* field :
       {"OrderSysID", "Direction", "CombOffsetFlag", "LimitPrice", "VolumeTotal", "CombHedgeFlag"})
    parts.push_back(shown_text(*model_, source_row, field));
  return parts.join(QLatin1Char(' '));
}

void OrderGridController::DoubleClick(int source_row) {
  if (!cancels_by_double_click()) return;
  Dataset& rows = orders();
  if (source_row < 0 || source_row >= rows.record_count()) return;
  const Value& status = rows.value_at(source_row, rows.field_index("OrderStatus"));
  const auto* text = std::get_if<std::string>(&status);
  // strchr also finds the terminating NUL, so an empty text has to be turned away before its first
  // character is looked up.
  if (!text || text->empty() || std::strchr(kCancellable, (*text)[0]) == nullptr) return;
  Cancel(source_row);
}

void OrderGridController::Cancel(int source_row) {
  Dataset& rows = orders();
  // CancelOrder gets the dataset without a row number, so the cursor must stand on the row first.
  if (source_row < 0 || !rows.move_to(source_row)) return;
  if (!data_.Requests().CancelOrder(rows)) {
    prompts_.Error(QStringLiteral("错误"),
                   QStringLiteral("撤单失败：%1").arg(RowDescription(source_row)));
  }
}

void OrderGridController::CancelAll() {
  Dataset& rows = orders();
  // The bookmark is taken before the loop moves the cursor, and controls stay disabled until the
  // cursor is back on its row.
  const Bookmark mark = rows.bookmark();
  rows.disable_controls();
  for (int r = 0; r < rows.record_count(); ++r) {
    if (rows.move_to(r)) data_.Requests().CancelOrder(rows);
  }
  rows.goto_bookmark(mark);
  rows.enable_controls();
}

}  // namespace terminal

/*
 * Serves the position grid with its table models, cell styles and footer texts, sends close and
 * reverse requests, and decides which trade details belong to the focused position. FocusRow turns
 * a position row into an account, an instrument and a LotsOf filter, and asks for new details only
 * when the account or instrument changes. It stores that state before it emits focus_changed,
 * because DetailShown tests each detail row against it. Row numbers here are rows of the datasets,
 * not of a sorted or filtered grid.
 */
#include "terminal/trading/position_grid_controller.h"

#include <cmath>

#include "terminal/data/data_module.h"
#include "terminal/data/dataset_table_model.h"
#include "terminal/data/price_text.h"
#include "terminal/trading/grid_columns.h"
#include "terminal/widgets/colors.h"
#include "terminal/widgets/prompts.h"

namespace terminal {

namespace {

// InvestorID stands here twice, once as the account number and once as the client's name by way of
// mdAccountName.
constexpr GridColumn kPositionColumns[] = {
    {"InvestorID", "资金账号"},
    {"InvestorID", "客户名称", "mdAccountName"},
    {"InstrumentID"},
    {"PosiDirection", "买卖", "mdPosDirection"},
    {"PositionDate", nullptr, "mdPosDate"},
    {"Position"},
    {"YdPosition", "昨仓"},
    {"TodayPosition", "今仓"},
    {"CashIn"},
    {"PositionProfit"},
    {"Commission"},
    {"PreSettlementPrice"},
    {"SettlementPrice"},
    {"UseMargin", "保证金"},
    {"HedgeFlag", "投保", "mdHedge"},
    {"TradingDay"},
};

// FocusRow and DetailShown also read InvestorID and TradingDay. They take them from the dataset by
// field name, so those fields need no entry here.
constexpr GridColumn kDetailColumns[] = {
    {"TradeID"},
    {"InstrumentID"},
    {"Volume"},
    {"OpenPrice"},
    {"Direction", nullptr, "mdDirection"},
    {"Margin", "占用保证金"},
    {"HedgeFlag", "投保", "mdHedge"},
    {"OpenDate"},
    {"CloseProfitByDate"},
    {"CloseProfitByTrade"},
    {"PositionProfitByDate"},
    {"PositionProfitByTrade"},
    {"ExchangeID"},
    {"CombInstrumentID"},
};

// Null and text count as 0, so callers need no check of their own.
double position_number(const Value& v) {
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  return 0;
}

// A null or a value that is not text gives an empty string, which DetailShown mostly reads as "not
// known" rather than as a mismatch.
std::string text_at(const Dataset& rows, int row, std::string_view field) {
  const auto* text = std::get_if<std::string>(&rows.value_at(row, rows.field_index(field)));
  return text ? *text : std::string();
}

}  // namespace

QString position_footer_text(std::string_view field, double sum) {
  if (!HasValue(sum)) return QStringLiteral("-");
  if (field == "Position" || field == "YdPosition" || field == "TodayPosition")
    return QString::number(static_cast<qlonglong>(std::llround(sum)));
  // Fifteen significant digits hide binary rounding: 0.1 + 0.2 shows as 0.3, not
  // 0.30000000000000004. Sums from 1e15 upward change to exponent form.
  return QString::number(sum, 'g', 15);
}

// Only the text "3" counts as short, so a null direction is styled like a long one; a null profit
// counts as 0 and gets the red style. Other fields keep the default style.
CellStyle position_cell_style(std::string_view field, const Value& value) {
  if (field == "PosiDirection") {
    const auto* text = std::get_if<std::string>(&value);
    if (text && *text == "3") return CellStyle{kBgrBlue, kBgrLightGreen, false};
    return CellStyle{kBgrRed, kBgrLightRed, false};
  }
  if (field == "PositionProfit") {
    if (position_number(value) < 0) return CellStyle{kBgrGreen, kBgrLightGreen, false};
    return CellStyle{kBgrRed, kBgrLightRed, false};
  }
  return CellStyle{};
}

// A floating grid ignores the kind it is given: kind 1 with floating set ends as kind 0. The body
// calls positions(), which needs data_ and kind_ already set.
PositionGridController::PositionGridController(TdmData& data, Prompts& prompts, int kind,
                                               bool floating)
    : data_(data), prompts_(prompts), kind_(floating ? 0 : kind), floating_(floating) {
  Dataset& rows = positions();
  model_ = std::make_unique<DatasetTableModel>(
      rows, kind_ == 0 ? QStringLiteral("dsPosition") : QStringLiteral("dsPosition2"));
  std::vector<ColumnSpec> columns = grid_column_specs(data, rows, kPositionColumns);
  for (ColumnSpec& spec : columns) {
    if (spec.field == "Commission" && kind_ != 0) spec.hidden = true;
  }
  model_->set_columns(std::move(columns));
  model_->set_read_only(true);

  Dataset& details = data.ds("mdPositionDetail");
  details_model_ = std::make_unique<DatasetTableModel>(details, QStringLiteral("dsPositionDetail"));
  details_model_->set_columns(grid_column_specs(data, details, kDetailColumns));
  details_model_->set_read_only(true);
}

// Defined here because the header only declares DatasetTableModel, and the unique_ptr members need
// the whole type to delete it.
PositionGridController::~PositionGridController() = default;

Dataset& PositionGridController::positions() {
  return data_.ds(kind_ == 0 ? "mdPosition" : "mdPosition2");
}

QString PositionGridController::RowDescription(int source_row) const {
  QStringList parts;
  for (const char* field : {"PosiDirection", "InstrumentID", "Position", "HedgeFlag"})
    parts.push_back(shown_text(*model_, source_row, field));
  return parts.join(QLatin1Char(' '));
}

void PositionGridController::Close(int source_row) { CloseOrReverse(source_row, false); }

void PositionGridController::Reverse(int source_row) { CloseOrReverse(source_row, true); }

// The request gets the dataset and not source_row, so the dataset's current row is moved there
// first. A negative row or a failed move ends without a message; only a refused request shows one.
void PositionGridController::CloseOrReverse(int source_row, bool reverse) {
  Dataset& rows = positions();
  if (source_row < 0 || !rows.move_to(source_row)) return;
  if (!data_.Requests().CloseOrReverse(rows, 0, reverse, 0)) {
    const QString message =
        reverse ? QStringLiteral("反手开仓失败：%1") : QStringLiteral("平仓失败：%1");
    prompts_.Error(QStringLiteral("错误"), message.arg(RowDescription(source_row)));
  }
}

// There are three outcomes: the same position does nothing, another position of the same pair only
// emits the signal, and a new pair also replaces its details. A row out of range leaves all values
// empty, which clears the focus without a query; focusing the earlier position afterwards asks
// again.
void PositionGridController::FocusRow(int source_row) {
  Dataset& rows = positions();
  std::string account, instrument, broker;
  LotsOf lots;
  if (source_row >= 0 && source_row < rows.record_count()) {
    account = text_at(rows, source_row, "InvestorID");
    instrument = text_at(rows, source_row, "InstrumentID");
    broker = text_at(rows, source_row, "BrokerID");
    const std::string side = text_at(rows, source_row, "PosiDirection");
    // Side "2" is long, so its lots were bought ('0'); "3" is short and its lots were sold ('1').
    // Any other side leaves the direction empty and accepts both.
    if (side == "2") lots.direction = '0';
    if (side == "3") lots.direction = '1';
    lots.hedge = text_at(rows, source_row, "HedgeFlag");
    const std::string date = text_at(rows, source_row, "PositionDate");
    const double earlier = position_number(rows.value_at(source_row, rows.field_index("YdPosition")));
    // A row dated "1" with YdPosition 0 is limited to today's lots, but with YdPosition 5 it stays
    // at kAny and shows lots of both kinds.
    if (date == "2") lots.days = LotsOf::Days::kEarlier;
    // Exchanges that keep no separate row of earlier days' lots report them in this one.
    if (date == "1" && earlier == 0) lots.days = LotsOf::Days::kToday;
  }
  const bool same_pair = account == focused_account_ && instrument == focused_instrument_;
  if (same_pair && lots == focused_lots_) return;
  focused_lots_ = lots;
  if (same_pair) {
    emit focus_changed();  // another position of the pair: its lots are here already
    return;
  }
  focused_account_ = account;
  focused_instrument_ = instrument;
  if (!account.empty() && !instrument.empty()) {
    // The answer brings the pair's details whole: rows of trades closed since the last
    // answer must not stay.
    Dataset& details = data_.ds("mdPositionDetail");
    // Must be paired with enable_controls below, so no return may come between the two.
    details.disable_controls();
    // Runs from the end because removing a row shifts those after it. remove() takes no row
    // number, so move_to has to select the row first.
    for (int r = details.record_count() - 1; r >= 0; --r) {
      if (text_at(details, r, "InvestorID") == account &&
          text_at(details, r, "InstrumentID") == instrument && details.move_to(r))
        details.remove();
    }
    details.enable_controls();
    data_.Requests().QueryPositionDetail(broker, account, instrument);
  }
  emit focus_changed();
}

// The details dataset holds rows of several accounts, so account and instrument are tested first.
// No focused account means no row is shown.
bool PositionGridController::DetailShown(int detail_row) const {
  const Dataset& details = details_model_->dataset();
  if (focused_account_.empty() || text_at(details, detail_row, "InvestorID") != focused_account_ ||
      text_at(details, detail_row, "InstrumentID") != focused_instrument_)
    return false;
  const LotsOf& lots = focused_lots_;
  if (!lots.direction.empty() && text_at(details, detail_row, "Direction") != lots.direction)
    return false;
  const std::string hedge = text_at(details, detail_row, "HedgeFlag");
  // An empty hedge flag on either side is no ground for hiding the lot.
  if (!lots.hedge.empty() && !hedge.empty() && hedge != lots.hedge) return false;
  const std::string opened = text_at(details, detail_row, "OpenDate");
  const std::string day = text_at(details, detail_row, "TradingDay");
  // A lot without one of its two dates cannot be placed in time and is shown rather than lost.
  if (opened.empty() || day.empty()) return true;
  switch (lots.days) {
    case LotsOf::Days::kEarlier:
      // The dates are compared as text, which gives day order only while they have a fixed width
      // with year, month and day in that order.
      return opened < day;
    case LotsOf::Days::kToday:
      return opened == day;
    case LotsOf::Days::kAny:
      break;
  }
  return true;
}

}  // namespace terminal

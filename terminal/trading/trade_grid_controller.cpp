/*
 * Picks the trade dataset for an account group and wraps it in a read-only table model with a
 * fixed column list. The constructor settles the kind first, because both the dataset and the
 * model's name follow from it.
 */
#include "terminal/trading/trade_grid_controller.h"

#include "terminal/data/data_module.h"
#include "terminal/data/dataset_table_model.h"
#include "terminal/trading/grid_columns.h"

namespace terminal {

namespace {

constexpr GridColumn kTradeColumns[] = {
    {"InvestorID", "资金账号"},
    {"InvestorID", "客户名称", "mdAccountName"},
    {"TradeTime"},
    {"BrokerOrderSeq"},
    {"InstrumentID"},
    {"Direction", "买卖", "mdDirection"},
    {"OffsetFlag", "开平", "mdOffSet"},
    {"Price"},
    {"Volume"},
    {"TradeID"},
    {"UserID"},
    {"HedgeFlag", "投保", "mdHedge"},
    {"OrderSysID"},
    {"TradeDate"},
    {"ExchangeID"},
    {"TradingDay", "交易日"},
};

}  // namespace

// Floating overrides the kind: kind 1 with floating set still becomes 0 and shows mdTrade.
TradeGridController::TradeGridController(TdmData& data, int kind, bool floating)
    : data_(data), kind_(floating ? 0 : kind), floating_(floating) {
  Dataset& rows = trades();
  model_ = std::make_unique<DatasetTableModel>(
      rows, kind_ == 0 ? QStringLiteral("dsTrade") : QStringLiteral("dsTrade2"));
  model_->set_columns(grid_column_specs(data, rows, kTradeColumns));
  model_->set_read_only(true);
}

// Defined here because the unique_ptr needs the complete DatasetTableModel, which the header only
// declares.
TradeGridController::~TradeGridController() = default;

Dataset& TradeGridController::trades() { return data_.ds(kind_ == 0 ? "mdTrade" : "mdTrade2"); }

}  // namespace terminal

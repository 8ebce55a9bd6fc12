/*
 * Shows the futures contracts in a read-only grid and lets the user subscribe to the quotes of the
 * current one. The constructor builds the column list, puts a table model over the dataset and
 * hands it to the base grid, which shows it through a sorting and filtering proxy. A click in the
 * pop-up goes back from the proxy to the model's row, reads its InstrumentID and passes it to the
 * controller, which sends the request and reports a refusal itself.
 */
#include "terminal/settings/instrument_list_view.h"

#include <QAction>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QToolBar>

#include "terminal/data/data_module.h"
#include "terminal/data/dataset_table_model.h"

namespace terminal {

namespace {

// The grid's columns in order; the last three are hidden.
constexpr const char* kVisible[] = {"ExchangeID",
                                    "InstrumentID",
                                    "InstrumentName",
                                    "DeliveryYear",
                                    "DeliveryMonth",
                                    "OpenDate",
                                    "ExpireDate",
                                    "PriceTick",
                                    "VolumeMultiple",
                                    "LongMarginRatio",
                                    "ShortMarginRatio",
                                    "OpenRatioByMoney",
                                    "OpenRatioByVolume",
                                    "CloseRatioByMoney",
                                    "CloseRatioByVolume",
                                    "CloseTodayRatioByMoney",
                                    "CloseTodayRatioByVolume",
                                    "MaxMarketOrderVolume",
                                    "MinMarketOrderVolume",
                                    "MaxLimitOrderVolume",
                                    "MinLimitOrderVolume",
                                    "CreateDate",
                                    "StartDelivDate",
                                    "EndDelivDate",
                                    "InstLifePhase",
                                    "IsTrading",
                                    "PositionType",
                                    "PositionDateType"};
constexpr const char* kHidden[] = {"ExchangeInstID", "ProductID", "ProductClass"};

}  // namespace

// The parameter prompts hides the base's method of the same name, hence this->prompts() for the
// controller. The base is constructed before the members, so the call is valid here.
InstrumentListView::InstrumentListView(TdmData& data, const LibraryLink& link, Prompts& prompts,
                                       QWidget* parent)
    : TFrmBaseGrid(prompts, parent), data_(data), controller_(data, link, this->prompts()) {
  setObjectName(QStringLiteral("FrmInstrument"));
  setWindowTitle(QStringLiteral("期货合约"));

  std::vector<ColumnSpec> columns;
  for (const char* field : kVisible) columns.push_back(column_of_field(field));
  // Hidden fields follow the 28 visible ones, so they take columns 28 to 30 and leave the visible
  // positions 0 to 27 without gaps.
  for (const char* field : kHidden) columns.push_back(column_of_field(field, "", true));
  model_ = new DatasetTableModel(data.ds("mdInstrument"), QStringLiteral("dsInstrument"), this);
  model_->set_columns(std::move(columns));
  model_->set_read_only(true);
  set_data_source(*model_);
  // The model only records which columns are hidden; the grid must be told. This has to follow
  // set_data_source(), since the grid has no columns to hide before it has a model.
  for (int c = 0; c < model_->columnCount(); ++c)
    grid()->setColumnHidden(c, model_->column_hidden(c));

  auto* subscribe = new QAction(QStringLiteral("订阅行情(&S)"), grid());
  subscribe->setObjectName(QStringLiteral("mnSubscribe"));
  connect(subscribe, &QAction::triggered, this, &InstrumentListView::mnSubscribeClick);
  grid()->addAction(subscribe);
  // With this policy Qt builds the pop-up from the grid's own actions, so an action added to the
  // grid appears in it without further code.
  grid()->setContextMenuPolicy(Qt::ActionsContextMenu);

  // The quick-order ladder of the list is not offered: hidden and disabled, as shipped.
  QAction* quick_order = bar()->addAction(QStringLiteral("锦帆(F9)"));
  quick_order->setObjectName(QStringLiteral("btnQuickOrder"));
  quick_order->setVisible(false);
  quick_order->setEnabled(false);
}

void InstrumentListView::showEvent(QShowEvent* event) {
  // Widths are fitted at each show only; texts that arrive while the list is open do not widen
  // their columns here.
  grid()->resizeColumnsToContents();
  TFrmBaseGrid::showEvent(event);
}

void InstrumentListView::mnSubscribeClick() {
  // Sorting or filtering makes grid rows differ from model rows: the first row shown may be row 7
  // of the model. Without the mapping another instrument would be subscribed.
  const QModelIndex current = proxy()->mapToSource(grid()->currentIndex());
  if (!current.isValid()) return;
  // Only the row comes from the selection; the column is found by name, so it does not matter
  // which cell is current.
  const QModelIndex id = model_->index(current.row(), model_->column_of("InstrumentID"));
  controller_.Subscribe(model_->data(id, Qt::DisplayRole).toString().toStdString());
}

}  // namespace terminal

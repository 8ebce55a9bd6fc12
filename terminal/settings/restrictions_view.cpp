/*
 * Shows the product restrictions in an editable grid and leaves the data work to the controller.
 * The constructor binds a model of its own to mdParamInstrument; after that, window and focus
 * events drive everything: showing fills the rows, while losing the focus or closing settles the
 * open edit.
 */
#include "terminal/settings/restrictions_view.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>

#include "terminal/data/data_module.h"
#include "terminal/data/dataset_table_model.h"

namespace terminal {

RestrictionsView::RestrictionsView(TdmData& data, Prompts& prompts, QWidget* parent)
    : TFrmBaseGrid(prompts, parent), controller_(data) {
  setObjectName(QStringLiteral("FrmParamInstrument"));
  setWindowTitle(QStringLiteral("品种交易限制"));
  resize(560, 480);
  model_ = new DatasetTableModel(data.ds("mdParamInstrument"), QStringLiteral("dsParamInstrument"),
                                 this);
  model_->set_columns({column_of_field("ExchangeID"), column_of_field("InstrumentID"),
                       column_of_field("InstrumentName"), column_of_field("NotAllowTrade"),
                       column_of_field("NotAllowWithPosition")});
  set_data_source(*model_);
  grid()->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
  grid()->horizontalHeader()->setStretchLastSection(true);
  grid()->installEventFilter(this);
}

void RestrictionsView::showEvent(QShowEvent* event) {
  // Filled before the base class handles the event, so the list is up to date when the grid
  // appears.
  controller_.Fill();
  TFrmBaseGrid::showEvent(event);
}

void RestrictionsView::closeEvent(QCloseEvent* event) {
  // A refused edit is cancelled in there, so closing goes on either way.
  controller_.PostPending();
  TFrmBaseGrid::closeEvent(event);
}

bool RestrictionsView::eventFilter(QObject* watched, QEvent* event) {
  // The event is only observed: it still goes to the base class.
  if (watched == grid() && event->type() == QEvent::FocusOut) controller_.PostPending();
  return TFrmBaseGrid::eventFilter(watched, event);
}

}  // namespace terminal

/*
 * Mirrors a grid's column layout onto a one-row model of its own. Resizes and sideways scrolling
 * arrive by signal, while sync_columns reads the whole layout from the grid. After the grid's
 * column count changes, clear_sums has to run before set_sum, which ignores columns the footer
 * lacks. The grid is held by reference and must outlive calls made here.
 */
#include "terminal/widgets/grid_footer.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>

#include "terminal/widgets/column_fit.h"

namespace terminal {

GridFooter::GridFooter(QTableView& grid, QWidget* parent) : QTableView(parent), grid_(grid) {
  setObjectName(QStringLiteral("Footer"));
  model_ = new QStandardItemModel(1, grid.model() ? grid.model()->columnCount() : 0, this);
  model_->setVerticalHeaderLabels({QString()});
  setModel(model_);
  horizontalHeader()->hide();
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::NoSelection);
  setFocusPolicy(Qt::NoFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalHeader()->setDefaultSectionSize(grid.verticalHeader()->defaultSectionSize());
  // One row plus the frame above and below: a 24 pixel row with a 1 pixel frame gives 26.
  setFixedHeight(verticalHeader()->defaultSectionSize() + 2 * frameWidth());
  QFont bold = font();
  bold.setBold(true);
  setFont(bold);

  connect(grid.horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int logical, int, int size) { setColumnWidth(logical, size); });
  connect(grid.horizontalScrollBar(), &QScrollBar::valueChanged, horizontalScrollBar(),
          &QScrollBar::setValue);
  // The grid's row header can change width; following it keeps the columns aligned.
  connect(grid.verticalHeader(), &QHeaderView::geometriesChanged, this, &GridFooter::sync_columns);
  clear_sums();
}

void GridFooter::clear_sums() {
  // clear() also drops the dimensions and header labels, so they are set anew.
  model_->clear();
  model_->setRowCount(1);
  model_->setColumnCount(grid_.model() ? grid_.model()->columnCount() : 0);
  model_->setVerticalHeaderLabels({QString()});
  // setItem would enlarge a model without columns, hence the check.
  if (model_->columnCount() > 0) model_->setItem(0, 0, new QStandardItem(QStringLiteral("合计")));
  sync_columns();
}

void GridFooter::set_sum(int column, const QString& text) {
  if (column < 0 || column >= model_->columnCount()) return;
  auto* item = new QStandardItem(text);
  item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The model owns the item and deletes the one it replaces.
  model_->setItem(0, column, item);
  widen_for_footer(grid_, *this);  // a sum in the footer's bold font shows whole
}

// A cell without an item, or a column out of range, gives an empty string.
QString GridFooter::text(int column) const { return model_->index(0, column).data().toString(); }

void GridFooter::sync_columns() {
  for (int c = 0; c < model_->columnCount(); ++c) {
    setColumnHidden(c, grid_.isColumnHidden(c));
    setColumnWidth(c, grid_.columnWidth(c));
  }
  verticalHeader()->setFixedWidth(grid_.verticalHeader()->width());
}

}  // namespace terminal

/*
 * Keeps two views of one model in step. The constructor wires the signals that carry sizes and
 * scroll values between them, setModel gives the inner view the same model and selection, and
 * PlaceFrozen lays it over the left edge again after each change of geometry. Column hiding needs
 * a model, so it happens in setModel and not in the constructor.
 */
#include "terminal/widgets/frozen_column_table.h"

#include <QHeaderView>
#include <QScrollBar>

FrozenColumnTable::FrozenColumnTable(QWidget* parent)
    : QTableView(parent), frozen_(new QTableView(this)) {
  frozen_->setObjectName(QStringLiteral("frozenColumn"));
  frozen_->setFocusPolicy(Qt::NoFocus);
  frozen_->verticalHeader()->hide();
  frozen_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Both views scroll by pixel, so one scroll bar value means the same offset in each.
  frozen_->setVerticalScrollMode(ScrollPerPixel);
  setHorizontalScrollMode(ScrollPerPixel);
  setVerticalScrollMode(ScrollPerPixel);
  // Both are children of this table; the viewport must stay below or it would cover the frozen
  // column.
  viewport()->stackUnder(frozen_);

  connect(horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int logical, int, int size) {
            if (logical != 0) return;
            frozen_->setColumnWidth(0, size);
            PlaceFrozen();
          });
  connect(verticalHeader(), &QHeaderView::sectionResized, this,
          [this](int logical, int, int size) { frozen_->setRowHeight(logical, size); });
  // The two connections don't loop, because setValue emits valueChanged only when the value really
  // changes. The way back lets the wheel over the frozen column move the table.
  connect(verticalScrollBar(), &QAbstractSlider::valueChanged, frozen_->verticalScrollBar(),
          &QAbstractSlider::setValue);
  connect(frozen_->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
          &QAbstractSlider::setValue);
}

void FrozenColumnTable::setModel(QAbstractItemModel* model) {
  QTableView::setModel(model);
  frozen_->setModel(model);
  // setModel gives each view a selection model of its own, so sharing comes after both calls.
  frozen_->setSelectionModel(selectionModel());
  // These settings are copied once: set them on the table before the model.
  frozen_->setSelectionBehavior(selectionBehavior());
  frozen_->setSelectionMode(selectionMode());
  frozen_->setEditTriggers(editTriggers());
  // Qt leaves the context menu to the parent, here this table.
  frozen_->setContextMenuPolicy(Qt::NoContextMenu);
  ShowOnlyFirstColumn();
  if (model) {
    // Columns added later start out visible in the frozen view, so they have to be hidden again.
    connect(model, &QAbstractItemModel::columnsInserted, this,
            &FrozenColumnTable::ShowOnlyFirstColumn);
    connect(model, &QAbstractItemModel::modelReset, this, &FrozenColumnTable::ShowOnlyFirstColumn);
  }
  // A double-click on the frozen column acts as one on the table.
  connect(frozen_, &QAbstractItemView::doubleClicked, this, &QAbstractItemView::doubleClicked,
          Qt::UniqueConnection);
  PlaceFrozen();
}

// Not virtual in Qt: a call through a QTableView pointer would leave the frozen view's delegate as
// it was.
void FrozenColumnTable::setItemDelegate(QAbstractItemDelegate* delegate) {
  QTableView::setItemDelegate(delegate);
  frozen_->setItemDelegate(delegate);
}

void FrozenColumnTable::ShowOnlyFirstColumn() {
  if (!model()) return;
  for (int c = 1; c < model()->columnCount(); ++c) frozen_->setColumnHidden(c, true);
  frozen_->setColumnWidth(0, columnWidth(0));
}

void FrozenColumnTable::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  PlaceFrozen();
}

QModelIndex FrozenColumnTable::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  QModelIndex current = QTableView::moveCursor(action, modifiers);
  // Keep a cell that moved under the frozen column in sight.
  if (action == MoveLeft && current.column() > 0 &&
      visualRect(current).topLeft().x() < frozen_->columnWidth(0)) {
    // With the bar at 300, the cell at x 40 and a frozen width of 100, the new value is 240, which
    // puts the cell at x 100, just right of the frozen column.
    const int shift = horizontalScrollBar()->value() + visualRect(current).topLeft().x() -
                      frozen_->columnWidth(0);
    horizontalScrollBar()->setValue(shift);
  }
  return current;
}

void FrozenColumnTable::scrollTo(const QModelIndex& index, ScrollHint hint) {
  // Column 0 never leaves sideways, so a request for it moves nothing here; an invalid index has
  // column -1 and is ignored too.
  if (index.column() > 0) QTableView::scrollTo(index, hint);
}

void FrozenColumnTable::updateGeometries() {
  QTableView::updateGeometries();
  PlaceFrozen();
}

void FrozenColumnTable::PlaceFrozen() {
  frozen_->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
  // The height covers header and viewport but not the horizontal scroll bar, which stays
  // reachable.
  frozen_->setGeometry(verticalHeader()->width() + frameWidth(), frameWidth(), columnWidth(0),
                       viewport()->height() + horizontalHeader()->height());
}

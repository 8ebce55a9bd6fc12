/*
 * Compares the width a cell's delegate asks for with the width of its column. Model changes,
 * scrolling and showing the view lead to schedule, whose single-shot timer runs fit_now over the
 * rows in sight. Widths set by the user are recognised by a flag held between mouse press and
 * release on the header. The footer's widening honours the same record, and cut_cells uses the
 * same rows and measure but only reports.
 */
#include "terminal/widgets/column_fit.h"

#include <QAbstractItemDelegate>
#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTimer>
#include <algorithm>

namespace terminal {

namespace {

// The first and last row in sight; every row when the view is not shown.
std::pair<int, int> rows_in_sight(const QTableView& view) {
  // Needs a model. Without rows last is -1, so the callers' loops do not run.
  int first = 0;
  int last = view.model()->rowCount() - 1;
  if (view.isVisible()) {
    first = std::max(0, view.rowAt(0));
    const int bottom = view.rowAt(view.viewport()->height() - 1);
    // rowAt gives -1 below the final row: five rows of 20 pixels in a viewport 300 high leave last
    // at 4.
    if (bottom >= 0) last = bottom;
  }
  return {first, last};
}

}  // namespace

ColumnFitter& ColumnFitter::of(QTableView& view) {
  // Direct children only, so the fitter of a view nested inside this one is not mistaken for its
  // own.
  if (auto* fitter = view.findChild<ColumnFitter*>(QString(), Qt::FindDirectChildrenOnly))
    return *fitter;
  // The constructor makes the view its parent, which deletes it.
  return *new ColumnFitter(view);
}

ColumnFitter::ColumnFitter(QTableView& view) : QObject(&view), view_(view) {
  setObjectName(QStringLiteral("ColumnFitter"));
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  timer_->setInterval(kIntervalMs);
  connect(timer_, &QTimer::timeout, this, &ColumnFitter::fit_now);
  if (QAbstractItemModel* model = view.model()) {
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
      connect(model, signal, this, &ColumnFitter::schedule);
    }
    connect(model, &QAbstractItemModel::modelReset, this, &ColumnFitter::schedule);
    connect(model, &QAbstractItemModel::layoutChanged, this, &ColumnFitter::schedule);
    connect(model, &QAbstractItemModel::dataChanged, this, &ColumnFitter::schedule);
  }
  connect(view.verticalScrollBar(), &QScrollBar::valueChanged, this, &ColumnFitter::schedule);
  QHeaderView* header = view.horizontalHeader();
  // The signal also comes from setColumnWidth, so without the flag the fitter's own widening would
  // mark a column as sized by the user.
  connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int) {
    if (dragging_) user_sized_.insert(column);
  });
  // Mouse events on a header arrive at its viewport, not at the header itself.
  header->viewport()->installEventFilter(this);
  view.installEventFilter(this);
}

bool ColumnFitter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &view_) {
    // fit_now skips a hidden view, so this is what makes up for changes that came meanwhile.
    if (event->type() == QEvent::Show) schedule();
  } else if (event->type() == QEvent::MouseButtonPress) {
    dragging_ = true;
  } else if (event->type() == QEvent::MouseButtonRelease) {
    dragging_ = false;
  }
  // Events are just observed; returning true would swallow them and stop the dragging.
  return false;
}

void ColumnFitter::schedule() {
  // A running timer is not restarted, otherwise steady updates could put the fit off forever.
  // Changes at 0, 100 and 200 ms share one fit at about 250 ms.
  if (!timer_->isActive()) timer_->start();
}

void ColumnFitter::fit_now() {
  // A direct call also settles a fit that is still pending.
  timer_->stop();
  QAbstractItemModel* model = view_.model();
  if (model == nullptr || !view_.isVisible()) return;
  // Only the rows in sight are measured: the cost of a fit does not grow with the rows.
  const auto [first, last] = rows_in_sight(view_);
  const QHeaderView* header = view_.horizontalHeader();
  for (int column = 0; column < model->columnCount(); ++column) {
    if (view_.isColumnHidden(column) || user_sized(column)) continue;
    // The caption sets the least width, unless the header is hidden and has nothing to show.
    int needed = header->isHidden() ? 0 : header->sectionSizeHint(column);
    for (int row = first; row <= last; ++row) {
      if (view_.isRowHidden(row)) continue;
      const QModelIndex index = model->index(row, column);
      if (!index.data().toString().isEmpty())
        needed = std::max(needed, cell_width_needed(view_, index));
    }
    // With a width of 80, a need of 90 widens the column and a need of 70 leaves it.
    if (needed > view_.columnWidth(column)) view_.setColumnWidth(column, needed);
  }
}

int cell_width_needed(const QTableView& view, const QModelIndex& index) {
  QStyleOptionViewItem option;
  option.initFrom(&view);
  option.rect = QRect();  // no width to wrap in
  option.widget = &view;
  option.font = view.font();
  option.fontMetrics = QFontMetrics(option.font);
  // Asked per index because a row or column may have its own delegate. A QStyledItemDelegate
  // builds its hint through initStyleOption, so a bold style is measured as bold.
  const QAbstractItemDelegate* delegate = view.itemDelegateForIndex(index);
  if (delegate == nullptr) return 0;
  // The grid line takes one pixel of the column: a hint of 79 needs 80.
  return delegate->sizeHint(option, index).width() + (view.showGrid() ? 1 : 0);
}

void widen_for_footer(QTableView& grid, const QTableView& footer) {
  const QAbstractItemModel* sums = footer.model();
  if (sums == nullptr || sums->rowCount() == 0) return;
  // Looked up without creating one; a grid that has no fitter has no recorded user widths to
  // respect.
  const auto* fitter = grid.findChild<ColumnFitter*>(QString(), Qt::FindDirectChildrenOnly);
  for (int column = 0; column < sums->columnCount(); ++column) {
    const QModelIndex index = sums->index(0, column);
    if (grid.isColumnHidden(column) || index.data().toString().isEmpty()) continue;
    if (fitter != nullptr && fitter->user_sized(column)) continue;  // the user's width
    // Measured in the footer for its font, then applied to the grid's column of the same number.
    const int needed = cell_width_needed(footer, index);
    if (needed > grid.columnWidth(column)) grid.setColumnWidth(column, needed);
  }
}

std::vector<CutCell> cut_cells(const QTableView& view) {
  std::vector<CutCell> cut;
  const QAbstractItemModel* model = view.model();
  if (model == nullptr) return cut;
  const auto [first, last] = rows_in_sight(view);
  for (int row = first; row <= last; ++row) {
    if (view.isRowHidden(row)) continue;
    for (int column = 0; column < model->columnCount(); ++column) {
      if (view.isColumnHidden(column)) continue;
      const QModelIndex index = model->index(row, column);
      const QString text = index.data().toString();
      if (text.isEmpty()) continue;
      const int needed = cell_width_needed(view, index);
      const int width = view.columnWidth(column);
      // An exact fit is not cut. Results are ordered by row, then by column.
      if (needed > width) cut.push_back({row, column, text, needed, width});
    }
  }
  return cut;
}

}  // namespace terminal

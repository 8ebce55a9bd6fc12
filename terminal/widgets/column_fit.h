// Columns that fit what they show. A grid's columns are sized once when its view is
// built, while its rows arrive later and change: ColumnFitter widens them as the texts
// come. Also the check the demo and the tests use: which cells in sight are cut.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <set>
#include <vector>

class QModelIndex;
class QTableView;
class QTimer;

namespace terminal {

// Widens the columns of a table view to the texts of the rows in sight and to the
// captions, at most once per kIntervalMs after rows arrived, changed or the view scrolled
// or was shown (never per record). A column is never narrowed (the user's own widening
// stays), and a column the user sized by dragging its edge is left to the user. Hidden
// views are not measured until they show. Lives as a child of the view.
class ColumnFitter : public QObject {
  Q_OBJECT

 public:
  static constexpr int kIntervalMs = 250;

  // The view's fitter; made on the first call. The view's model is the one it watches
  // (set the model first).
  static ColumnFitter& of(QTableView& view);

  // Fits now, without waiting for the interval.
  void fit_now();
  // Whether the user sized the column by hand.
  bool user_sized(int column) const { return user_sized_.count(column) != 0; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit ColumnFitter(QTableView& view);
  void schedule();

  QTableView& view_;
  QTimer* timer_ = nullptr;
  std::set<int> user_sized_;
  bool dragging_ = false;
};

// The width a cell's text needs in the view (its delegate's size hint, the grid line).
int cell_width_needed(const QTableView& view, const QModelIndex& index);

// Widens the columns of grid to what the one row of footer (a row of sums under it, in
// its own font) needs to show whole, except those the user sized; the footer follows
// the grid's widths.
void widen_for_footer(QTableView& grid, const QTableView& footer);

// A cell in sight whose text does not fit its column.
struct CutCell {
  int row = 0;
  int column = 0;
  QString text;
  int needed = 0;  // pixels
  int width = 0;   // the column's
};
// The cells of the rows in sight (all rows when the view is not shown) and the shown
// columns whose non-empty text is wider than its column.
std::vector<CutCell> cut_cells(const QTableView& view);

}  // namespace terminal

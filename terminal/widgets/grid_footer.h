// GridFooter: one row of sums under a grid ("Footer"), its columns kept as wide, as
// hidden and as scrolled as the grid's. The view computes the texts and sets them.
//
// GUI thread only.
#pragma once

#include <QString>
#include <QTableView>

class QStandardItemModel;

namespace terminal {

class GridFooter : public QTableView {
  Q_OBJECT

 public:
  // grid: the grid the row stands under (its model gives the column count).
  GridFooter(QTableView& grid, QWidget* parent);

  // Clears every cell but the first ("合计").
  void clear_sums();
  void set_sum(int column, const QString& text);
  QString text(int column) const;
  // Widths, hidden columns and the row header's width from the grid.
  void sync_columns();

 private:
  QTableView& grid_;
  QStandardItemModel* model_ = nullptr;
};

}  // namespace terminal

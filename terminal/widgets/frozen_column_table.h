// FrozenColumnTable: a QTableView whose first column stays in place when the table
// scrolls sideways. A second view over the same model and selection shows only that
// column on top of the first one's left edge and follows its vertical scrolling, row
// heights and column width.
//
// GUI thread only.
#pragma once

#include <QTableView>

class FrozenColumnTable : public QTableView {
  Q_OBJECT

 public:
  explicit FrozenColumnTable(QWidget* parent = nullptr);

  void setModel(QAbstractItemModel* model) override;
  void setItemDelegate(QAbstractItemDelegate* delegate);
  // The view that shows the frozen column.
  QTableView* frozen_view() const { return frozen_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  void updateGeometries() override;

 private:
  void PlaceFrozen();
  void ShowOnlyFirstColumn();

  QTableView* frozen_;
};

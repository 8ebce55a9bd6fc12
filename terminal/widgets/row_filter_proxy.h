// RowFilterProxy: the base grid's sort/filter proxy with a row test a view may set (the
// order grid's state and column filters). Without a test every row is shown.
//
// GUI thread only.
#pragma once

#include <QSortFilterProxyModel>
#include <functional>

namespace terminal {

class RowFilterProxy : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  // Whether a row of the source model is shown.
  using RowTest = std::function<bool(int source_row)>;

  using QSortFilterProxyModel::QSortFilterProxyModel;

  // Replaces the test and filters again.
  void set_row_test(RowTest test);
  // Filters again after the test's inputs changed.
  void refilter() { invalidateFilter(); }

 protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

 private:
  RowTest test_;
};

}  // namespace terminal

/*
 * Adds a replaceable row test in front of Qt's own filter; a row must pass both.
 */
#include "terminal/widgets/row_filter_proxy.h"

namespace terminal {

void RowFilterProxy::set_row_test(RowTest test) {
  test_ = std::move(test);
  invalidateFilter();
}

bool RowFilterProxy::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
  // Calling an empty std::function would throw, hence the check.
  if (test_ && !test_(source_row)) return false;
  return QSortFilterProxyModel::filterAcceptsRow(source_row, source_parent);
}

}  // namespace terminal

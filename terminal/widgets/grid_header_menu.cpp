/*
 * Builds a grid's header menu afresh for each request, so the check marks show the columns'
 * present state; toggling an entry acts directly on the view.
 */
#include "terminal/widgets/grid_header_menu.h"

#include <QHeaderView>
#include <QMenu>
#include <QTableView>

namespace terminal {

void fill_header_menu(QMenu& menu, QTableView& grid, int logical, const HeaderMenuExtra& extra) {
  // A click beyond the last column gives logical index -1: the extra entries are left out, the
  // column list still appears.
  if (extra && logical >= 0) {
    extra(menu, logical);
    menu.addSeparator();
  }
  QAbstractItemModel* model = grid.model();
  if (!model) return;
  QTableView* view = &grid;
  for (int c = 0; c < model->columnCount(); ++c) {
    QAction* entry = menu.addAction(model->headerData(c, Qt::Horizontal).toString());
    entry->setObjectName(QStringLiteral("column_%1").arg(c));
    entry->setCheckable(true);
    // Set before connecting, so the initial state triggers no toggle.
    entry->setChecked(!grid.isColumnHidden(c));
    QObject::connect(entry, &QAction::toggled, view,
                     [view, c](bool shown) { view->setColumnHidden(c, !shown); });
  }
}

void install_header_menu(QTableView& grid, HeaderMenuExtra extra) {
  QHeaderView* header = grid.horizontalHeader();
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  QTableView* view = &grid;
  // The lambda holds its own copy of extra, since it runs long after this call returns.
  QObject::connect(header, &QHeaderView::customContextMenuRequested, view,
                   [view, header, extra](const QPoint& at) {
                     QMenu menu(view);
                     fill_header_menu(menu, *view, header->logicalIndexAt(at), extra);
                     menu.exec(header->mapToGlobal(at));
                   });
}

}  // namespace terminal

// The header menu of a trading grid: one checkable entry per column of the grid's model
// under its caption (hidden columns unchecked), which shows or hides the column; a view
// may put entries of its own for the clicked column first (the order grid's value
// filter).
//
// GUI thread only.
#pragma once

#include <functional>

class QMenu;
class QTableView;

namespace terminal {

// Entries a view adds for the clicked column (logical index) before the column list.
using HeaderMenuExtra = std::function<void(QMenu& menu, int logical)>;

// Fills menu for a click on the logical column of grid's header.
void fill_header_menu(QMenu& menu, QTableView& grid, int logical, const HeaderMenuExtra& extra);
// The grid's header opens that menu on a context-menu request.
void install_header_menu(QTableView& grid, HeaderMenuExtra extra = {});

}  // namespace terminal

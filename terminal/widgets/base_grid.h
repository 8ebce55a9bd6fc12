// TFrmBaseGrid: the common base of the terminal's list views. One read-only grid
// (QTableView "DataGrid" over the view's data source through a sort/filter proxy), an
// info panel "[RecordIndex]/[RecordCount]" below it, and a fixed bar with "查询(&Q)",
// "保存(&S)" and the hidden "置顶(&T)". Views derive from it and override refresh, top
// and export_grid as they need; the base export writes the grid to a file in the format
// of the save dialog's filter.
//
// GUI thread only.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "terminal/export/grid_export_table.h"
#include "terminal/widgets/prompts.h"

class QAbstractItemModel;
class QAction;
class QLabel;
class QSortFilterProxyModel;
class QTableView;
class QToolBar;

namespace terminal {

class DatasetTableModel;
class RowFilterProxy;

class TFrmBaseGrid : public QWidget {
  Q_OBJECT

 public:
  // The save dialog's answer: the chosen file and the 1-based filter.
  struct SaveChoice {
    QString file;
    int filter = 0;
  };
  // Asks where to save; nullopt when cancelled. The default is a QFileDialog with the six
  // export filters; tests give their own.
  using SaveChooser = std::function<std::optional<SaveChoice>(QWidget* parent)>;

  // prompts shows the export's result and must outlive the form.
  explicit TFrmBaseGrid(Prompts& prompts, QWidget* parent = nullptr);
  ~TFrmBaseGrid() override;

  // The grid's rows come from source (not owned), through the form's proxy.
  void set_data_source(QAbstractItemModel* source);
  // The same over a dataset's model; its columns export as their fields say (numbers in
  // their display format, secrets never), and the dataset's cursor and the grid's current
  // row follow each other through the proxy's sorting and filtering.
  void set_data_source(DatasetTableModel& source);
  QAbstractItemModel* data_source() const;
  QSortFilterProxyModel* proxy() const;
  // Shows only the source rows that pass test (all rows without one); refilter_rows
  // applies the test again after its inputs changed.
  void set_row_test(std::function<bool(int source_row)> test);
  void refilter_rows();
  QTableView* grid() const { return grid_; }
  QToolBar* bar() const { return bar_; }
  QLabel* info_panel() const { return info_; }
  QAction* refresh_action() const { return db_refresh_; }
  QAction* export_action() const { return db_export_; }
  QAction* top_action() const { return btn_top_; }

  // How each column of the data source exports (numeric with its format, secret); by
  // default every column is text. Columns marked secret here are never exported either.
  void set_export_columns(ExportColumnInfoFn info) { export_columns_ = std::move(info); }
  void set_secret_column(int column) { secret_columns_.insert(column); }
  void set_save_chooser(SaveChooser chooser) { save_chooser_ = std::move(chooser); }

  // What an export of a grid would write now; the column settings above apply to the
  // form's own grid.
  ExportTable export_table(const QTableView* grid = nullptr) const;
  // "[RecordIndex]/[RecordCount]": the current row (1-based) and the rows shown.
  QString info_text() const;

  // The bar's actions: refresh does nothing here, top does nothing here, export_grid
  // asks for a file and writes the grid to it, then reports the result (success only
  // once the file is written). When the filter's extension turns the chosen name into
  // that of an existing file, it asks before replacing it.
  virtual void refresh() {}
  virtual void top() {}
  virtual void export_grid(QTableView* grid);

 protected:
  Prompts& prompts() { return prompts_; }

 private:
  void update_info();
  void unlink_cursor();
  static std::optional<SaveChoice> ask_save_file(QWidget* parent);

  WindowPrompts prompts_;
  QToolBar* bar_ = nullptr;
  QAction* db_refresh_ = nullptr;
  QAction* db_export_ = nullptr;
  QAction* separator_ = nullptr;
  QAction* btn_top_ = nullptr;
  QTableView* grid_ = nullptr;
  RowFilterProxy* proxy_ = nullptr;
  QLabel* info_ = nullptr;
  std::vector<QMetaObject::Connection> cursor_links_;
  ExportColumnInfoFn export_columns_;
  std::set<int> secret_columns_;
  SaveChooser save_chooser_;
};

}  // namespace terminal

/*
 * Provides the common trading grid: a toolbar, a table over a row-filtering proxy, and a line with
 * the current row and the row count. The view stays on the proxy while set_data_source swaps the
 * model behind it. For a dataset model, two links keep the grid's current row and the dataset's
 * cursor in step, and they are cut before the next swap. Export runs from the file choice through
 * the format and the overwrite question to the writer, and ends in a message.
 */
#include "terminal/widgets/base_grid.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include "terminal/data/dataset_table_model.h"
#include "terminal/export/dataset_export_columns.h"
#include "terminal/export/grid_export.h"
#include "terminal/widgets/colors.h"
#include "terminal/widgets/column_fit.h"
#include "terminal/widgets/prompts.h"
#include "terminal/widgets/row_filter_proxy.h"

namespace terminal {

namespace {

constexpr uint32_t kOddRowColor = 14872561;

// The grid: draws "-" in place of rows when there are none.
class DataGrid : public QTableView {
 public:
  using QTableView::QTableView;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QTableView::paintEvent(event);
    // A missing model counts as empty too; with rows present the base painting is all there is.
    if (model() != nullptr && model()->rowCount() > 0) return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawText(viewport()->rect().adjusted(0, 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("-"));
  }
};

}  // namespace

TFrmBaseGrid::TFrmBaseGrid(Prompts& prompts, QWidget* parent)
    : QWidget(parent), prompts_(prompts, this) {
  setObjectName(QStringLiteral("FrmBaseGrid"));

  bar_ = new QToolBar(this);
  bar_->setObjectName(QStringLiteral("GridBar"));
  bar_->setMovable(false);
  bar_->setFloatable(false);
  bar_->setContextMenuPolicy(Qt::PreventContextMenu);  // not customisable
  bar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  QFont bar_font(QStringLiteral("Arial"));
  bar_font.setPointSizeF(font().pointSizeF());
  bar_->setFont(bar_font);
  db_refresh_ = bar_->addAction(QStringLiteral("查询(&Q)"));
  db_refresh_->setObjectName(QStringLiteral("dbRefresh"));
  db_export_ = bar_->addAction(QStringLiteral("保存(&S)"));
  db_export_->setObjectName(QStringLiteral("dbExport"));
  separator_ = bar_->addAction(QStringLiteral("|"));
  // The "|" is only a mark between buttons, so it cannot be clicked; it starts hidden, as does the
  // button after it.
  separator_->setEnabled(false);
  separator_->setVisible(false);
  btn_top_ = bar_->addAction(QStringLiteral("置顶(&T)"));
  btn_top_->setObjectName(QStringLiteral("btnTop"));
  btn_top_->setVisible(false);
  btn_top_->setEnabled(false);
  connect(db_refresh_, &QAction::triggered, this, [this] { refresh(); });
  connect(btn_top_, &QAction::triggered, this, [this] { top(); });
  connect(db_export_, &QAction::triggered, this, [this] { export_grid(grid_); });

  proxy_ = new RowFilterProxy(this);
  proxy_->setObjectName(QStringLiteral("tvMain"));
  grid_ = new DataGrid(this);
  grid_->setObjectName(QStringLiteral("DataGrid"));
  // Sources are changed behind the proxy, not by another setModel, which would replace the
  // selection model connected to below.
  grid_->setModel(proxy_);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setAlternatingRowColors(true);
  grid_->verticalHeader()->setVisible(true);  // the row indicator
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
  grid_->horizontalHeader()->setHighlightSections(false);
  grid_->horizontalHeader()->setSectionsMovable(true);
  // Enabling this sorts at once by the indicator's column; setting the indicator to -1 next takes
  // that sort away again.
  grid_->setSortingEnabled(true);
  grid_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);  // the source's order
  QPalette palette = grid_->palette();
  palette.setColor(QPalette::AlternateBase, color_from_bgr(kOddRowColor));
  // The selected row keeps its active colours when the window loses focus.
  for (auto role : {QPalette::Highlight, QPalette::HighlightedText}) {
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  }
  grid_->setPalette(palette);
  ColumnFitter::of(*grid_);  // columns follow the texts as rows arrive

  info_ = new QLabel(this);
  info_->setObjectName(QStringLiteral("InfoPanel"));
  info_->setContentsMargins(4, 2, 4, 2);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar_);
  layout->addWidget(grid_, 1);
  layout->addWidget(info_);

  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    connect(proxy_, signal, this, &TFrmBaseGrid::update_info);
  }
  connect(proxy_, &QAbstractItemModel::modelReset, this, &TFrmBaseGrid::update_info);
  // Sorting can move the current row without changing the count, so the position has to be read
  // again.
  connect(proxy_, &QAbstractItemModel::layoutChanged, this, &TFrmBaseGrid::update_info);
  connect(grid_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TFrmBaseGrid::update_info);
  update_info();
}

TFrmBaseGrid::~TFrmBaseGrid() = default;

void TFrmBaseGrid::set_data_source(QAbstractItemModel* source) {
  // Cut first, so that the current-row changes caused by the swap do not move the old dataset's
  // cursor. A null source is accepted and leaves the grid empty.
  unlink_cursor();
  proxy_->setSourceModel(source);
  update_info();
}

void TFrmBaseGrid::set_data_source(DatasetTableModel& source) {
  // This call also cuts the previous links, so it must come before the new ones are added.
  set_data_source(static_cast<QAbstractItemModel*>(&source));
  set_export_columns(dataset_export_columns(source));

  // The grid's current row moves the dataset's cursor, and the cursor the current row;
  // rows are mapped through the proxy both ways.
  QItemSelectionModel* selection = grid_->selectionModel();
  // The links hold a bare pointer, so the source must outlive them or be replaced before it goes.
  DatasetTableModel* model = &source;
  cursor_links_.push_back(connect(selection, &QItemSelectionModel::currentRowChanged, this,
                                  [this, model](const QModelIndex& current, const QModelIndex&) {
                                    // In a sorted grid, row 0 may be row 5 of the source, and it
                                    // is 5 that the dataset gets. With no current row the index is
                                    // invalid and the cursor stays where it is.
                                    const QModelIndex row = proxy_->mapToSource(current);
                                    if (row.isValid()) model->set_current_row(row.row());
                                  }));
  // Takes a source row; a negative one stands for no current row and leaves the grid as it is.
  auto show = [this, model, selection](int row) {
    const QModelIndex shown = row < 0 ? QModelIndex() : proxy_->mapFromSource(model->index(row, 0));
    if (!shown.isValid()) return;  // filtered out: the grid keeps its row
    const QModelIndex current = selection->currentIndex();
    // Ends the round trip: a cursor move that came from the grid finds its row already current and
    // stops here.
    if (current.isValid() && current.row() == shown.row()) return;
    // Keeps the current column, so that a cursor move changes only the row.
    selection->setCurrentIndex(proxy_->index(shown.row(), current.isValid() ? current.column() : 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  };
  cursor_links_.push_back(connect(model, &DatasetTableModel::current_row_changed, this, show));
  // The signal only tells of later moves, so the cursor's present row is shown once by hand.
  show(model->current_row());
}

void TFrmBaseGrid::unlink_cursor() {
  for (const QMetaObject::Connection& link : cursor_links_) disconnect(link);
  cursor_links_.clear();
}

QAbstractItemModel* TFrmBaseGrid::data_source() const { return proxy_->sourceModel(); }

QSortFilterProxyModel* TFrmBaseGrid::proxy() const { return proxy_; }

void TFrmBaseGrid::set_row_test(std::function<bool(int source_row)> test) {
  proxy_->set_row_test(std::move(test));
}

void TFrmBaseGrid::refilter_rows() { proxy_->refilter(); }

// Counts from 1 over the rows the filter lets through: the third of ten gives "3/10", and no
// current row gives "0/10".
QString TFrmBaseGrid::info_text() const {
  const int count = proxy_->rowCount();
  const QModelIndex current = grid_->currentIndex();
  const int index = current.isValid() ? current.row() + 1 : 0;
  return QStringLiteral("%1/%2").arg(index).arg(count);
}

void TFrmBaseGrid::update_info() { info_->setText(info_text()); }

// Null means the main grid. Only that grid gets the per-column export details, since they are
// keyed by the source's column numbers; another grid is exported without them.
ExportTable TFrmBaseGrid::export_table(const QTableView* grid) const {
  if (grid == nullptr || grid == grid_) {
    // The proxy filters rows only, so its columns are the source's.
    ExportColumnInfoFn info = [this](int column) {
      ExportColumnInfo i = export_columns_ ? export_columns_(column) : ExportColumnInfo{};
      // The set can only add the secret mark; a column already marked by export_columns_ stays
      // marked.
      if (secret_columns_.count(column)) i.secret = true;
      return i;
    };
    return export_table_of_view(*grid_, info, windowTitle());
  }
  return export_table_of_view(*grid, nullptr, windowTitle());
}

std::optional<TFrmBaseGrid::SaveChoice> TFrmBaseGrid::ask_save_file(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  const QStringList filters = export_name_filters();
  dialog.setNameFilters(filters);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // The filter number counts from 1: the second filter gives 2, and a name not found in the list
  // gives 0, as indexOf returns -1.
  return SaveChoice{dialog.selectedFiles().front(),
                    static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1};
}

void TFrmBaseGrid::export_grid(QTableView* grid) {
  if (grid == nullptr) return;
  // A chooser, when set, takes the place of the dialog; an empty choice means cancelled and ends
  // the export quietly.
  const std::optional<SaveChoice> choice =
      save_chooser_ ? save_chooser_(this) : ask_save_file(this);
  if (!choice) return;
  const std::optional<ExportFormat> format = export_format_of_filter(choice->filter);
  // A filter number without a format ends the export before any file name is made.
  if (!format) return;
  const QString file = export_file_name(choice->file, *format);
  // The dialog asked before replacing the name it was given, not the one the filter's
  // extension makes of it.
  if (file != choice->file && QFileInfo::exists(file) &&
      !prompts_.Question(QStringLiteral("提示"),
                         QStringLiteral("文件[%1]已存在，是否覆盖？").arg(file))) {
    // Declining leaves the existing file untouched and shows no further message.
    return;
  }
  QString error;
  QString cut;
  // The writer fills error when it fails and cut when it had to shorten cells, so a success with a
  // non-empty cut becomes a warning that lists them.
  if (write_export(export_table(grid), *format, file, &error, &cut)) {
    if (cut.isEmpty()) {
      prompts_.Information(QStringLiteral("提示"),
                           QStringLiteral("导出到文件[%1]成功！").arg(file));
    } else {
      prompts_.Warning(QStringLiteral("提示"),
                       QStringLiteral("导出到文件[%1]成功，但以下单元格超过 Excel 的 32767 "
                                      "个字符，已截断：%2")
                           .arg(file, cut));
    }
  } else {
    prompts_.Error(QStringLiteral("提示"),
                   QStringLiteral("导出到文件[%1]失败：%2").arg(file, error));
  }
}

}  // namespace terminal

// The base grid form: its bar, the read-only grid with its info panel and colours, and
// the export of what the grid shows (rows after its filter in its order, visible columns
// in their order, secrets left out) with the result reported only once written.
#include <gtest/gtest.h>

#include <QAbstractTableModel>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <cfloat>
#include <vector>

#include "terminal/data/dataset.h"
#include "terminal/data/dataset_table_model.h"
#include "terminal/data/field_catalogue.h"
#include "terminal/widgets/base_grid.h"
#include "terminal/widgets/colors.h"
#include "tests/terminal/support/recording_prompts.h"

namespace {

using terminal::ExportColumnInfo;
using terminal::TFrmBaseGrid;

// A small table whose cells show a text and hold a value (numbers shown formatted).
class CellModel : public QAbstractTableModel {
 public:
  // The two parts serve different roles, shown for display and value for editing, so a test can
  // make them disagree and see which one the export picked.
  struct Cell {
    QString shown;
    QVariant value;
  };
  CellModel(QStringList captions, std::vector<std::vector<Cell>> rows)
      : captions_(std::move(captions)), rows_(std::move(rows)) {}
  int rowCount(const QModelIndex& parent = {}) const override {
    // A cell has no children in a flat table, so a valid parent gets 0 rows; returning the row
    // count here would make every cell look like the root of another table.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(captions_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // The cell is fetched before the role is looked at, so the index must be valid and inside the
    // table whatever role is asked for.
    const Cell& cell = rows_[static_cast<size_t>(index.row())][static_cast<size_t>(index.column())];
    if (role == Qt::DisplayRole) return cell.shown;
    if (role == Qt::EditRole) return cell.value;
    // An empty QVariant for the other roles leaves alignment, font and colours to the view's
    // defaults.
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole) return {};
    // Row headers count from 1 while sections count from 0, so section 0 shows 1.
    return orientation == Qt::Horizontal ? QVariant(captions_[section]) : QVariant(section + 1);
  }

 private:
  QStringList captions_;
  std::vector<std::vector<Cell>> rows_;
};

// Columns: account, password (secret), instrument, volume, amount (#,#0.00), note (hidden).
std::unique_ptr<CellModel> trade_model() {
  // Text cells hold the same string in both roles.
  auto text = [](const char* s) {
    return CellModel::Cell{QString::fromUtf8(s), QString::fromUtf8(s)};
  };
  // Nothing formats the number here: the shown text and the double are written side by side by
  // hand, so a changed row must change both, as in "1,234.50" with 1234.5.
  auto num = [](const char* shown, double v) {
    return CellModel::Cell{QString::fromUtf8(shown), v};
  };
  return std::make_unique<CellModel>(
      QStringList{QStringLiteral("资金账号"), QStringLiteral("密码"), QStringLiteral("合约代码"),
                  QStringLiteral("数量"), QStringLiteral("金额"), QStringLiteral("备注")},
      std::vector<std::vector<CellModel::Cell>>{
          {text("8001"), text("secret-1"), text("rb2405"), num("3", 3), num("1,234.50", 1234.5),
           text("甲")},
          {text("8002"), text("secret-2"), text("IF2406"), num("1", 1), num("-20.00", -20),
           text("乙")},
          {text("8003"), text("secret-3"), text("rb2410"), num("7", 7), num("0.50", 0.5),
           text("丙")},
      });
}

// Each test gets its own fixture object, so recorded messages and exported files do not carry over
// from one test to the next. The form is declared after the prompts and the model it uses and is
// therefore destroyed before them.
class BaseGridTest : public testing::Test {
 protected:
  void SetUp() override {
    model_ = trade_model();
    form_ = std::make_unique<TFrmBaseGrid>(prompts_);
    form_->set_data_source(model_.get());
    // The column passed in is the model's column, not its place on screen: the amount stays column
    // 4 even after a test drags it to the front. Volume (3) is numeric without a format, amount
    // (4) is numeric with one, and the rest keep the defaults.
    form_->set_export_columns([](int column) {
      ExportColumnInfo info;
      info.numeric = column == 3 || column == 4;
      if (column == 4) info.number_format = "#,#0.00";
      return info;
    });
    // Two separate ways out of the export are set up: the password column is marked secret but not
    // hidden, the note column is hidden but not secret. A test that finds both missing has covered
    // both rules.
    form_->set_secret_column(1);
    form_->grid()->setColumnHidden(5, true);
    form_->resize(640, 240);
  }

  // The export through the bar's "保存(&S)" with the save dialog answering choice.
  void export_as(std::optional<TFrmBaseGrid::SaveChoice> choice) {
    // The chooser refers to this call's parameter, which ends with the call. That works because
    // trigger() runs the export before it returns; a later export has to come through here again,
    // or install its own chooser, rather than trigger the action directly.
    form_->set_save_chooser([&](QWidget*) { return choice; });
    form_->export_action()->trigger();
  }

  // Messages pile up in shown across exports, so tests that export several times clear it before
  // counting the next ones.
  terminal_test::RecordingPrompts prompts_;
  std::unique_ptr<CellModel> model_;
  std::unique_ptr<TFrmBaseGrid> form_;
  QTemporaryDir dir_;
};

TEST(ColorTest, NumbersAreBlueGreenRed) {
  struct Case {
    uint32_t bgr;
    QColor color;
  };
  // The low byte is red, the middle one green and the high one blue. So 255 (0x0000FF) is pure red
  // and 16711680 (0xFF0000) pure blue, and 14872561 is 0xE2EFF1, which read backwards gives F1,
  // EF, E2. Mixed bytes in that last case would show a swap that grey or black would hide.
  const Case cases[] = {
      {255, QColor(255, 0, 0)},   {16711680, QColor(0, 0, 255)},
      {65280, QColor(0, 255, 0)}, {14872561, QColor(0xF1, 0xEF, 0xE2)},  // the grids' odd rows
      {0, QColor(0, 0, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(terminal::color_from_bgr(c.bgr), c.color) << c.bgr;
}

TEST_F(BaseGridTest, BarAndGridAsTheFormDefinesThem) {
  struct ActionCase {
    QAction* action;
    const char* name;
    const char* text;
    bool visible;
    bool enabled;
  };
  // The top action exists on the base form but starts both hidden and disabled; the tests of the
  // bar's operations have to enable it first.
  const ActionCase actions[] = {
      {form_->refresh_action(), "dbRefresh", "查询(&Q)", true, true},
      {form_->export_action(), "dbExport", "保存(&S)", true, true},
      {form_->top_action(), "btnTop", "置顶(&T)", false, false},
  };
  for (const ActionCase& a : actions) {
    EXPECT_EQ(a.action->objectName(), QString::fromLatin1(a.name));
    EXPECT_EQ(a.action->text(), QString::fromUtf8(a.text));
    EXPECT_EQ(a.action->isVisible(), a.visible) << a.name;
    EXPECT_EQ(a.action->isEnabled(), a.enabled) << a.name;
  }
  EXPECT_FALSE(form_->bar()->isMovable());
  EXPECT_FALSE(form_->bar()->isFloatable());
  EXPECT_EQ(form_->bar()->font().family(), QStringLiteral("Arial"));

  QTableView* grid = form_->grid();
  EXPECT_EQ(grid->objectName(), QStringLiteral("DataGrid"));
  EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_FALSE(grid->verticalHeader()->isHidden());  // the row indicator
  EXPECT_TRUE(grid->alternatingRowColors());
  EXPECT_EQ(grid->palette().color(QPalette::AlternateBase), terminal::color_from_bgr(14872561));
  // With equal colours for both groups the selected row looks the same when the window loses
  // activation.
  EXPECT_EQ(grid->palette().color(QPalette::Inactive, QPalette::Highlight),
            grid->palette().color(QPalette::Active, QPalette::Highlight));
  // Rows stay in the source's order until a column header is clicked.
  EXPECT_EQ(form_->proxy()->index(0, 0).data().toString(), QStringLiteral("8001"));
  // The first and last rows are read through the proxy, so this covers the order the grid shows
  // and not just the model's own.
  EXPECT_EQ(form_->proxy()->index(2, 0).data().toString(), QStringLiteral("8003"));
}

// The virtual operations run from the bar; the base's refresh and top do nothing.
TEST_F(BaseGridTest, BarRunsTheVirtualOperations) {
  // The overrides only note that they ran, so triggering export opens no dialog and writes no
  // file. The calls vector keeps the order as well as the names.
  struct Recording : TFrmBaseGrid {
    using TFrmBaseGrid::TFrmBaseGrid;
    void refresh() override { calls.push_back("refresh"); }
    void top() override { calls.push_back("top"); }
    void export_grid(QTableView* grid) override {
      // The operation receives the grid as an argument; comparing it with the form's own shows
      // that the bar passes that one.
      calls.push_back(grid == this->grid() ? "export DataGrid" : "export other");
    }
    std::vector<std::string> calls;
  };
  Recording form(prompts_);
  form.refresh_action()->trigger();
  // QAction ignores trigger() while it is disabled, so without this line "top" would be missing
  // from the calls.
  form.top_action()->setEnabled(true);
  form.top_action()->trigger();
  form.export_action()->trigger();
  EXPECT_EQ(form.calls, (std::vector<std::string>{"refresh", "top", "export DataGrid"}));
  form_->refresh_action()->trigger();
  // Both forms share prompts_, so an empty list says that neither the recording form nor the base
  // form's refresh put up a message.
  EXPECT_TRUE(prompts_.shown.empty());
}

TEST_F(BaseGridTest, InfoPanelShowsCurrentRowOfRowsShown) {
  // No row is current yet, which counts as 0; the part after the slash is the number of rows
  // shown. Proxy row 1 below then reads as 2, since the panel counts from 1.
  EXPECT_EQ(form_->info_panel()->text(), QStringLiteral("0/3"));
  form_->grid()->setCurrentIndex(form_->proxy()->index(1, 0));
  EXPECT_EQ(form_->info_panel()->text(), QStringLiteral("2/3"));
  form_->proxy()->setFilterKeyColumn(2);
  form_->proxy()->setFilterFixedString(QStringLiteral("rb"));
  // The current row, IF2406, has just been filtered out, and which row the view makes current
  // instead is not the point here. So only the total is compared: rb2405 and rb2410 remain.
  EXPECT_EQ(form_->info_panel()->text().section(QLatin1Char('/'), 1), QStringLiteral("2"));
  // A null source is allowed and must bring the total down to 0 instead of leaving the old count
  // standing.
  form_->set_data_source(nullptr);
  EXPECT_EQ(form_->info_panel()->text(), QStringLiteral("0/0"));
}

// Rows after the filter in the grid's order; visible columns in their visual order; the
// secret and the hidden column left out; numbers typed with their column's format.
TEST_F(BaseGridTest, ExportTakesWhatTheGridShows) {
  form_->proxy()->setFilterKeyColumn(2);
  form_->proxy()->setFilterFixedString(QStringLiteral("rb"));
  // The filter leaves volumes 3 and 7, so descending order puts account 8003 before 8001, the
  // reverse of the model's order. An export that read the model directly would fail on this.
  form_->grid()->sortByColumn(3, Qt::DescendingOrder);
  // moveSection takes visual positions. Nothing has been moved before, so visual 4 is still model
  // column 4, the amount; the other columns shift right by one.
  form_->grid()->horizontalHeader()->moveSection(4, 0);  // amount first
  const terminal::ExportTable table = form_->export_table();

  std::vector<QString> captions;
  for (const auto& c : table.columns) captions.push_back(c.caption);
  EXPECT_EQ(captions, (std::vector<QString>{QStringLiteral("金额"), QStringLiteral("资金账号"),
                                            QStringLiteral("合约代码"), QStringLiteral("数量")}));
  ASSERT_EQ(table.rows.size(), 2u);
  // Index 1 counts exported columns, not model columns: amount is 0, account 1, instrument 2 and
  // volume 3 once password and note are dropped.
  EXPECT_EQ(table.rows[0][1].text, QStringLiteral("8003"));  // volume 7 before volume 3
  EXPECT_EQ(table.rows[1][1].text, QStringLiteral("8001"));
  EXPECT_TRUE(table.columns[0].numeric);
  EXPECT_EQ(table.columns[0].number_format, "#,#0.00");
  EXPECT_EQ(table.rows[1][0].text, QStringLiteral("1,234.50"));
  // The number is optional and compares unequal to 1234.5 when absent, so this also checks that it
  // was filled. The text keeps the grouped form "1,234.50" beside it.
  EXPECT_EQ(table.rows[1][0].number, 1234.5);
  EXPECT_FALSE(table.columns[1].numeric);
  EXPECT_FALSE(table.rows[1][1].number.has_value());
  for (const auto& row : table.rows) {
    for (const auto& cell : row) EXPECT_FALSE(cell.text.startsWith(QStringLiteral("secret")));
  }
}

// The save dialog's filter decides format and extension; success is reported with the
// written file's name, failure with its reason, a cancelled dialog does nothing.
TEST_F(BaseGridTest, ExportWritesTheChosenFormatAndReports) {
  struct Case {
    const char* typed;
    int filter;
    const char* written;
  };
  // In all three cases the filter wins over the typed name: an extension it does not match is
  // replaced (trades.csv with 3 gives trades.xls) and a missing one is added. Order matters too:
  // the first case must not create trades.csv, or the second would meet an existing file and ask
  // before replacing it, giving more than one message.
  const Case cases[] = {
      {"trades.csv", 3, "trades.xls"},
      {"trades", 2, "trades.csv"},
      {"trades.txt", 6, "trades.xml"},
  };
  for (const Case& c : cases) {
    prompts_.shown.clear();
    export_as(TFrmBaseGrid::SaveChoice{dir_.filePath(QString::fromLatin1(c.typed)), c.filter});
    const QString written = dir_.filePath(QString::fromLatin1(c.written));
    EXPECT_TRUE(QFile::exists(written)) << c.written;
    ASSERT_EQ(prompts_.shown.size(), 1u);
    EXPECT_EQ(prompts_.shown[0].kind, "information");
    EXPECT_EQ(prompts_.shown[0].title, QStringLiteral("提示"));
    EXPECT_EQ(prompts_.shown[0].text, QStringLiteral("导出到文件[%1]成功！").arg(written));
  }
  // The name typed in the third case became trades.xml, so no file may be left under the typed
  // one.
  EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("trades.txt"))));

  QFile csv(dir_.filePath(QStringLiteral("trades.csv")));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  const QByteArray bytes = csv.readAll();
  // The text starts with the UTF-8 byte order mark, then the captions in grid order, ended by CR
  // LF. Password and note are already missing from this header line.
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF" +
                               QStringLiteral("资金账号,合约代码,数量,金额\r\n").toUtf8()));
  const QString content = QString::fromUtf8(bytes);
  EXPECT_FALSE(content.contains(QStringLiteral("secret")));
  // This is the first row's note, so the hidden column's data is checked and not just its caption.
  EXPECT_FALSE(content.contains(QStringLiteral("甲")));

  prompts_.shown.clear();
  export_as(std::nullopt);
  EXPECT_TRUE(prompts_.shown.empty());

  // The folder "missing" is never created, so the file cannot be opened. Filter 1 adds .txt, and
  // the error must name the full path with that extension, not the name as typed.
  const QString unwritable = dir_.filePath(QStringLiteral("missing/trades"));
  export_as(TFrmBaseGrid::SaveChoice{unwritable, 1});
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].kind, "error");
  EXPECT_TRUE(
      prompts_.shown[0].text.startsWith(QStringLiteral("导出到文件[%1.txt]失败：").arg(unwritable)))
      << prompts_.shown[0].text.toStdString();
  EXPECT_FALSE(prompts_.shown[0].text.contains(QStringLiteral("成功")));
}

// The export writes values, not their looks: no blanks that pad a text for the grid, an
// empty cell for a field without a value (the API's largest double, shown "-"); a
// spreadsheet that had to cut a text says which cell.
TEST_F(BaseGridTest, ExportWritesValuesAndNamesCutCells) {
  // Each round adds 5 characters, so the loop stops at exactly 40000, above the 32767 characters
  // an Excel cell can hold.
  QString log;
  while (log.size() < 40000) log += QStringLiteral("成交回报;");
  // Each cell sets one trap: a padded text whose value is "1", a padded text equal to its value,
  // the largest double in a numeric column, the same double in a column not marked numeric, and
  // the overlong log.
  CellModel model({QStringLiteral("买卖"), QStringLiteral("系统号"), QStringLiteral("金额"),
                   QStringLiteral("最新价"), QStringLiteral("日志")},
                  {{{QStringLiteral("    卖"), QStringLiteral("1")},
                    {QStringLiteral("      551"), QStringLiteral("      551")},
                    {QStringLiteral("-"), DBL_MAX},
                    {QStringLiteral("-"), DBL_MAX},
                    {log, log}}});
  TFrmBaseGrid form(prompts_);
  form.set_data_source(&model);
  form.set_export_columns([](int column) {
    ExportColumnInfo info;
    info.numeric = column == 2;
    if (info.numeric) info.number_format = "#,#0.00";
    return info;
  });
  const terminal::ExportTable table = form.export_table();
  ASSERT_EQ(table.rows.size(), 1u);
  // The text column exports what is shown, trimmed, and not the value "1" behind it.
  EXPECT_EQ(table.rows[0][0].text, QStringLiteral("卖"));
  EXPECT_EQ(table.rows[0][1].text, QStringLiteral("551"));
  // Column 2 is marked numeric and column 3 is not, yet both must come out empty: the missing
  // value is recognised from the cell itself, not from the column's type. The "-" on screen must
  // not reach the file.
  for (int column : {2, 3}) {
    EXPECT_EQ(table.rows[0][static_cast<size_t>(column)].text, QString()) << column;
    EXPECT_FALSE(table.rows[0][static_cast<size_t>(column)].number.has_value()) << column;
  }
  // The table still carries all 40000 characters; cutting belongs to writing a format with a cell
  // limit, so formats without one can write the whole text.
  EXPECT_EQ(table.rows[0][4].text, log);

  struct Case {
    int filter;
    const char* kind;
    const char* names;  // in the message
  };
  // The log is the fifth column, E, and the captions take row 1, so the first data row is 2: hence
  // E2. Filter 2 writes plain text with no such limit and reports ordinary success, with no cell
  // to name.
  const Case cases[] = {
      {3, "warning", "E2（日志）"}, {4, "warning", "E2（日志）"}, {2, "information", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    prompts_.shown.clear();
    form.set_save_chooser([&](QWidget*) {
      return TFrmBaseGrid::SaveChoice{dir_.filePath(QStringLiteral("log")), c.filter};
    });
    form.export_action()->trigger();
    ASSERT_EQ(prompts_.shown.size(), 1u);
    EXPECT_EQ(prompts_.shown[0].kind, c.kind);
    // A cut cell turns the message into a warning, but the file was written, so the text must
    // still speak of success.
    EXPECT_TRUE(prompts_.shown[0].text.contains(QStringLiteral("成功")));
    if (c.names) {
      EXPECT_TRUE(prompts_.shown[0].text.contains(QString::fromUtf8(c.names)))
          << prompts_.shown[0].text.toStdString();
    }
  }
}

// The dialog confirmed the name it was given; a different existing file that the
// filter's extension names is replaced only when the user agrees.
TEST_F(BaseGridTest, ExistingFileNamedByTheFilterIsReplacedOnlyWhenConfirmed) {
  const QString existing = dir_.filePath(QStringLiteral("trades.xls"));
  QFile file(existing);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // These bytes are a marker: finding them later means that the file was left alone.
  file.write("earlier");
  // Closing flushes the text to disk, so the export and the reads below see it.
  file.close();
  // The file is opened afresh on each call, so the result is what is on disk at that moment. If it
  // cannot be opened the result is empty, which makes the refusal check fail as well if the file
  // has gone.
  auto content = [&existing] {
    QFile f(existing);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };

  prompts_.answers = {false};
  // The dialog saw trades.csv, but filter 3 turns that into trades.xls, a file it never asked
  // about. So the form has to ask itself, and a refusal ends the export with the question as its
  // only message.
  export_as(TFrmBaseGrid::SaveChoice{dir_.filePath(QStringLiteral("trades.csv")), 3});
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].kind, "question");
  EXPECT_EQ(prompts_.shown[0].text, QStringLiteral("文件[%1]已存在，是否覆盖？").arg(existing));
  EXPECT_EQ(content(), QByteArray("earlier"));

  prompts_.shown.clear();
  prompts_.answers = {true};
  export_as(TFrmBaseGrid::SaveChoice{dir_.filePath(QStringLiteral("trades.csv")), 3});
  // Agreement gives two messages in order, the question and then the success report.
  ASSERT_EQ(prompts_.shown.size(), 2u);
  EXPECT_EQ(prompts_.shown[1].kind, "information");
  EXPECT_NE(content(), QByteArray("earlier"));

  prompts_.shown.clear();  // the dialog itself confirmed this name: no second question
  export_as(TFrmBaseGrid::SaveChoice{existing, 3});
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].kind, "information");
}

// Having no rows is not a failure: the file is still written, with .html added for filter 5, and
// success is reported as usual.
TEST_F(BaseGridTest, EmptyGridStillExports) {
  CellModel empty({QStringLiteral("合约代码")}, {});
  form_->set_data_source(&empty);
  export_as(TFrmBaseGrid::SaveChoice{dir_.filePath(QStringLiteral("empty")), 5});
  EXPECT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("empty.html"))));
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].kind, "information");
}

}  // namespace

namespace {

// Over a dataset's model the fields decide: numbers typed in their display format, a lookup
// or a number with its own display text exported as text, a check box as True/False, a
// secret never.
TEST(BaseGridDatasetTest, FieldsDecideHowColumnsExport) {
  using terminal::Dataset;
  using terminal::FieldDef;
  using terminal::FieldType;
  FieldDef amount("amount", FieldType::kDouble);
  amount.caption = "金额";
  amount.format = "#,#0.00";
  FieldDef password("password", FieldType::kText, 30);
  password.caption = "密码";
  // This flag on the field does the work that set_secret_column does for a plain model; the form
  // below is given neither a secret column nor export settings.
  password.secret = true;
  FieldDef direction("direction", FieldType::kInt32);
  direction.caption = "方向";
  FieldDef broker("broker", FieldType::kText, 20);
  broker.caption = "柜台";
  // Fields defined in place without a caption (accno, volume, selected) are expected to export
  // under their field names.
  Dataset accounts("mdAccounts",
                   {FieldDef("accno", FieldType::kText, 20), FieldDef("volume", FieldType::kInt32),
                    amount, password, direction, FieldDef("selected", FieldType::kBool), broker});
  // Direction is stored as a number, but this text hides it: 1 becomes "卖". std::get throws if the
  // value does not hold an int64_t, so the row below has to store the direction as one.
  accounts.set_get_text("direction", [](const Dataset&, const terminal::Value& v, int) {
    return std::string(std::get<int64_t>(v) == 0 ? "买" : "卖");
  });
  Dataset brokers("mdBrokers",
                  {FieldDef("code", FieldType::kText, 20), FieldDef("name", FieldType::kText, 20)});
  // The lookup table needs its row posted, as the account row's broker code is resolved to a name
  // through it.
  ASSERT_TRUE(brokers.append());
  brokers.set_value("code", std::string("CTP"));
  brokers.set_value("name", std::string("上期技术"));
  ASSERT_TRUE(brokers.post());
  ASSERT_TRUE(accounts.append());
  accounts.set_value("accno", std::string("8001"));
  accounts.set_value("volume", int64_t{3});
  accounts.set_value("amount", 1234.5);
  accounts.set_value("password", std::string("sealed"));
  accounts.set_value("direction", int64_t{1});
  accounts.set_value("selected", true);
  accounts.set_value("broker", std::string("CTP"));
  ASSERT_TRUE(accounts.post());

  terminal::DatasetTableModel model(accounts, QStringLiteral("dsAccounts"));
  std::vector<terminal::ColumnSpec> columns;
  // Password is among the grid's columns on purpose, so its absence from the export comes from the
  // secret flag and not from a column that was never there.
  for (const char* f : {"accno", "volume", "amount", "password", "direction", "selected"}) {
    terminal::ColumnSpec spec;
    spec.field = f;
    columns.push_back(spec);
  }
  terminal::ColumnSpec lookup;
  lookup.field = "broker";
  // The column keeps a pointer to the other dataset, so brokers is declared before the model and
  // outlives it. The stored broker code is matched against "code" and the "name" of that row is
  // what shows.
  lookup.lookup = &brokers;
  lookup.key_field = "code";
  lookup.result_field = "name";
  columns.push_back(lookup);
  model.set_columns(columns);

  terminal_test::RecordingPrompts prompts;
  TFrmBaseGrid form(prompts);
  form.set_data_source(model);
  const terminal::ExportTable table = form.export_table();
  struct Expected {
    const char* caption;
    bool numeric;
    const char* format;
    const char* text;
  };
  // Six entries for seven grid columns, in grid order with password skipped. Direction is an
  // integer field, yet not numeric here, because its display text has replaced the number.
  const Expected expected[] = {
      {"accno", false, "", "8001"},          {"volume", true, "", "3"},
      {"金额", true, "#,#0.00", "1,234.50"}, {"方向", false, "", "卖"},
      {"selected", false, "", "True"},       {"柜台", false, "", "上期技术"},
  };
  // Asserted before the loop, since the loop indexes the table by the expected entries and would
  // run past its end if columns were missing.
  ASSERT_EQ(table.columns.size(), std::size(expected));
  ASSERT_EQ(table.rows.size(), 1u);
  for (size_t c = 0; c < std::size(expected); ++c) {
    EXPECT_EQ(table.columns[c].caption, QString::fromUtf8(expected[c].caption));
    EXPECT_EQ(table.columns[c].numeric, expected[c].numeric) << expected[c].caption;
    EXPECT_EQ(table.columns[c].number_format, expected[c].format);
    EXPECT_EQ(table.rows[0][c].text, QString::fromUtf8(expected[c].text)) << expected[c].caption;
  }
  EXPECT_EQ(table.rows[0][2].number, 1234.5);
  // The integer volume comes out as a double, 3.0, the type used for numbers in the export.
  EXPECT_EQ(table.rows[0][1].number, 3.0);
}

// The dataset's cursor and the grid's current row follow each other through the proxy's
// sort and filter.
TEST(BaseGridDatasetTest, CursorAndCurrentRowFollowEachOtherThroughTheProxy) {
  using terminal::FieldDef;
  using terminal::FieldType;
  terminal::Dataset orders(
      "mdOrders", {FieldDef("ref", FieldType::kText, 10), FieldDef("volume", FieldType::kInt32)});
  // The dataset's positions are a 0, b 1, c 2, while the volumes 3, 1, 2 give a different order on
  // the grid. A row number passed between the two without mapping would land on the wrong record.
  for (const auto& [ref, volume] : {std::pair{"a", 3}, {"b", 1}, {"c", 2}}) {
    ASSERT_TRUE(orders.append());
    orders.set_value("ref", std::string(ref));
    orders.set_value("volume", int64_t{volume});
    ASSERT_TRUE(orders.post());
  }
  terminal::DatasetTableModel model(orders, QStringLiteral("dsOrders"));
  terminal_test::RecordingPrompts prompts;
  TFrmBaseGrid form(prompts);
  form.set_data_source(model);
  form.grid()->sortByColumn(1, Qt::AscendingOrder);  // b, c, a
  // The reference is read from column 0 of the current row, whichever column happens to be
  // current.
  auto current_ref = [&form] {
    return form.grid()->currentIndex().siblingAtColumn(0).data().toString();
  };

  orders.move_to(0);  // a: the grid's last row
  EXPECT_EQ(current_ref(), QStringLiteral("a"));
  EXPECT_EQ(form.info_panel()->text(), QStringLiteral("3/3"));
  // Grid row 1 is c, which is record 2 in the dataset. Without mapping back through the proxy the
  // cursor would stop at record 1, b.
  form.grid()->setCurrentIndex(form.proxy()->index(1, 0));  // c
  EXPECT_EQ(orders.as_string("ref"), "c");
  form.proxy()->setFilterKeyColumn(0);
  form.proxy()->setFilterFixedString(QStringLiteral("b"));
  // Record a has no row in the filtered grid, so there is nothing to move to; b, the one row left,
  // must stay current rather than the selection being cleared.
  orders.move_to(0);  // a is filtered out: the grid keeps its row
  EXPECT_EQ(current_ref(), QStringLiteral("b"));

  CellModel other({QStringLiteral("x")}, {});
  form.set_data_source(&other);  // the dataset no longer follows the grid
  orders.move_to(1);
  EXPECT_FALSE(form.grid()->currentIndex().isValid());
}

// The form drawn offscreen over the instrument list with CJK rows; CORVANE_SCREENSHOT_DIR
// keeps the picture.
TEST(BaseGridDatasetTest, RendersCjkRows) {
  auto instruments = terminal::make_catalogue_dataset("mdInstrument");
  // Asserted first because the rows below are added through this pointer.
  ASSERT_NE(instruments, nullptr);
  struct Row {
    const char* id;
    const char* exchange;
    const char* name;
    int64_t multiple;
    double tick;
    double margin;
  };
  const Row rows[] = {
      {"rb2405", "SHFE", "螺纹钢2405", 10, 1, 0.13},
      {"IF2406", "CFFEX", "沪深300指数2406", 300, 0.2, 0.12},
      {"SR409", "CZCE", "白砂糖409", 10, 1, 0.07},
      {"m2409", "DCE", "豆粕2409", 10, 1, 0.1},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(instruments->append());
    instruments->set_value("InstrumentID", std::string(r.id));
    instruments->set_value("ExchangeID", std::string(r.exchange));
    instruments->set_value("InstrumentName", std::string(r.name));
    instruments->set_value("VolumeMultiple", r.multiple);
    instruments->set_value("PriceTick", r.tick);
    instruments->set_value("LongMarginRatio", r.margin);
    ASSERT_TRUE(instruments->post());
  }
  terminal::DatasetTableModel model(*instruments, QStringLiteral("dsInstrument"));
  std::vector<terminal::ColumnSpec> columns;
  for (const char* f : {"InstrumentID", "ExchangeID", "InstrumentName", "VolumeMultiple",
                        "PriceTick", "LongMarginRatio"}) {
    terminal::ColumnSpec spec;
    spec.field = f;
    columns.push_back(spec);
  }
  model.set_columns(columns);

  terminal_test::RecordingPrompts prompts;
  TFrmBaseGrid form(prompts);
  form.setWindowTitle(QStringLiteral("合约列表"));
  form.set_data_source(model);
  form.resize(720, 220);
  // The widths are measured from the cells, so this has to follow both the rows and the data
  // source.
  form.grid()->resizeColumnsToContents();
  form.grid()->setCurrentIndex(form.proxy()->index(1, 0));
  EXPECT_EQ(form.info_panel()->text(), QStringLiteral("2/4"));
  const QImage image = form.grab().toImage();
  ASSERT_FALSE(image.isNull());
  // The image is measured in device pixels and the form in logical ones, so at a ratio of 2 the
  // 720 by 220 form gives 1440 by 440.
  EXPECT_EQ(image.size(), form.size() * image.devicePixelRatio());
  // Every column fits its widest text, CJK included.
  const QFontMetrics metrics(form.grid()->font());
  EXPECT_GE(form.grid()->columnWidth(2),
            metrics.horizontalAdvance(QStringLiteral("沪深300指数2406")));
  const QByteArray dir = qgetenv("CORVANE_SCREENSHOT_DIR");
  // With the variable unset or empty the picture is dropped and the test writes nothing. When it
  // is set, the folder must already exist, as saving an image does not create it.
  if (!dir.isEmpty()) {
    EXPECT_TRUE(
        image.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("base_grid.png"))));
  }
}

}  // namespace

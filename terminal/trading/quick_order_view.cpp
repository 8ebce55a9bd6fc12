/*
 * Builds the ladder window and wires it to its controller, which decides what everything means.
 * Edits and clicks go down as setter calls; the controller's signals come back and make the window
 * read captions, texts and cells again. A resize of the table runs Layout, which reports how many
 * rows fit and takes the column widths in return. Number fields here and in the parameter window
 * both lead to CheckFields, which gives the controller one refusal text for them all.
 */
#include "terminal/trading/quick_order_view.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

#include "terminal/data/ini_options.h"
#include "terminal/trading/pre_order_param_view.h"
#include "terminal/trading/quick_order_controller.h"
#include "terminal/trading/quick_order_table.h"
#include "terminal/widgets/number_field.h"

namespace terminal {

namespace {

// About 0.86; setWindowOpacity takes a fraction from 0 to 1.
constexpr double kOpacity = 220.0 / 255.0;

// Rows tall enough for the volumes' bold 17-point font.
int row_height(const QFont& base) {
  QFont font(base);
  font.setPointSize(17);
  font.setBold(true);
  // The 2 extra pixels keep the text off the grid lines.
  return QFontMetrics(font).height() + 2;
}

}  // namespace

// The model is built on *controller_, which works because controller_ is declared before model_
// and members are initialised in declaration order.
QuickOrderView::QuickOrderView(TdmData& data, TIniOptions& options)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint),
      controller_(new QuickOrderController(data, options, TFutRspManager::Instance(), this)),
      model_(new QuickOrderModel(*controller_, this)) {
  setObjectName(QStringLiteral("TFrmQOrder"));
  // Closing deletes the window, and the controller and model go with it as its children.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowOpacity(kOpacity);
  setWindowTitle(controller_->caption());

  // The local pointer keeps the derived type, since text_changed is set through it below while
  // size_ is only a QSpinBox pointer.
  auto* size = new WholeNumberField(this);
  size_ = size;
  size_->setObjectName(QStringLiteral("dbSize"));
  // The range goes first because setValue clamps to the range in force. Both come before the
  // connections, so filling the field does not call the controller back.
  size_->setRange(1, 10000);
  size_->setValue(controller_->size());
  single_click_ = new QCheckBox(QStringLiteral("单击"), this);
  single_click_->setObjectName(QStringLiteral("dbSingleClick"));
  single_click_->setChecked(controller_->single_click());
  auto* rearrange = new QPushButton(QStringLiteral("重排"), this);
  rearrange->setObjectName(QStringLiteral("dbRefresh"));
  pre_order_ = new QCheckBox(QStringLiteral("条件单"), this);
  pre_order_->setObjectName(QStringLiteral("cbPreOrder"));
  pre_order_->setStyleSheet(QStringLiteral("color: red;"));
  param_button_ = new QPushButton(QStringLiteral("参数设置"), this);
  param_button_->setObjectName(QStringLiteral("btnPreorderParam"));
  // Matches the unchecked box; its toggled handler switches the button from here on.
  param_button_->setEnabled(false);

  auto* bar = new QHBoxLayout;
  bar->addWidget(new QLabel(QStringLiteral("手数"), this));
  bar->addWidget(size_);
  bar->addWidget(single_click_);
  bar->addWidget(rearrange);
  bar->addWidget(pre_order_);
  bar->addWidget(param_button_);
  bar->addStretch();

  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("tlMD"));
  table_->setModel(model_);
  table_->setItemDelegate(new QuickOrderDelegate(*controller_, table_));
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table_->setSortingEnabled(false);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setSelectionBehavior(QAbstractItemView::SelectItems);
  table_->setShowGrid(true);
  table_->setWordWrap(false);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // One fixed height for all rows lets Layout divide the viewport height by it.
  table_->verticalHeader()->setDefaultSectionSize(row_height(font()));
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->horizontalHeader()->setSectionsClickable(false);
  table_->horizontalHeader()->setSectionsMovable(false);
  // A table's wheel and resize events arrive at its viewport, so the filter sits there and not on
  // the table.
  table_->viewport()->installEventFilter(this);

  position_ = new QLabel(this);
  position_->setObjectName(QStringLiteral("position"));
  position_->setMinimumWidth(70);
  limits_ = new QLabel(this);
  limits_->setObjectName(QStringLiteral("limits"));
  limits_->setMinimumWidth(100);  // wider when the prices need it
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("message"));
  auto* status = new QStatusBar(this);
  status->setSizeGripEnabled(false);
  status->addWidget(position_);
  status->addWidget(limits_);
  status->addWidget(message_, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 0);
  layout->setSpacing(2);
  layout->addLayout(bar);
  layout->addWidget(table_, 1);
  layout->addWidget(status);

  // Built without this window as parent, so the destructor has to delete it.
  param_window_ = new PreOrderParamView(controller_->params());

  connect(controller_, &QuickOrderController::changed, this, &QuickOrderView::Refresh);
  connect(controller_, &QuickOrderController::status_changed, this,
          [this] { position_->setText(controller_->position_text()); });
  // A new row count needs a full reset, since dataChanged can only speak of cells that already
  // exist.
  connect(controller_, &QuickOrderController::rows_changed, this, [this] {
    model_->Reset();
    Layout();
  });
  connect(size_, &QSpinBox::valueChanged, this, [this](int v) { controller_->SetSize(v); });
  // Runs on edits of the text, beside valueChanged. Text that is not acceptable passes no size on
  // here, but CheckFields still reports it.
  size->text_changed = [this] {
    if (size_->hasAcceptableInput()) controller_->SetSize(size_->value());
    CheckFields();
  };
  param_window_->fields_changed = [this] { CheckFields(); };
  connect(single_click_, &QCheckBox::toggled, this,
          [this](bool on) { controller_->SetSingleClick(on); });
  connect(rearrange, &QPushButton::clicked, this, [this] { controller_->Rearrange(); });
  // The box also decides whether the parameter window's fields count, so the check runs again
  // after each toggle.
  connect(pre_order_, &QCheckBox::toggled, this, [this](bool on) {
    controller_->SetPreOrder(on);
    param_button_->setEnabled(on);
    CheckFields();
  });
  // The parameter window was built on this same params object, so the ladder's instrument is
  // loaded before the window opens.
  connect(param_button_, &QPushButton::clicked, this, [this] {
    controller_->params().LoadInstrument(controller_->instrument());
    param_window_->ShowOver(*this);
  });
  // Qt emits clicked for the first click of a double click, so the controller gets Click before
  // DoubleClick.
  connect(table_, &QTableView::clicked, this,
          [this](const QModelIndex& index) { controller_->Click(index.row(), index.column()); });
  connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    controller_->DoubleClick(index.row(), index.column());
  });
  resize(420, 520);
  // The connections only report later changes, so the first texts are filled in here.
  Refresh();
}

// The base destructor deletes the child widgets after this class's part is gone. The size field
// and the click box are cut off first, so that a late signal cannot run a handler on a
// half-destroyed window. The parameter window loses its callback before it is deleted, because
// CheckFields reads that window.
QuickOrderView::~QuickOrderView() {
  size_->disconnect(this);
  static_cast<WholeNumberField*>(size_)->text_changed = nullptr;
  single_click_->disconnect(this);
  param_window_->fields_changed = nullptr;
  delete param_window_;
}

// The size field comes first; the parameter fields are asked only if it has no complaint and "条件单"
// is on. An empty result is passed on too, which clears an earlier refusal.
void QuickOrderView::CheckFields() {
  QString refused = refused_number_text(QStringLiteral("手数"), *size_);
  if (refused.isEmpty() && pre_order_->isChecked()) refused = param_window_->refused_text();
  controller_->SetInputRefusal(refused);
}

void QuickOrderView::Refresh() {
  setWindowTitle(controller_->caption());
  position_->setText(controller_->position_text());
  limits_->setText(controller_->limits_text());
  message_->setText(controller_->message());
  model_->Refresh();
}

// Column widths and the visible row count follow the ladder's size.
void QuickOrderView::Layout() {
  // Integer division counts whole rows only: a viewport 400 high with rows of 30 gives 13, and 10
  // pixels stay free.
  const int rows = table_->viewport()->height() / table_->verticalHeader()->defaultSectionSize();
  controller_->SetVisibleCount(rows);
  const auto widths = controller_->ColumnWidths(table_->viewport()->width());
  for (int c = 0; c < kLadderColumns; ++c) {
    // A width of 0 means the column is not shown, so it is hidden instead of being sized.
    table_->setColumnHidden(c, widths[static_cast<size_t>(c)] == 0);
    if (widths[static_cast<size_t>(c)] > 0)
      table_->setColumnWidth(c, widths[static_cast<size_t>(c)]);
  }
}

bool QuickOrderView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table_->viewport()) {
    if (event->type() == QEvent::Wheel) return true;  // the wheel does nothing
    // The viewport already has its new size when this event arrives; the event then goes on to the
    // base class.
    if (event->type() == QEvent::Resize) Layout();
  }
  return QWidget::eventFilter(watched, event);
}

void QuickOrderView::changeEvent(QEvent* event) {
  // The event comes on losing activation as well as on gaining it; only the gain counts here.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) controller_->Activate();
  QWidget::changeEvent(event);
}

// A shown ladder is the one that follows the selections at once (activation comes later
// from the window system, after the board has already selected the ladder's instrument).
void QuickOrderView::showEvent(QShowEvent* event) {
  controller_->Activate();
  QWidget::showEvent(event);
}

void QuickOrderView::closeEvent(QCloseEvent* event) {
  controller_->Close();
  // It is a window of its own and would otherwise stay open until the destructor runs.
  param_window_->close();
  QWidget::closeEvent(event);
}

}  // namespace terminal

/*
 * Builds the order entry window and carries values between its fields and an
 * OrderTicketController, which holds the state of the ticket. Edits go to the controller through
 * its setters, and its changed signal brings prices, price type and button texts back through
 * Refresh. The constructor fills the fields first, connects them next and applies the starting
 * price type and instrument last. A press of a button goes through Place, which checks the number
 * fields before it asks the controller for an order. The available funds take a path of their own,
 * from the signals of mdTradingAccount to RefreshAvailable.
 */
#include "terminal/trading/order_ticket_view.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>

#include "terminal/data/data_module.h"
#include "terminal/data/value_helpers.h"
#include "terminal/trading/order_ticket_controller.h"
#include "terminal/widgets/colors.h"
#include "terminal/widgets/number_field.h"

namespace terminal {

namespace {

// These numbers keep red in the lowest byte, green in the second and blue in the third: 255 is
// 0x0000FF, 32768 is 0x008000 and 16711680 is 0xFF0000. Qt's colour names run the other way round,
// so the values must pass through color_from_bgr.
constexpr uint32_t kBuyText = 255;         // red
constexpr uint32_t kSellText = 32768;      // green
constexpr uint32_t kLabelText = 16711680;  // blue

// QColor::name() gives "#rrggbb", so kBuyText becomes "color: #ff0000;".
QString text_colour(uint32_t bgr) {
  return QStringLiteral("color: %1;").arg(color_from_bgr(bgr).name());
}

// A list of the instruments' InstrumentID and InstrumentName columns, without header.
QTableView* instrument_list(QAbstractItemModel* model, int id_column, int name_column) {
  // Made without a parent: the combo box or the completer that receives the view takes ownership
  // of it.
  auto* view = new QTableView;
  view->setModel(model);
  view->horizontalHeader()->hide();
  view->verticalHeader()->hide();
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setShowGrid(false);
  // Hides by position, so the model must have its columns before this runs. A negative column
  // number matches no column and merely leaves one fewer visible.
  for (int c = 0; c < model->columnCount(); ++c)
    view->setColumnHidden(c, c != id_column && c != name_column);
  view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  view->setMinimumWidth(220);
  return view;
}

}  // namespace

OrderTicketView::OrderTicketView(TdmData& data, Prompts& prompts, const QString& instrument,
                                 QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint),
      data_(data),
      prompts_(prompts, this),
      controller_(new OrderTicketController(data, prompts_, TFutRspManager::Instance(), this)) {
  setObjectName(QStringLiteral("TFrmBook"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("快单手"));

  DatasetTableModel& instruments = data_.data_source("mdInstrument");
  const int id_column = instruments.column_of("InstrumentID");
  const int name_column = instruments.column_of("InstrumentName");
  code_ = new QComboBox(this);
  code_->setObjectName(QStringLiteral("edtCode"));
  code_->setEditable(true);
  code_->setInsertPolicy(QComboBox::NoInsert);
  code_->setModel(&instruments);
  // column_of gives a negative number for a field without a column; max() then falls back to the
  // first column.
  code_->setModelColumn(std::max(0, id_column));
  code_->setView(instrument_list(&instruments, id_column, name_column));
  auto* completer = new QCompleter(&instruments, code_);
  completer->setCompletionColumn(std::max(0, id_column));
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  // The popup shows the completer's own filtered model, not the instruments themselves; otherwise
  // it would list every instrument whatever was typed.
  completer->setPopup(instrument_list(completer->completionModel(), id_column, name_column));
  code_->setCompleter(completer);
  // A combo box may select the first row when it gets a model. Clearing both index and text lets
  // the ticket start without an instrument.
  code_->setCurrentIndex(-1);
  code_->setEditText(QString());

  price_ = new DecimalNumberField(this);
  price_->setObjectName(QStringLiteral("edtPrice"));
  price_->setRange(0, 1000000);
  price_->installEventFilter(this);
  volume_ = new WholeNumberField(this);
  volume_->setObjectName(QStringLiteral("edtVol"));
  volume_->setRange(1, 10000);
  volume_->setValue(1);
  offset_ = new QComboBox(this);
  offset_->setObjectName(QStringLiteral("cbOffset"));
  // The item's index is what SetOffset later receives, so the items must stay in the order of
  // kOffsets. The same holds for kPriceTypes and SetPriceType below.
  for (const char* item : OrderTicketController::kOffsets)
    offset_->addItem(QString::fromUtf8(item));
  price_type_ = new QComboBox(this);
  price_type_->setObjectName(QStringLiteral("cbPriceType"));
  for (const char* item : OrderTicketController::kPriceTypes)
    price_type_->addItem(QString::fromUtf8(item));

  buy_ = new QPushButton(QStringLiteral("买入"), this);
  buy_->setObjectName(QStringLiteral("btnBuy"));
  buy_->setStyleSheet(text_colour(kBuyText));
  sell_ = new QPushButton(QStringLiteral("卖出"), this);
  sell_->setObjectName(QStringLiteral("btnSell"));
  sell_->setStyleSheet(text_colour(kSellText));
  // Leaves room for two lines of button text and 12 pixels of padding: a font height of 16 gives a
  // minimum of 44.
  const int two_lines = fontMetrics().height() * 2 + 12;
  buy_->setMinimumHeight(two_lines);
  sell_->setMinimumHeight(two_lines);
  buy_label_ = new QLabel(this);
  buy_label_->setObjectName(QStringLiteral("lblbuy"));
  sell_label_ = new QLabel(this);
  sell_label_->setObjectName(QStringLiteral("lblsell"));
  for (QLabel* label : {buy_label_, sell_label_}) label->setStyleSheet(text_colour(kLabelText));
  available_ = new QLabel(this);
  available_->setObjectName(QStringLiteral("lblAvailable"));
  // The maximum-volume query sends nothing, so its button is shown disabled.
  auto* max_volume = new QPushButton(QStringLiteral("查最大开平数量"), this);
  max_volume->setObjectName(QStringLiteral("cxButton1"));
  max_volume->setEnabled(false);
  auto* reset = new QPushButton(QStringLiteral("重置"), this);
  reset->setObjectName(QStringLiteral("btnReset"));
  reset->hide();

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("合约"), this), 0, 0);
  grid->addWidget(code_, 0, 1, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("价格"), this), 1, 0);
  grid->addWidget(price_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("类型"), this), 1, 2);
  grid->addWidget(price_type_, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("数量"), this), 2, 0);
  grid->addWidget(volume_, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("开平"), this), 2, 2);
  grid->addWidget(offset_, 2, 3);
  grid->addWidget(buy_, 3, 0, 1, 2);
  grid->addWidget(sell_, 3, 2, 1, 2);
  grid->addWidget(buy_label_, 4, 0, 1, 2);
  grid->addWidget(sell_label_, 4, 2, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("可用"), this), 5, 0);
  grid->addWidget(available_, 5, 1);
  grid->addWidget(max_volume, 5, 2, 1, 2);
  grid->addWidget(reset, 6, 0);

  // Connected only after the fields have their first values, so that filling them above sends
  // nothing to the controller.
  connect(controller_, &OrderTicketController::changed, this, &OrderTicketView::Refresh);
  connect(code_, &QComboBox::textActivated, this, &OrderTicketView::CodeEdited);
  // QCompleter::activated also exists with a QModelIndex; qOverload picks the text variant. One
  // choice may arrive here, through textActivated and again through editingFinished, and
  // CodeEdited drops the repeats.
  connect(completer, qOverload<const QString&>(&QCompleter::activated), this,
          &OrderTicketView::CodeEdited);
  connect(code_->lineEdit(), &QLineEdit::editingFinished, this,
          [this] { CodeEdited(code_->currentText()); });
  connect(price_type_, &QComboBox::currentIndexChanged, this,
          [this](int index) { controller_->SetPriceType(index); });
  connect(price_, &QDoubleSpinBox::valueChanged, this,
          [this](double value) { controller_->SetTypedPrice(value); });
  connect(volume_, &QSpinBox::valueChanged, this, [this](int v) { controller_->SetVolume(v); });
  connect(offset_, &QComboBox::currentIndexChanged, this,
          [this](int index) { controller_->SetOffset(index); });
  connect(buy_, &QPushButton::clicked, this, [this] { Place('0'); });
  connect(sell_, &QPushButton::clicked, this, [this] { Place('1'); });
  // The available amount must follow a change of the current funds row as well as a change of the
  // data, hence the fourth connection.
  DatasetTableModel& funds = data_.data_source("mdTradingAccount");
  connect(&funds, &QAbstractItemModel::modelReset, this, &OrderTicketView::RefreshAvailable);
  connect(&funds, &QAbstractItemModel::dataChanged, this, &OrderTicketView::RefreshAvailable);
  connect(&funds, &QAbstractItemModel::rowsInserted, this, &OrderTicketView::RefreshAvailable);
  connect(&funds, &DatasetTableModel::current_row_changed, this,
          &OrderTicketView::RefreshAvailable);

  // Set after the connections so that a change of index reaches the controller; Refresh then reads
  // the type back from there.
  price_type_->setCurrentIndex(OrderTicketController::kQueue);
  Refresh();
  RefreshAvailable();
  if (!instrument.isEmpty()) SetInstrument(instrument);
}

// The fields lose their focus while they are destroyed (editingFinished): nothing of them
// may reach this half-destroyed view.
OrderTicketView::~OrderTicketView() {
  // Every connection above that leads to this view, lambdas included, has it as receiver or
  // context object, so disconnect(this) cuts them all and leaves the fields' inner connections
  // alone.
  for (QObject* field : std::initializer_list<QObject*>{
           code_, code_->lineEdit(), code_->completer(), price_, price_type_, volume_, offset_})
    field->disconnect(this);
}

// setEditText emits neither textActivated nor editingFinished, so CodeEdited has to be called by
// hand.
void OrderTicketView::SetInstrument(const QString& code) {
  code_->setEditText(code);
  CodeEdited(code);
}

void OrderTicketView::CodeEdited(const QString& text) {
  // Surrounding blanks do not count as a change. Without this return, merely leaving the field
  // would set the same instrument again.
  if (text.trimmed() == controller_->code()) return;
  controller_->SetInstrument(text);
  // The title takes the code the controller holds after the call, which need not be the text as
  // typed.
  const QString code = controller_->code();
  setWindowTitle(code.isEmpty() ? QStringLiteral("快单手") : code);
}

void OrderTicketView::Place(char direction) {
  QString refused;
  // The price counts only while its field is enabled, so a leftover entry in a disabled field
  // cannot stop an order. The first refusal wins: with both fields refused, the box names only the
  // price.
  if (controller_->price_enabled()) refused = refused_number_text(QStringLiteral("价格"), *price_);
  if (refused.isEmpty()) refused = refused_number_text(QStringLiteral("数量"), *volume_);
  if (!refused.isEmpty()) {
    prompts_.Warning(QStringLiteral("错误"), refused + QStringLiteral("，未下单！"));
    return;
  }
  controller_->PlaceOrder(direction);
}

void OrderTicketView::Refresh() {
  // Without the blockers, a price set below would return through valueChanged and be handed to
  // SetTypedPrice as if the user had typed it.
  const QSignalBlocker block_price(price_);
  const QSignalBlocker block_type(price_type_);
  // Only what changed is set, so a price being typed keeps its text and cursor.
  if (price_->decimals() != controller_->price_decimals())
    price_->setDecimals(controller_->price_decimals());
  price_->setSingleStep(controller_->price_step());
  // Must follow setDecimals, because the spin box rounds to its current decimals: with 0 decimals,
  // 3.2 would be kept as 3.
  if (!FloatEqual(price_->value(), controller_->price())) price_->setValue(controller_->price());
  price_->setEnabled(controller_->price_enabled());
  price_type_->setCurrentIndex(controller_->price_type());
  buy_->setText(controller_->buy_text());
  sell_->setText(controller_->sell_text());
  buy_label_->setText(controller_->buy_label());
  sell_label_->setText(controller_->sell_label());
}

// Serves all four funds signals; Qt drops the arguments they carry.
void OrderTicketView::RefreshAvailable() { available_->setText(controller_->available()); }

// Enter in the price field moves on to the volume and selects it, so the next digits replace the
// old number. Returning true keeps the key from the spin box; other keys and events take the
// normal way.
bool OrderTicketView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == price_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      volume_->setFocus(Qt::TabFocusReason);
      volume_->selectAll();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void OrderTicketView::closeEvent(QCloseEvent* event) {
  // The controller closes while the window is still whole: WA_DeleteOnClose frees the window once
  // the event has been accepted.
  controller_->Close();
  QWidget::closeEvent(event);
}

}  // namespace terminal

/*
 * Lays out the board's window: a bar with the code field and buttons, the table with its frozen
 * column, and the popup menu. The view decides nothing about quotes or requests; buttons, menu
 * entries and double-clicks pass the typed text or a row number to the controller. The table shows
 * the controller's model, which the view does not own.
 */
#include "terminal/trading/market_board_view.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "terminal/trading/market_board_controller.h"
#include "terminal/trading/market_board_delegate.h"
#include "terminal/widgets/frozen_column_table.h"

namespace terminal {

namespace {
// Column widths in characters of the board's font (instrument, prices, volumes).
int board_column_width(int column, const QFontMetrics& metrics) {
  // Widths are counted in zeros of the font passed in, so they grow with it: at 8 pixels per digit
  // the turnover column is 120 wide and a price column 72.
  const int digit = metrics.horizontalAdvance(QLatin1Char('0'));
  switch (static_cast<BoardColumn>(column)) {
    case BoardColumn::kInstrumentID:
      return digit * 9;
    case BoardColumn::kTurnover:
      return digit * 15;
    case BoardColumn::kUpdateTime:
    case BoardColumn::kOpenInterest:
    case BoardColumn::kVolume:
      return digit * 10;
    default:
      return digit * 9;
  }
}
}  // namespace

MarketBoardView::MarketBoardView(MarketBoardController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("TFrmMD"));
  setWindowTitle(QStringLiteral("期货行情"));

  auto* bar = new QHBoxLayout;
  bar->addWidget(new QLabel(QStringLiteral("合约代码"), this));
  code_ = new QLineEdit(this);
  code_->setObjectName(QStringLiteral("edtCode"));
  bar->addWidget(code_);
  // Buttons join the bar in the order of the calls, so moving a call moves its button.
  auto button = [&](const char* name, const QString& text) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QLatin1String(name));
    bar->addWidget(b);
    return b;
  };
  QPushButton* subscribe = button("dbSubscribe", QStringLiteral("订阅"));
  QPushButton* unsubscribe = button("dbUnscribe", QStringLiteral("退订"));
  // Kept as the original form has them: hidden, disabled, without their keys.
  for (QPushButton* hidden : {button("dbBuy", QStringLiteral("快单手(F8)")),
                              button("dbQuick", QStringLiteral("锦帆(F9)"))}) {
    hidden->setEnabled(false);
    hidden->hide();
  }
  bar->addStretch(1);

  table_ = new FrozenColumnTable(this);
  table_->setObjectName(QStringLiteral("tlMD"));
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setContextMenuPolicy(Qt::CustomContextMenu);
  table_->verticalHeader()->hide();
  // setItemDelegate takes no ownership; the table as parent deletes the delegate.
  auto* delegate = new MarketBoardDelegate(table_);
  table_->setItemDelegate(delegate);
  // The model has to be set before the column widths below, because the header has no sections to
  // size until it knows the columns.
  table_->setModel(&controller_.model());
  QFont board_font = font();
  // Measured at the delegate's own size, since that is what gets drawn, not the widget's font.
  board_font.setPointSize(MarketBoardDelegate::kPointSize);
  const QFontMetrics metrics(board_font);
  table_->verticalHeader()->setDefaultSectionSize(metrics.height() + 6);
  // The frozen column is a view with its own row heights; with a different value its rows would
  // drift away from the main table's.
  table_->frozen_view()->verticalHeader()->setDefaultSectionSize(metrics.height() + 6);
  for (int c = 0; c < kBoardColumnCount; ++c) table_->setColumnWidth(c, board_column_width(c, metrics));

  popup_ = new QMenu(this);
  popup_->setObjectName(QStringLiteral("pmMD"));
  quick_order_ = popup_->addAction(QStringLiteral("锦帆(&Q)"));
  quick_order_->setObjectName(QStringLiteral("mnQuickOrder"));
  popup_->addSeparator();
  QAction* cancel = popup_->addAction(QStringLiteral("取消订阅(&U)"));
  cancel->setObjectName(QStringLiteral("mnSubscribe"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(bar);
  layout->addWidget(table_, 1);

  connect(subscribe, &QPushButton::clicked, this, [this] { controller_.Subscribe(code_->text()); });
  connect(unsubscribe, &QPushButton::clicked, this,
          [this] { controller_.Unsubscribe(current_row()); });
  connect(cancel, &QAction::triggered, this, [this] { controller_.Unsubscribe(current_row()); });
  connect(quick_order_, &QAction::triggered, this,
          [this] { controller_.QuickOrder(current_row()); });
  connect(table_, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { controller_.SelectRow(index.row()); });
  connect(table_, &QWidget::customContextMenuRequested, this, &MarketBoardView::ShowPopup);
}

// -1 stands for no current row, which the controller's methods accept: they do nothing, as their
// range or empty checks stop them.
int MarketBoardView::current_row() const {
  const QModelIndex current = table_->currentIndex();
  return current.isValid() ? current.row() : -1;
}

void MarketBoardView::ShowPopup(const QPoint& pos) {
  const QModelIndex at = table_->indexAt(pos);
  // The menu's entries act on the current row, so the row under the pointer is made current first.
  // A click on empty space leaves the current row as it was, and the entries then apply to that
  // one.
  if (at.isValid()) table_->setCurrentIndex(at);
  // Asked each time the menu opens, as the answer may change. An unset can_open_ladder also
  // disables the entry, and testing it first avoids calling an empty function.
  quick_order_->setEnabled(controller_.can_open_ladder && controller_.can_open_ladder());
  popup_->popup(table_->viewport()->mapToGlobal(pos));
}

}  // namespace terminal

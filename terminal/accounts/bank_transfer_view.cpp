/*
 * Lays out the transfer dialog and keeps its widgets in step with a BankTransferController, which
 * holds the choices and sends the requests. Refreshing runs down a chain: FillAccounts ends in
 * FillBanks, and FillBanks ends in ShowAmounts, so a change at one level also renews what depends
 * on it. A choice in a combo box is passed to the controller first and then enters the chain;
 * changed rows in the datasets enter it through model signals. While a combo box is refilled its
 * signals are blocked, because the refill would otherwise overwrite the controller's choice.
 */
#include "terminal/accounts/bank_transfer_view.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include "terminal/data/data_module.h"
#include "terminal/data/dataset_table_model.h"
#include "terminal/widgets/colors.h"
#include "terminal/widgets/number_field.h"

namespace terminal {

namespace {

QPushButton* button(QWidget* parent, const char* name, const QString& caption,
                    std::optional<uint32_t> colour = std::nullopt) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QString::fromLatin1(name));
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a text field
  // would then click one of them. Turned off, Enter in a password field cannot start a transfer.
  b->setAutoDefault(false);
  if (colour) {
    QPalette palette = b->palette();
    palette.setColor(QPalette::ButtonText, color_from_bgr(*colour));
    b->setPalette(palette);
  }
  return b;
}

QLabel* red_label(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color_from_bgr(kBgrRed));
  label->setPalette(palette);
  return label;
}

// A missing value gives an empty text rather than 0.00, so an unknown amount is not read as zero;
// 12.5 gives "12.50".
QString money(std::optional<double> value) {
  return value ? QLocale(QLocale::C).toString(*value, 'f', 2) : QString();
}

}  // namespace

// The controller is given prompts_, the member made with this dialog, and not the caller's object,
// so its messages and the view's own take the same way.
BankTransferView::BankTransferView(TdmData& data, const LibraryLink& link, Prompts& prompts,
                                   QWidget* parent)
    : QDialog(parent), data_(data), prompts_(prompts, this), controller_(data, link, prompts_) {
  setObjectName(QStringLiteral("FrmBankTrans"));
  setWindowTitle(QStringLiteral("银期转账"));
  resize(760, 520);

  cb_account_ = new QComboBox(this);
  cb_account_->setObjectName(QStringLiteral("cbAccount"));
  cb_bank_ = new QComboBox(this);
  cb_bank_->setObjectName(QStringLiteral("cbBank"));
  cb_bank_->setMinimumContentsLength(20);
  edt_pass_ = new QLineEdit(this);
  edt_pass_->setObjectName(QStringLiteral("edtPass"));
  edt_pass_->setEchoMode(QLineEdit::Password);
  edt_bank_pass_ = new QLineEdit(this);
  edt_bank_pass_->setObjectName(QStringLiteral("edtBankPass"));
  edt_bank_pass_->setEchoMode(QLineEdit::Password);
  edt_amount_ = new DecimalNumberField(this);
  edt_amount_->setObjectName(QStringLiteral("edtAmount"));
  edt_amount_->setDecimals(2);
  // The range admits 0; refusing a zero amount is left to the controller's Transfer.
  edt_amount_->setRange(0, 1e12);
  edt_amount_->setGroupSeparatorShown(true);
  bank_amt_ = red_label(this, "lblBankAmt");
  withdraw_quota_ = red_label(this, "lblWithdrawQuota");

  auto* form = new QGridLayout;
  // Each call fills two grid columns, the caption and the field to its right. Rows given column 2
  // therefore put the amounts in column 3, and the stretch below goes to the field columns 1 and
  // 3.
  auto add_row = [&](int row, int column, const QString& caption, QWidget* field) {
    form->addWidget(new QLabel(caption, this), row, column);
    form->addWidget(field, row, column + 1);
  };
  add_row(0, 0, QStringLiteral("资金账号"), cb_account_);
  add_row(1, 0, QStringLiteral("银行账户"), cb_bank_);
  add_row(2, 0, QStringLiteral("资金密码"), edt_pass_);
  add_row(3, 0, QStringLiteral("银行密码"), edt_bank_pass_);
  add_row(4, 0, QStringLiteral("转账金额"), edt_amount_);
  add_row(0, 2, QStringLiteral("银行余额"), bank_amt_);
  add_row(1, 2, QStringLiteral("期货可取"), withdraw_quota_);
  form->setColumnStretch(1, 1);
  form->setColumnStretch(3, 1);

  QPushButton* query_bank = button(this, "btnQueryBank", QStringLiteral("查询银行账户"));
  QPushButton* bank2fut = button(this, "btnBank2Fut", QStringLiteral("银行转期货"), kBgrRed);
  QPushButton* fut2bank = button(this, "btnFut2Bank", QStringLiteral("期货转银行"), kBgrGreen);
  QPushButton* query_log = button(this, "btnQueryLog", QStringLiteral("查询转账流水"));
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {query_bank, bank2fut, fut2bank, query_log}) buttons->addWidget(b);
  buttons->addStretch(1);

  // The log: the chosen account's rows of mdTransferSerial (AccountID, hidden, filters).
  log_model_ =
      new DatasetTableModel(data.ds("mdTransferSerial"), QStringLiteral("dsTransferSerial"), this);
  log_model_->set_columns({column_of_field("PlateSerial", "流水号"), column_of_field("BankAccount"),
                           column_of_field("TradeCodeName", "交易类型"),
                           column_of_field("TradeAmount"), column_of_field("TradeTime"),
                           column_of_field("ErrorMsg", "信息"),
                           column_of_field("AccountID", "", true)});
  log_model_->set_read_only(true);
  log_proxy_ = new QSortFilterProxyModel(this);
  log_proxy_->setObjectName(QStringLiteral("tvLog"));
  log_proxy_->setSourceModel(log_model_);
  // column_of can find AccountID only after set_columns, so the columns are set first. The column
  // has to exist in the model even though the grid hides it, because the proxy filters on its
  // text.
  log_proxy_->setFilterKeyColumn(log_model_->column_of("AccountID"));
  log_grid_ = new QTableView(this);
  log_grid_->setObjectName(QStringLiteral("gridLog"));
  log_grid_->setModel(log_proxy_);
  log_grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  log_grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  log_grid_->setColumnHidden(log_model_->column_of("AccountID"), true);
  log_grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  log_grid_->horizontalHeader()->setStretchLastSection(true);
  log_grid_->verticalHeader()->setDefaultSectionSize(log_grid_->fontMetrics().height() + 6);
  log_grid_->verticalHeader()->setVisible(false);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  layout->addWidget(log_grid_, 1);

  // When the account really changes, the controller drops the old bank account, and FillBanks then
  // picks the first one of the new account.
  connect(cb_account_, &QComboBox::currentIndexChanged, this, [this](int index) {
    controller_.ChooseAccount(index);
    FillBanks();
  });
  connect(cb_bank_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The number comes from the item's data because the visible text is only the bank's info.
    // Index -1 means that nothing is selected: the controller keeps its choice and only the
    // amounts are renewed.
    if (index >= 0) controller_.ChooseBank(cb_bank_->itemData(index).toString().toStdString());
    ShowAmounts();
  });
  connect(query_bank, &QPushButton::clicked, this, &BankTransferView::btnQueryBankClick);
  connect(bank2fut, &QPushButton::clicked, this, &BankTransferView::btnBank2FutClick);
  connect(fut2bank, &QPushButton::clicked, this, &BankTransferView::btnFut2BankClick);
  connect(query_log, &QPushButton::clicked, this, &BankTransferView::btnQueryLogClick);

  // Answers reach the datasets through the dispatcher: the banks and amounts follow them.
  auto follow = [this](QAbstractItemModel* model, auto refresh) {
    // These two signals share one signature and fit in one list; the other two differ and are
    // connected singly. refresh takes no arguments, which Qt allows for a functor, and with this
    // as context the connections end with the dialog.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
      connect(model, signal, this, refresh);
    connect(model, &QAbstractItemModel::modelReset, this, refresh);
    connect(model, &QAbstractItemModel::dataChanged, this, refresh);
  };
  // A change here can add or remove bank accounts, so the combo box is rebuilt; the two funds
  // tables affect only the amounts.
  follow(&data.data_source("mdAccRegister"), [this] { FillBanks(); });
  follow(&data.data_source("mdTradingAccount"), [this] { ShowAmounts(); });
  follow(&data.data_source("mdTradingAccount2"), [this] { ShowAmounts(); });
  // Stays last: the chain it starts uses both combo boxes, the log proxy and the amount labels,
  // all of which must exist by then.
  FillAccounts();
}

BankTransferView::~BankTransferView() = default;

void BankTransferView::showEvent(QShowEvent* event) {
  // Has to run before FillAccounts, which only displays the controller's list and does not read
  // the accounts again. Accounts logged in since the last show appear this way.
  controller_.FormShow();
  FillAccounts();
  QDialog::showEvent(event);
}

void BankTransferView::FillAccounts() {
  {
    // Without the blocker, adding the first item to the emptied box would signal index 0, and the
    // controller would switch to the first account and forget the bank account. The inner scope
    // lifts the block before FillBanks runs.
    const QSignalBlocker block(cb_account_);
    cb_account_->clear();
    for (const LoggedInAccount& account : controller_.accounts())
      cb_account_->addItem(account.caption(), QString::fromStdString(account.account));
    const LoggedInAccount* chosen = controller_.account();
    cb_account_->setCurrentIndex(
        chosen ? cb_account_->findData(QString::fromStdString(chosen->account)) : -1);
  }
  FillBanks();
}

void BankTransferView::FillBanks() {
  const LoggedInAccount* chosen = controller_.account();
  // The number is escaped and anchored at both ends, so account 1001 gives ^1001$ and does not let
  // the rows of 10012 through. Without an account the pattern is a control character, which leaves
  // the log empty, whereas ^$ would match rows with an empty AccountID.
  log_proxy_->setFilterRegularExpression(
      QRegularExpression(QStringLiteral("^%1$").arg(QRegularExpression::escape(
          chosen ? QString::fromStdString(chosen->account) : QStringLiteral("\x01")))));
  const std::vector<BankTransferController::Bank> banks = controller_.Banks();
  // The first bank account is taken only when none is chosen, so a refresh caused by an answer
  // does not undo the user's choice.
  if (controller_.chosen_bank().empty() && !banks.empty())
    controller_.ChooseBank(banks.front().bank_account);
  {
    const QSignalBlocker block(cb_bank_);
    cb_bank_->clear();
    for (const auto& bank : banks)
      cb_bank_->addItem(QString::fromStdString(bank.info),
                        QString::fromStdString(bank.bank_account));
    // When the chosen number is not among the rows, findData returns -1 and the box shows no
    // selection.
    cb_bank_->setCurrentIndex(
        cb_bank_->findData(QString::fromStdString(controller_.chosen_bank())));
  }
  // Needed because the blocked combo box did not signal its new index, which would otherwise have
  // renewed the amounts.
  ShowAmounts();
}

void BankTransferView::ShowAmounts() {
  bank_amt_->setText(money(controller_.BankBalance()));
  withdraw_quota_->setText(money(controller_.WithdrawQuota()));
}

void BankTransferView::Transfer(BankTransferController::Direction direction) {
  // A non-empty text means the typed amount was refused; the method then ends before value() is
  // read, and nothing reaches the controller.
  if (const QString refused = refused_number_text(QStringLiteral("转账金额"), *edt_amount_);
      !refused.isEmpty()) {
    prompts_.Warning(QStringLiteral("错误"), refused + QStringLiteral("，未转账！"));
    return;
  }
  // The result can be ignored, because the controller shows a message of its own on each path,
  // refused or sent.
  controller_.Transfer(direction, edt_pass_->text().toStdString(),
                       edt_bank_pass_->text().toStdString(), edt_amount_->value());
}

void BankTransferView::btnBank2FutClick() {
  Transfer(BankTransferController::Direction::kBankToFutures);
}
void BankTransferView::btnFut2BankClick() {
  Transfer(BankTransferController::Direction::kFuturesToBank);
}
// The balance is not available on return. It arrives as a change to mdAccRegister, which runs
// FillBanks and through it ShowAmounts.
void BankTransferView::btnQueryBankClick() {
  controller_.QueryBank(edt_pass_->text().toStdString(), edt_bank_pass_->text().toStdString());
}
// Called without quiet, so a missing account is reported here, unlike when the window is shown.
void BankTransferView::btnQueryLogClick() { controller_.QueryLog(); }

}  // namespace terminal

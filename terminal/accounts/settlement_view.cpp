/*
 * Builds the statement dialog and connects its widgets to the controller, which does the requests.
 * Choosing an account or pressing a button calls the controller; its text_changed signal fills the
 * read-only editor, and close_requested accepts the dialog. Each time the editor's text changes, a
 * highlighter adjusts the letter spacing so columns line up. Saving takes the controller's text,
 * not the editor's.
 */
#include "terminal/accounts/settlement_view.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSyntaxHighlighter>
#include <QVBoxLayout>

#include "common/clock.h"
#include "terminal/widgets/prompts.h"

namespace terminal {

namespace {

QPushButton* statement_button(QWidget* parent, const char* name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QString::fromLatin1(name));
  // In a QDialog push buttons are auto-default otherwise, and Enter pressed in another field could
  // trigger one of them.
  b->setAutoDefault(false);
  return b;
}

// Brokers align the statement's columns by GBK bytes: every character outside ASCII takes
// two columns. The monospaced CJK face draws Latin characters 0.6 em and CJK ones 1 em
// wide, so each run of other characters gets the letter spacing that makes each of them
// exactly two Latin widths.
class StatementColumns : public QSyntaxHighlighter {
 public:
  StatementColumns(QTextDocument* document, const QFont& font)
      : QSyntaxHighlighter(document), metrics_(font), column_(metrics_.horizontalAdvance(u'0')) {}

 protected:
  // Called by Qt for each text block (line) that changes. Only the spacing is set, so the text
  // itself stays untouched.
  void highlightBlock(const QString& text) override {
    int start = 0;
    while (start < text.size()) {
      if (text[start].unicode() < 0x80) {
        ++start;
        continue;
      }
      const qreal spacing = Spacing(text[start]);
      int end = start + 1;
      // A run ends where the needed spacing changes, as one format carries one spacing: a narrower
      // non-ASCII character after a CJK one starts a new run.
      while (end < text.size() && text[end].unicode() >= 0x80 && Spacing(text[end]) == spacing)
        ++end;
      QTextCharFormat wide;
      wide.setFontLetterSpacingType(QFont::AbsoluteSpacing);
      wide.setFontLetterSpacing(spacing);
      setFormat(start, end - start, wide);
      start = end;
    }
  }

 private:
  // The extra width that brings c to two columns. With '0' 6 wide and a CJK character 10 wide it
  // is 2 * 6 - 10 = 2; a character of width 6 gets 6. Either way the advance becomes 12.
  qreal Spacing(QChar c) const { return 2 * column_ - metrics_.horizontalAdvance(c); }

  QFontMetricsF metrics_;
  qreal column_;
};

// std::tm counts years from 1900 and months from 0, so tm_year 125 and tm_mon 0 give January 2025.
QDate today() {
  const std::tm t = local_now();
  return QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

}  // namespace

// If the named family isn't installed, the style hint and fixed pitch steer Qt's font matching
// towards another monospaced face.
QFont SettlementView::StatementFont() {
  QFont font(QStringLiteral("WenQuanYi Micro Hei Mono"));
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  font.setPointSize(10);
  return font;
}

// prompts_ is declared before controller_ and so is built first; the controller gets this window's
// wrapper, not the caller's prompts.
SettlementView::SettlementView(TdmData& data, const LibraryLink& link, Prompts& prompts,
                               QWidget* parent)
    : QDialog(parent), prompts_(prompts, this), controller_(data, link, prompts_) {
  setObjectName(QStringLiteral("FrmSettlement"));
  setWindowTitle(QStringLiteral("结算单"));
  resize(960, 640);

  auto* bar = new QHBoxLayout;
  bar->addWidget(new QLabel(QStringLiteral("资金账号"), this));
  cb_account_ = new QComboBox(this);
  cb_account_->setObjectName(QStringLiteral("cbAccount"));
  cb_account_->setMinimumContentsLength(18);
  bar->addWidget(cb_account_);
  de_date_ = new QDateEdit(today(), this);
  de_date_->setObjectName(QStringLiteral("deDate"));
  de_date_->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
  de_date_->setCalendarPopup(true);
  bar->addWidget(de_date_);
  QPushButton* query_day = statement_button(this, "dbQueryDay", QStringLiteral("查日结单"));
  QPushButton* query_month = statement_button(this, "dbQueryMonth", QStringLiteral("查月结单"));
  query_month->setEnabled(false);  // no monthly statement is offered
  QPushButton* save = statement_button(this, "dbSave", QStringLiteral("保存到文件..."));
  db_confirm_ = statement_button(this, "dbConfirm", QStringLiteral("确认结算单"));
  db_confirm_->setVisible(false);
  QPushButton* close_button = statement_button(this, "dbClose", QStringLiteral("关闭"));
  for (QPushButton* b : {query_day, query_month, save, db_confirm_, close_button})
    bar->addWidget(b);
  bar->addStretch(1);

  edt_context_ = new QPlainTextEdit(this);
  edt_context_->setObjectName(QStringLiteral("edtContext"));
  edt_context_->setReadOnly(true);
  edt_context_->setLineWrapMode(QPlainTextEdit::NoWrap);
  edt_context_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edt_context_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edt_context_->setFont(StatementFont());
  // The document is the highlighter's parent and deletes it. The font must be the editor's own,
  // since the spacing is computed from its metrics.
  new StatementColumns(edt_context_->document(), StatementFont());

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(edt_context_, 1);

  connect(cb_account_, &QComboBox::currentIndexChanged, this,
          [this](int index) { controller_.ChooseAccount(index); });
  connect(query_day, &QPushButton::clicked, this, &SettlementView::dbQueryDayClick);
  connect(save, &QPushButton::clicked, this, &SettlementView::dbSaveClick);
  connect(db_confirm_, &QPushButton::clicked, this, [this] { controller_.Confirm(); });
  connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
  // Also fires with an empty text when a query starts, which clears the previous statement from
  // the editor.
  connect(&controller_, &SettlementController::text_changed, edt_context_,
          &QPlainTextEdit::setPlainText);
  connect(&controller_, &SettlementController::close_requested, this, &QDialog::accept);
  FillAccounts();
}

void SettlementView::FillAccounts() {
  // Without the blocker, adding the first item to the emptied box would make index 0 current and
  // call ChooseAccount(0), losing the controller's choice before it is read below.
  const QSignalBlocker block(cb_account_);
  cb_account_->clear();
  for (const LoggedInAccount& account : controller_.accounts())
    cb_account_->addItem(account.caption(), QString::fromStdString(account.account));
  // With no accounts chosen() is -1, which leaves the box without a selection.
  cb_account_->setCurrentIndex(controller_.chosen());
}

void SettlementView::dbQueryDayClick() {
  // The query format differs from the displayed one: 2025/03/07 is sent as "20250307".
  controller_.QueryDay(de_date_->date().toString(QStringLiteral("yyyyMMdd")).toStdString());
}

void SettlementView::dbSaveClick() {
  const QString file = file_chooser_
                           ? file_chooser_(this)
                           : QFileDialog::getSaveFileName(this, QString(), QString(),
                                                          QStringLiteral("TextFile (*.txt)"));
  if (file.isEmpty()) return;
  // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
  // open, short write or failed commit leaves an existing file as it was.
  QSaveFile out(file);
  const QByteArray bytes = controller_.text().toUtf8();
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
    prompts_.Error(QStringLiteral("错误"),
                   QStringLiteral("保存到文件[%1]失败：%2").arg(file, out.errorString()));
  }
}

}  // namespace terminal

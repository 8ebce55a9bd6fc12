/*
 * Shows the contract map in a plain-text editor placed on the base grid's page, whose grid, info
 * panel and refresh action are hidden. The constructor loads the text, and the base's save action
 * and the destructor both go through SavePairs. loaded_ links the two ends: it decides whether
 * closing may write the file.
 */
#include "terminal/copytrading/contract_pair_view.h"

#include <QAction>
#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include "terminal/copytrading/contract_pair_controller.h"
#include "terminal/widgets/prompts.h"

namespace terminal {

ContractPairView::ContractPairView(Prompts& prompts, QWidget* parent, const std::string& path)
    : TFrmBaseGrid(prompts, parent), controller_(std::make_unique<ContractPairController>(path)) {
  setObjectName(QStringLiteral("FrmContractPair"));
  setWindowTitle(QStringLiteral("合约转换"));
  grid()->hide();
  info_panel()->hide();
  refresh_action()->setVisible(false);

  editor_ = new QPlainTextEdit(this);
  editor_->setObjectName(QStringLiteral("mmContract"));
  editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Index 1 puts the editor second in the base's layout, and the stretch of 1 lets it take the
  // spare height.
  if (auto* box = qobject_cast<QVBoxLayout*>(layout())) box->insertWidget(1, editor_, 1);
  auto* hint = new QLabel(QStringLiteral("样本合约代码=下单合约代码  HSI1601=HSIF6   "), this);
  hint->setObjectName(QStringLiteral("lbHint"));
  bar()->addWidget(hint);

  std::string error;
  if (std::optional<QString> text = controller_->Load(&error)) {
    editor_->setPlainText(*text);
    loaded_ = true;
  } else {
    this->prompts().Warning(QStringLiteral("提示"), QStringLiteral("读取合约转换文件失败：") +
                                                        QString::fromStdString(error));
  }
}

ContractPairView::~ContractPairView() {
  // After a failed load the editor is empty, and writing it here would replace a map nobody has
  // seen. The editor still exists at this point, as Qt deletes child widgets later, in the base
  // destructor.
  if (loaded_) SavePairs();
}

void ContractPairView::export_grid(QTableView*) { SavePairs(); }

bool ContractPairView::SavePairs() {
  std::string error;
  if (controller_->Save(editor_->toPlainText(), &error)) {
    // An explicit save that succeeds makes the editor's text the file's content, so closing may
    // write again even after a failed load.
    loaded_ = true;
    return true;
  }
  prompts().Warning(QStringLiteral("提示"),
                    QStringLiteral("保存合约转换失败：") + QString::fromStdString(error));
  return false;
}

}  // namespace terminal

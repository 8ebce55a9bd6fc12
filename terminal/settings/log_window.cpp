#include "terminal/settings/log_window.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QToolBar>
#include <memory>

#include "terminal/data/dataset_table_model.h"
#include "terminal/data/log_window_hook.h"

namespace terminal {

namespace {

constexpr int kLevelColumn = 1;  // time, level, logstr

std::unique_ptr<TFrmMsgDlg2>& floating_window() {
  static auto* window = new std::unique_ptr<TFrmMsgDlg2>();
  return *window;
}

}  // namespace

TFrmMsgDlg::TFrmMsgDlg(Prompts& prompts, QAbstractItemModel* applog, QWidget* parent)
    : TFrmBaseGrid(prompts, parent) {
  setObjectName(QStringLiteral("FrmMsgDlg"));
  setWindowTitle(QStringLiteral("日志信息"));
  // A sizeable tool window that stays on top when it stands alone; docked it is a page.
  if (parent == nullptr) setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
  bar()->hide();
  info_panel()->hide();
  set_data_source(applog);
  grid()->setColumnHidden(kLevelColumn, true);
  // Hidden fields stay hidden (the data module's arrival number "seq" sorts the log; shown
  // last it took the stretched width and cut the messages).
  if (auto* source = qobject_cast<DatasetTableModel*>(applog)) {
    for (int c = 0; c < source->columnCount(); ++c)
      if (source->column_hidden(c)) grid()->setColumnHidden(c, true);
  }
  grid()->horizontalHeader()->setStretchLastSection(true);

  auto* cancel = new QAction(this);
  cancel->setObjectName(QStringLiteral("CancelBtn"));
  cancel->setShortcut(Qt::Key_Escape);
  cancel->setShortcutContext(Qt::WindowShortcut);
  connect(cancel, &QAction::triggered, this, &TFrmMsgDlg::CancelBtnClick);
  addAction(cancel);
}

void TFrmMsgDlg::CancelBtnClick() { close(); }

TFrmMsgDlg2::TFrmMsgDlg2(Prompts& prompts, QAbstractItemModel* applog)
    : TFrmMsgDlg(prompts, applog, nullptr) {
  setObjectName(QStringLiteral("FrmMsgDlg2"));
  // No owner and no dialog frame: a floating tool window of its own.
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setAttribute(Qt::WA_DeleteOnClose, false);  // closing keeps the instance
  resize(640, 300);
}

void InstallLogWindow(Prompts& prompts, QAbstractItemModel* applog) {
  SetShowLogWindowHook([&prompts, applog] {
    auto& window = floating_window();
    if (!window) window = std::make_unique<TFrmMsgDlg2>(prompts, applog);
    window->show();
    window->raise();
    window->activateWindow();
  });
}

void RemoveLogWindow() {
  SetShowLogWindowHook({});
  floating_window().reset();
}

TFrmMsgDlg2* FloatingLogWindow() { return floating_window().get(); }

}  // namespace terminal

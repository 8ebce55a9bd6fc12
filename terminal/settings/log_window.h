// The system log's windows. TFrmMsgDlg ("日志信息") lists the system log (the data
// module's dsAppLog: time, level, logstr) without bar or info panel; the main window
// docks one on its page "操作日志". TFrmMsgDlg2 is the same list as a floating tool window
// that stays on top, without an owner: one instance at most, created the first time
// ShowLogWindow runs once the main window installed it, kept when closed.
//
// GUI thread only.
#pragma once

#include "terminal/widgets/base_grid.h"

class QAbstractItemModel;
class Prompts;

namespace terminal {

class TFrmMsgDlg : public TFrmBaseGrid {
  Q_OBJECT

 public:
  // applog: the system log's data source (not owned), columns in the log's field order
  // time, level, logstr; the level is not shown.
  TFrmMsgDlg(Prompts& prompts, QAbstractItemModel* applog, QWidget* parent = nullptr);

  // CancelBtnClick: closes the window (also on Escape).
  void CancelBtnClick();
};

class TFrmMsgDlg2 : public TFrmMsgDlg {
  Q_OBJECT

 public:
  TFrmMsgDlg2(Prompts& prompts, QAbstractItemModel* applog);
};

// Called by the main window once it exists: from then on ShowLogWindow creates the
// floating window over applog when there is none yet, shows it and brings it to the front.
// prompts and applog must outlive the installation.
void InstallLogWindow(Prompts& prompts, QAbstractItemModel* applog);
// Called by the main window as it goes: ShowLogWindow does nothing again and the floating
// window (if any) is freed.
void RemoveLogWindow();
// The floating window; nullptr until the first ShowLogWindow after InstallLogWindow.
TFrmMsgDlg2* FloatingLogWindow();

}  // namespace terminal

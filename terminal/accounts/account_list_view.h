// AccountListView ("TFrmAccountInfo"): the editable grid of one account list over its
// controller. Columns: account, password (masked editor), server (drop-down of the broker
// server names), login state (its name, blue when logged in, else red) and message (both
// read-only), the login tick, the market-data tick (order accounts only) and the client
// name; the others are hidden. A navigator appends, deletes (after a question) and posts
// rows; the bar carries the hint, "登录选中账号", "全部选中", "全不选" and "保存(&S)",
// which writes both lists.
//
// GUI thread only.
#pragma once

#include <memory>

#include "terminal/widgets/base_grid.h"

class QAction;
class QToolBar;
class Prompts;
class TdmData;
struct LibraryLink;
class TFutRspManager;

namespace terminal {

class AccountListController;
class DatasetTableModel;

class AccountListView : public TFrmBaseGrid {
  Q_OBJECT

 public:
  // data, link and prompts must outlive the view; the controller's listener registers
  // with bridge.
  AccountListView(TdmData& data, const LibraryLink& link, Prompts& prompts, int kind,
                  TFutRspManager* bridge, QWidget* parent = nullptr);
  ~AccountListView() override;

  AccountListController& controller() { return *controller_; }
  DatasetTableModel& model() { return *model_; }
  QToolBar* navigator() const { return navigator_; }

  // The base grid's save: both lists are written (no export).
  void export_grid(QTableView* grid) override;

  // The navigator's buttons.
  void AppendRow();
  void DeleteRow();
  void PostRow();

 private:
  TdmData& data_;
  std::unique_ptr<DatasetTableModel> model_;
  AccountListController* controller_ = nullptr;
  QToolBar* navigator_ = nullptr;
};

}  // namespace terminal

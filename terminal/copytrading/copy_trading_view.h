// CopyTradingView ("TFrmStgGD", page "3.跟单交易"): copy trading on the base grid. Left,
// the order accounts (account, client name, the start tick, the account's "开始"/"停止"
// button while following is on); right, the focused account's links in banded columns
// ("状态", "基本参数", "开仓", "平仓", "品种") with their "启动"/"停止" buttons and a
// navigator; below, the engine's log, newest first. The bar starts and stops following;
// "保存(&S)" writes the links. Closing the view writes the engine's settings tables.
//
// GUI thread only.
#pragma once

#include <memory>

#include "terminal/widgets/base_grid.h"

class QAction;
class QCheckBox;
class QTableView;
class QToolBar;
class Prompts;
class TdmData;
struct LibraryLink;

namespace terminal {

class BandedHeader;
class CopyTradingController;
class DatasetTableModel;

class CopyTradingView : public TFrmBaseGrid {
  Q_OBJECT

 public:
  // The interface ids whose presence turns "样本账号" into a plain text column.
  static constexpr const char* kRiskInterfaces[] = {"RHRISK", "JNRISK", "PBRISK", "KSTRISK",
                                                    "YSWP_RISK"};

  // data, link and prompts must outlive the view.
  CopyTradingView(TdmData& data, const LibraryLink& link, Prompts& prompts, bool check_position,
                  QWidget* parent = nullptr);
  // Writes the engine's settings tables, as closing the view does.
  ~CopyTradingView() override;

  CopyTradingController& controller() { return *controller_; }
  DatasetTableModel& accounts_model() { return *accounts_model_; }
  DatasetTableModel& links_model() { return *links_model_; }
  DatasetTableModel& log_model() { return *log_model_; }
  QTableView* links_grid() const { return links_grid_; }
  QTableView* log_grid() const { return log_grid_; }
  BandedHeader* bands() const { return bands_; }
  QToolBar* navigator() const { return navigator_; }
  QAction* start_action() const { return btn_start_; }
  QAction* stop_action() const { return btn_stop_; }
  QCheckBox* check_position_box() const { return cb_check_pos_; }
  // Whether "样本账号" offers the sample accounts (false: typed as text).
  bool sample_pick_list() const { return sample_pick_list_; }

  // The base grid's save: the links are written (no export).
  void export_grid(QTableView* grid) override;
  // The navigator's append: a new link of the focused account with the defaults.
  void AppendLink();

  // The buttons of an "操作" cell (the account's, or a link's "启动" and "停止"): their
  // captions and whether each may be pressed now.
  struct CellButton {
    QString caption;
    bool enabled = false;
    bool stops = false;  // drawn green ("停止" of an account), else red
  };
  std::vector<CellButton> account_buttons(int row) const;
  std::vector<CellButton> link_buttons(int row) const;
  // Presses button `button` of the "操作" cell in the row (the row gets the focus first).
  void PressAccountButton(int row);
  void PressLinkButton(int row, int button);

 private:
  void BuildLinksGrid(TdmData& data);
  void BuildLogGrid(TdmData& data);
  void ApplyEditing();

  TdmData& data_;
  std::unique_ptr<DatasetTableModel> accounts_model_;
  std::unique_ptr<DatasetTableModel> links_model_;
  std::unique_ptr<DatasetTableModel> log_model_;
  CopyTradingController* controller_ = nullptr;
  QTableView* links_grid_ = nullptr;
  QTableView* log_grid_ = nullptr;
  BandedHeader* bands_ = nullptr;
  QToolBar* navigator_ = nullptr;
  QAction* btn_start_ = nullptr;
  QAction* btn_stop_ = nullptr;
  QAction* nav_append_ = nullptr;
  QCheckBox* cb_check_pos_ = nullptr;
  bool sample_pick_list_ = true;
};

}  // namespace terminal

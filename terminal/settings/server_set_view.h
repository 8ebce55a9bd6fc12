// TFrmServerSet ("通讯设置"): the communication servers of server.ini (dsServer), the
// connect time of each server's trade address, and the choice of one by name. The login
// dialog makes it once, and each run starts a test, shows it modally and answers the
// name chosen with "选择" (nothing when the window was closed otherwise). The cursor
// follows the fastest measured server; a server not measured yet never counts as fastest.
// Typed cell edits not yet stored are dropped when the grid loses the focus.
//
// GUI thread only.
#pragma once

#include <QString>
#include <optional>
#include <set>

#include "terminal/data/dataset.h"
#include "terminal/widgets/base_grid.h"

class QAction;

namespace terminal {

class DatasetTableModel;
class FrontSpeedTest;

class TFrmServerSet : public TFrmBaseGrid {
  Q_OBJECT

 public:
  // servers: the data source over mdServer; it and prompts must outlive the window.
  TFrmServerSet(DatasetTableModel& servers, Prompts& prompts, QWidget* parent = nullptr);
  ~TFrmServerSet() override;

  // Starts a test, shows the window modally and waits until it closes; the server chosen
  // with "选择" in this run, if any.
  std::optional<QString> run();

  // "测速": a new connection to every server's trade address.
  void btnTestClick();
  // "选择": the current server's name is the choice; the window closes.
  void btnSelectClick();
  // "增加" and "删除".
  void append_server();
  void delete_server();

  const QString& chosen() const { return chosen_; }
  QAction* test_action() const { return test_action_; }
  QAction* select_action() const { return select_action_; }
  QAction* append_action() const { return append_action_; }
  QAction* delete_action() const { return delete_action_; }

 signals:
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void show_speed(const QString& address, const QString& text, int value);
  // Moves the cursor to the measured server with the least time, the first of equals.
  void move_to_fastest();

  Dataset& servers_;
  FrontSpeedTest* speed_test_ = nullptr;
  QAction* append_action_ = nullptr;
  QAction* delete_action_ = nullptr;
  QAction* test_action_ = nullptr;
  QAction* select_action_ = nullptr;
  QString chosen_;
  std::set<Bookmark> measured_;  // servers with a result in the current test
};

}  // namespace terminal

// TFrmServer ("期货公司"): the user's broker server entries, kept with the account service,
// and the connect times of their trade and market-data fronts. An editable grid over
// dsFutServers with a navigator (append, delete, post); "查询(&Q)" asks the service for
// the entries again (2002) and empties the list, whose answers the dispatcher adds;
// "保存(&S)" sends what changed since the last accepted save (1002, and 1003 for the old
// name of a renamed entry); "服务器测速" measures every testable front.
//
// A deletion reaches the service at once through the data module's delete handler, so a
// save never sends one. Measured speeds and the service's own rows are no user changes:
// they stay out of the change log.
//
// GUI thread only.
#pragma once

#include <QString>

#include "terminal/bridge/library_link.h"
#include "terminal/widgets/base_grid.h"

class QAction;
class QLabel;
class TdmData;
struct TIniOptions;

namespace terminal {

class Dataset;
class FrontSpeedTest;

class TFrmServer : public TFrmBaseGrid {
  Q_OBJECT

 public:
  // data, link, options and prompts must outlive the view.
  TFrmServer(TdmData& data, const LibraryLink& link, TIniOptions& options, Prompts& prompts,
             QWidget* parent = nullptr);
  ~TFrmServer() override;

  // "查询(&Q)": 2002 for the remembered service user, then the list is emptied.
  void refresh() override;
  // "保存(&S)": one request per changed entry, the first flagged; the change log is
  // merged only when the gateway took every request, else it stays pending for the next
  // save. An entry without a name is refused with a message and nothing is sent.
  void save();
  // "服务器测速": a new connection per testable front of every entry.
  void test_speeds();

  // Navigator.
  void append_entry();
  void delete_entry();
  void post_entry();

  QAction* speed_action() const { return speed_action_; }
  QAction* append_action() const { return append_action_; }
  QAction* delete_action() const { return delete_action_; }
  QAction* post_action() const { return post_action_; }
  QLabel* hint() const { return hint_; }

 private:
  enum class Front { kTrade, kMarketData };
  // Writes the result of a test into every entry whose front text equals address.
  void show_speed(const QString& address, const QString& text, int value);
  bool send(st_cpack& pack);

  TdmData& data_;
  Dataset& servers_;
  const LibraryLink& link_;
  TIniOptions& options_;
  FrontSpeedTest* speed_test_ = nullptr;
  QAction* speed_action_ = nullptr;
  QAction* append_action_ = nullptr;
  QAction* delete_action_ = nullptr;
  QAction* post_action_ = nullptr;
  QLabel* hint_ = nullptr;
};

}  // namespace terminal

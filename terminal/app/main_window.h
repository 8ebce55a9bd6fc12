// TFrmMain: the main window ("Corvane", then the application title). A page control
// "pcServer" with eleven pages hosts every view (docking panels are titled frames side
// by side in a horizontal splitter), a menu bar "MainMenu", and the status bar
// "dxStatusBar" of six panels with the connection texts and the no-trade-data warning.
//
// The window reaches the rest of the program only through MainWindowHost (the data
// module's state and actions) and ViewFactories (the views), so tests build it over
// their own. Closing it saves the data (SaveAll; files that could not be written are named
// in a box offering "重试" and "放弃") and keeps the skin's name in the options.
//
// GUI thread only.
#pragma once

#include <QDateTime>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "terminal/app/view_factories.h"
#include "terminal/widgets/prompts.h"

class QAbstractItemModel;
class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QSplitter;
class QTabWidget;
class QTimer;
struct TIniOptions;

namespace terminal {

struct MainWindowHost {
  // The service login succeeded (the dispatcher's flag).
  std::function<bool()> service_logged_in;
  // Empties both account lists and the links for this run only: their files are not
  // written again in this run.
  std::function<void()> empty_accounts_for_run;
  // Asks the service for the server entries (called when the window shows after a good
  // service login).
  std::function<void()> query_servers;
  // Saves every stored table; returns the files that could not be written.
  std::function<std::vector<std::string>()> save_all;
  // No stored table is saved any more in this run (the user gave up on a failed save).
  std::function<void()> stop_saving;
  // Takes one waiting status text; nullopt when none waits.
  std::function<std::optional<QString>()> take_status_text;
  // The local time now (the status timer's clock).
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
  // The system log's data source, for the floating log window (may stay null).
  QAbstractItemModel* applog = nullptr;
  // The folder of "skin.dat" (the current folder when empty).
  QString skin_folder;
};

class TFrmMain : public QMainWindow {
  Q_OBJECT

 public:
  // Runs the create steps: caption, skin list, look-and-feel menu, first page, the views
  // embedded in their order (each kind set as it is made). host, views, options and
  // prompts must outlive the window.
  TFrmMain(MainWindowHost host, const ViewFactories& views, TIniOptions& options, Prompts& prompts,
           QWidget* parent = nullptr);
  ~TFrmMain() override;

  // The status timer's step (every second): panels 0 and 1 with the connection texts and
  // times, panel 2 emptied, and the warning after 30 s without a trade record.
  void tmr1Timer();

  QTabWidget* pages() const { return pcServer_; }
  // Panel i of the status bar (0..5).
  QLabel* status_panel(int i) const { return panels_.at(i); }
  // The embedded view (or its placeholder) of a class and kind; nullptr when none.
  QWidget* embedded_view(const QString& view, int kind = 0) const;
  // The skin list (the menu's entries) and the skin applied now ("" for none).
  const QStringList& skins() const { return skins_; }
  const QString& current_skin() const { return current_skin_; }
  void ApplySkin(const QString& name);
  // The look-and-feel: a Qt style by name, or the desktop's own (Native).
  void SetLookAndFeel(const QString& style);
  void SetNative();
  bool native_style() const { return native_; }
  // The docking panels' title colour.
  QColor panel_title_colour() const { return title_colour_; }
  void SetPanelTitleColour(const QColor& colour);
  // Seams of the font and colour dialogs (tests give their own); nullopt: cancelled.
  std::function<std::optional<QFont>(const QFont& preset, QWidget* parent)> choose_font;
  std::function<std::optional<QColor>(const QColor& preset, QWidget* parent)> choose_colour;
  // The window a menu entry made and keeps (restrictions, transfer, floating ones).
  QWidget* kept_window(const QString& view) const;

 signals:
  // The window closed (after FormClose): the program's event loop ends.
  void closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void customEvent(QEvent* event) override;

 private:
  void BuildPages();
  void BuildMenus();
  void BuildStatusBar();
  void EmbedViews();
  QWidget* PanelFrame(QWidget* page, const char* name, const QString& caption);
  void LoadSkinList();
  void UpdateLookAndFeelMenu();
  void RunMenuAction(int entry);
  void FormShow();

  MainWindowHost host_;
  const ViewFactories& views_;
  TIniOptions& options_;
  WindowPrompts prompts_;
  QTabWidget* pcServer_ = nullptr;
  std::map<QString, QSplitter*> splitters_;
  std::map<QString, QLabel*> panel_titles_;
  std::map<std::pair<QString, int>, QWidget*> embedded_;
  std::map<QString, QWidget*> kept_windows_;
  std::vector<QLabel*> panels_;
  QTimer* tmr1_ = nullptr;
  QStringList skins_;
  QString current_skin_;
  QMenu* skin_menu_ = nullptr;
  QActionGroup* kinds_ = nullptr;
  QAction* native_action_ = nullptr;
  QString native_style_name_;
  bool native_ = true;
  QColor title_colour_;
  bool shown_once_ = false;
  bool servers_queried_ = false;
};

}  // namespace terminal

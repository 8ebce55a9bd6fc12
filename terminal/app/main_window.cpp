/*
 * Builds the trading window from constant tables of pages, views, menu entries and status panels,
 * then drives it by timer ticks, menu clicks and posted events. Pages, status bar and menus must
 * exist before skins are loaded and views embedded, because the later steps use widgets the
 * earlier ones made. A menu click carries a table index into one dispatcher, which gets windows
 * from the view factories and either keeps them for reuse, frees them after a modal run or lets
 * them delete themselves on close. Closing saves through the host and hands the skin to the
 * options before the closed signal goes out.
 */
#include "terminal/app/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDialog>
#include <QDir>
#include <QFontDialog>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "terminal/app/final_save.h"
#include "terminal/app/main_window_layout.h"
#include "terminal/app/skin_list.h"
#include "terminal/bridge/terminal_events.h"
#include "terminal/data/ini_options.h"
#include "terminal/data/server_status.h"
#include "terminal/settings/about_box.h"
#include "terminal/settings/log_window.h"
#include "terminal/widgets/colors.h"
#include "terminal/widgets/prompts.h"

namespace terminal {
namespace {

// An invalid time gives an empty string, so a connection without a record yet shows nothing after
// its last bar.
QString clock_text(const QDateTime& time) {
  return time.isValid() ? time.toString(QStringLiteral("hh:mm:ss")) : QString();
}

// Caption "A", status "ok" and 09:30:05 give "A|ok|09:30:05". The three texts go in by one arg()
// call, so a "%1" inside a caption is not expanded again.
QString status_text(const QString& caption, const QString& status, const QDateTime& time) {
  return QStringLiteral("%1|%2|%3").arg(caption, status, clock_text(time));
}

// Runs a window modally: a dialog as it is, any other view inside a dialog of its own.
void run_modal(QWidget* window, QWidget* parent) {
  if (auto* dialog = qobject_cast<QDialog*>(window)) {
    dialog->exec();
    return;
  }
  QDialog frame(parent);
  frame.setWindowTitle(window->windowTitle());
  auto* layout = new QVBoxLayout(&frame);
  layout->setContentsMargins(0, 0, 0, 0);
  // The frame only borrows the window. Its old parent is remembered because the frame lives on the
  // stack and deletes its children when it goes out of scope.
  QWidget* old_parent = window->parentWidget();
  window->setParent(&frame);
  layout->addWidget(window);
  window->show();
  frame.exec();
  layout->removeWidget(window);
  window->hide();
  // Giving the window back before the frame is destroyed keeps the caller's pointer valid, whether
  // the caller deletes the window next or keeps it for another run.
  window->setParent(old_parent);
}

}  // namespace

TFrmMain::TFrmMain(MainWindowHost host, const ViewFactories& views, TIniOptions& options,
                   Prompts& prompts, QWidget* parent)
    : QMainWindow(parent),
      host_(std::move(host)),
      views_(views),
      options_(options),
      prompts_(prompts, this) {
  setObjectName(QStringLiteral("FrmMain"));
  setWindowTitle(QStringLiteral("Corvane"));
  resize(1280, 800);
  // Read before LoadSkinList or a menu click can change anything, since SetNative later recreates
  // the desktop's style from this name.
  native_style_name_ = QApplication::style()->name();
  title_colour_ = palette().color(QPalette::WindowText);
  choose_font = [](const QFont& preset, QWidget* parent_window) -> std::optional<QFont> {
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, preset, parent_window);
    return ok ? std::optional<QFont>(font) : std::nullopt;
  };
  choose_colour = [](const QColor& preset, QWidget* parent_window) -> std::optional<QColor> {
    const QColor colour = QColorDialog::getColor(preset, parent_window);
    return colour.isValid() ? std::optional<QColor>(colour) : std::nullopt;
  };

  // FormCreate.
  QGuiApplication::setApplicationDisplayName(QString::fromStdString(options_.title));
  // BuildMenus sets skin_menu_, kinds_ and native_action_, which LoadSkinList and
  // UpdateLookAndFeelMenu dereference without a check; EmbedViews likewise needs the pages from
  // BuildPages.
  BuildPages();
  BuildStatusBar();
  BuildMenus();
  LoadSkinList();
  UpdateLookAndFeelMenu();
  EmbedViews();
  pcServer_->setCurrentWidget(pcServer_->findChild<QWidget*>(QString::fromLatin1(kFirstPage)));
  if (host_.applog) InstallLogWindow(prompts_, host_.applog);

  tmr1_ = new QTimer(this);
  tmr1_->setObjectName(QStringLiteral("tmr1"));
  tmr1_->setInterval(1000);
  connect(tmr1_, &QTimer::timeout, this, &TFrmMain::tmr1Timer);
  tmr1_->start();
}

// Qt frees the kept windows that have a parent. Those made without one, such as the restrictions
// window, are deleted here, and slots left null by a failed creation are skipped.
TFrmMain::~TFrmMain() {
  if (host_.applog) RemoveLogWindow();
  for (auto& [name, window] : kept_windows_)
    if (window && !window->parent()) delete window;
}

// The object names set here are the keys by which EmbedViews and the first-page lookup find each
// page, and the page's layout is where views and splitters are added.
void TFrmMain::BuildPages() {
  pcServer_ = new QTabWidget(this);
  pcServer_->setObjectName(QStringLiteral("pcServer"));
  for (const MainPage& page : kMainPages) {
    auto* sheet = new QWidget(pcServer_);
    sheet->setObjectName(QString::fromLatin1(page.name));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    pcServer_->addTab(sheet, QString::fromUtf8(page.caption));
  }
  setCentralWidget(pcServer_);
}

QWidget* TFrmMain::PanelFrame(QWidget* page, const char* name, const QString& caption) {
  const QString page_name = page->objectName();
  // A reference into the map, so the splitter made for a page's first panel is stored and found
  // again: on "tsmd", dpHQ creates "tsmd_panels" and dpInstrument joins it.
  QSplitter*& splitter = splitters_[page_name];
  if (!splitter) {
    splitter = new QSplitter(Qt::Horizontal, page);
    splitter->setObjectName(page_name + QStringLiteral("_panels"));
    splitter->setChildrenCollapsible(false);
    page->layout()->addWidget(splitter);
  }
  auto* frame = new QFrame(splitter);
  frame->setObjectName(QString::fromLatin1(name));
  frame->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  auto* title = new QLabel(caption, frame);
  title->setObjectName(QString::fromLatin1(name) + QStringLiteral("_title"));
  title->setContentsMargins(6, 3, 6, 3);
  title->setAutoFillBackground(true);
  title->setBackgroundRole(QPalette::Button);
  QFont font = title->font();
  font.setBold(true);
  title->setFont(font);
  layout->addWidget(title);
  // Registered so that SetPanelTitleColour can reach every title later.
  panel_titles_[frame->objectName()] = title;
  splitter->addWidget(frame);
  splitter->setStretchFactor(splitter->indexOf(frame), 1);
  return frame;
}

void TFrmMain::EmbedViews() {
  for (const EmbeddedView& entry : kEmbeddedViews) {
    auto* page = pcServer_->findChild<QWidget*>(QString::fromLatin1(entry.page));
    QWidget* container =
        entry.panel ? PanelFrame(page, entry.panel, QString::fromUtf8(entry.panel_caption)) : page;
    const QString view_name = QString::fromLatin1(entry.view);
    // EmbedForm: the view made with its kind, borderless, filling its container.
    QWidget* view = views_.Make(view_name, entry.kind, container);
    // A view the factory cannot make is replaced by a captioned placeholder, so the page keeps its
    // place and embedded_view still returns a widget.
    if (!view) {
      view = MakeViewPlaceholder(view_name, QString::fromUtf8(entry.panel_caption), container);
    }
    // Clears any window kind the view gave itself, otherwise it would open as a separate window
    // instead of filling the layout. Changing the flags can hide a widget, hence the explicit show
    // below.
    view->setWindowFlags(Qt::Widget);
    container->layout()->addWidget(view);
    view->setVisible(true);
    // The kind is part of the key because one class is embedded twice, for example TFrmOrder with
    // 0 for order accounts and 1 for sample accounts.
    embedded_[{view_name, entry.kind}] = view;
  }
}

QWidget* TFrmMain::embedded_view(const QString& view, int kind) const {
  const auto found = embedded_.find({view, kind});
  return found == embedded_.end() ? nullptr : found->second;
}

QWidget* TFrmMain::kept_window(const QString& view) const {
  const auto found = kept_windows_.find(view);
  return found == kept_windows_.end() ? nullptr : found->second;
}

void TFrmMain::BuildStatusBar() {
  auto* bar = new QStatusBar(this);
  bar->setObjectName(QStringLiteral("dxStatusBar"));
  bar->setSizeGripEnabled(false);
  for (size_t i = 0; i < kStatusPanels.size(); ++i) {
    const StatusPanel& spec = kStatusPanels[i];
    auto* panel = new QLabel(bar);
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setContentsMargins(3, 0, 3, 0);
    if (spec.width > 0) panel->setFixedWidth(spec.width);
    QPalette colours = panel->palette();
    // A negative colour leaves the style's own text colour. Otherwise the low byte is red, so
    // 0x000080 gives red 128, which is maroon.
    if (spec.colour >= 0) {
      colours.setColor(QPalette::WindowText, color_from_bgr(static_cast<uint32_t>(spec.colour)));
    }
    panel->setPalette(colours);
    if (spec.bold) {
      QFont font = panel->font();
      font.setBold(true);
      panel->setFont(font);
    }
    // The zero-width panel gets stretch 1 and takes the space the fixed panels leave. Panels are
    // stored in table order, and the fixed indexes used in tmr1Timer and FormShow depend on that
    // order.
    bar->addPermanentWidget(panel, spec.width > 0 ? 0 : 1);
    panels_.push_back(panel);
  }
  setStatusBar(bar);
}

void TFrmMain::BuildMenus() {
  auto* bar = new QMenuBar(this);
  bar->setObjectName(QStringLiteral("MainMenu"));
  std::map<QString, QMenu*> menus;
  for (const MenuTitle& title : kMenus) {
    QMenu* menu = bar->addMenu(QString::fromUtf8(title.caption));
    menu->setObjectName(QString::fromLatin1(title.name));
    menus[menu->objectName()] = menu;
  }
  for (size_t i = 0; i < kMenuEntries.size(); ++i) {
    const MenuEntry& entry = kMenuEntries[i];
    // Throws std::out_of_range when an entry names a menu that kMenus lacks, so both tables must
    // be changed together.
    QMenu* menu = menus.at(QString::fromLatin1(entry.menu));
    const QString name = QString::fromLatin1(entry.name);
    if (entry.action == MenuAction::kSkins) {
      skin_menu_ = menu->addMenu(QString::fromUtf8(entry.caption));
      skin_menu_->setObjectName(name);
      continue;
    }
    if (entry.action == MenuAction::kStyles) {
      menu->addSeparator();
      kinds_ = new QActionGroup(this);
      kinds_->setObjectName(name);
      // The optional policy allows no kind to be checked, which is the state while the native
      // style is on.
      kinds_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
      for (const QString& style : QStyleFactory::keys()) {
        QAction* kind = menu->addAction(style);
        kind->setObjectName(QStringLiteral("lf_") + style);
        kind->setCheckable(true);
        kinds_->addAction(kind);
        // Connected to triggered, which setChecked does not emit, so UpdateLookAndFeelMenu can set
        // the marks without calling SetLookAndFeel again.
        connect(kind, &QAction::triggered, this, [this, style] { SetLookAndFeel(style); });
      }
      continue;
    }
    QAction* action = menu->addAction(QString::fromUtf8(entry.caption));
    action->setObjectName(name);
    if (entry.key[0]) action->setShortcut(QKeySequence(QString::fromLatin1(entry.key)));
    // An entry without a view needs no factory; one with a view is greyed out when the factory
    // table does not know its class.
    const bool has_window = !entry.view || views_.Has(QString::fromLatin1(entry.view));
    action->setEnabled(entry.action != MenuAction::kNone && has_window);
    if (entry.action == MenuAction::kNative) {
      native_action_ = action;
      action->setCheckable(true);
    }
    connect(action, &QAction::triggered, this, [this, i] { RunMenuAction(static_cast<int>(i)); });
  }
  setMenuBar(bar);
}

void TFrmMain::RunMenuAction(int index) {
  const MenuEntry& entry = kMenuEntries[static_cast<size_t>(index)];
  const QString view = entry.view ? QString::fromLatin1(entry.view) : QString();
  switch (entry.action) {
    case MenuAction::kNone:
    case MenuAction::kSkins:
    case MenuAction::kStyles:
      return;
    case MenuAction::kExit:
      close();
      return;
    case MenuAction::kRestrictions:
    case MenuAction::kFloating: {
      // A reference to the map slot, so a window made on the first click is reused on later ones.
      // If creation fails the slot stays null and the next click tries again.
      QWidget*& window = kept_windows_[view];
      if (!window) {
        // The restrictions window has no owner and stays on top; the main window still
        // frees it.
        const bool restrictions = entry.action == MenuAction::kRestrictions;
        window = views_.Make(view, 0, restrictions ? nullptr : this);
        if (!window) return;
        window->setWindowFlags(restrictions ? Qt::Window | Qt::WindowStaysOnTopHint : Qt::Window);
      }
      window->show();
      window->raise();
      window->activateWindow();
      return;
    }
    case MenuAction::kSettlement: {
      QWidget* window = views_.Make(view, 0, this);
      if (!window) return;
      window->setWindowFlags(Qt::Dialog);
      run_modal(window, this);
      // Made afresh for each click and not kept; run_modal has already taken it out of its
      // temporary frame, so this is the one deletion.
      delete window;
      return;
    }
    case MenuAction::kOrderTicket:
    case MenuAction::kNewWindow: {
      // A ticket or floating grid stands on its own beside the main window (no owner);
      // its view sets its own window kind and is freed on close.
      QWidget* ticket = views_.Make(view, 0, nullptr);
      if (!ticket) return;
      if (!ticket->isWindow()) ticket->setWindowFlags(Qt::Window);
      // No pointer to this window is stored, so it must free itself when closed. Several can be
      // open at once.
      ticket->setAttribute(Qt::WA_DeleteOnClose);
      ticket->show();
      if (entry.action == MenuAction::kNewWindow) ticket->raise();
      return;
    }
    case MenuAction::kBankTransfer: {
      // Kept between clicks, unlike the settlement window; run_modal returns it to this window as
      // parent, which frees it in the end.
      QWidget*& window = kept_windows_[view];
      if (!window) {
        window = views_.Make(view, 0, this);
        if (!window) return;
        window->setWindowFlags(Qt::Dialog);
      }
      run_modal(window, this);
      return;
    }
    case MenuAction::kFont: {
      if (const auto chosen = choose_font(font(), this)) setFont(*chosen);
      return;
    }
    case MenuAction::kColor: {
      if (const auto colour = choose_colour(title_colour_, this)) SetPanelTitleColour(*colour);
      return;
    }
    case MenuAction::kNative:
      SetNative();
      return;
    case MenuAction::kAbout: {
      TAboutBox about(this);
      about.exec();
      return;
    }
  }
}

void TFrmMain::LoadSkinList() {
  // A filled list means the menu is already built, and a second run would add each skin twice.
  if (!skins_.isEmpty()) return;
  const QString folder = host_.skin_folder.isEmpty() ? QDir::currentPath() : host_.skin_folder;
  QString error;
  // The qualifier is needed because the member of the same name hides the free function. A
  // reported error does not stop the menu from being filled with the names returned.
  skins_ = terminal::LoadSkinList(QDir(folder).filePath(QString::fromLatin1(kSkinFile)), &error);
  if (!error.isEmpty()) {
    prompts_.Warning(QStringLiteral("外观"),
                     QStringLiteral("皮肤列表[%1]无法写入：%2").arg(kSkinFile, error));
  }
  auto* group = new QActionGroup(skin_menu_);
  for (const QString& name : skins_) {
    QAction* skin = skin_menu_->addAction(name);
    skin->setObjectName(QStringLiteral("skin_") + name);
    skin->setCheckable(true);
    // A name without a palette stays visible in the list but cannot be chosen.
    skin->setEnabled(SkinPalette(name).has_value());
    group->addAction(skin);
    connect(skin, &QAction::triggered, this, [this, name] { ApplySkin(name); });
  }
  const QString kept = QString::fromStdString(options_.skin);
  // A saved skin that is no longer listed is not applied, so current_skin_ stays empty and closing
  // then stores an empty name unless another skin is picked.
  if (skins_.contains(kept)) ApplySkin(kept);
}

// A name without a palette changes nothing, not even the menu marks. The marks are set here
// because the call can also come from code rather than a click.
void TFrmMain::ApplySkin(const QString& name) {
  const auto palette = SkinPalette(name);
  if (!palette) return;
  current_skin_ = name;
  QApplication::setPalette(*palette);
  for (QAction* skin : skin_menu_->actions()) skin->setChecked(skin->text() == name);
}

void TFrmMain::SetLookAndFeel(const QString& style) {
  if (QStyle* made = QStyleFactory::create(style)) {
    QApplication::setStyle(made);
    native_ = false;
    // A style change can reset the application palette, so the skin's colours are applied again on
    // top of the new style.
    if (!current_skin_.isEmpty()) ApplySkin(current_skin_);
  }
  // Runs even when the style could not be created: the click has already toggled the entry's mark,
  // and this puts the marks back to the style in use.
  UpdateLookAndFeelMenu();
}

void TFrmMain::SetNative() {
  if (QStyle* made = QStyleFactory::create(native_style_name_)) QApplication::setStyle(made);
  native_ = true;
  if (!current_skin_.isEmpty()) ApplySkin(current_skin_);
  // Clicking the entry while the native style is already on unchecks it; this call checks it
  // again.
  UpdateLookAndFeelMenu();
}

void TFrmMain::UpdateLookAndFeelMenu() {
  native_action_->setChecked(native_);
  const QString current = QApplication::style()->name();
  for (QAction* kind : kinds_->actions()) {
    // While native is on no kind is marked, even one whose name equals the desktop's style. Case
    // is ignored because factory keys and style names may be spelled differently.
    kind->setChecked(!native_ && kind->text().compare(current, Qt::CaseInsensitive) == 0);
  }
}

void TFrmMain::SetPanelTitleColour(const QColor& colour) {
  title_colour_ = colour;
  for (auto& [name, title] : panel_titles_) {
    QPalette colours = title->palette();
    colours.setColor(QPalette::WindowText, colour);
    title->setPalette(colours);
  }
}

void TFrmMain::tmr1Timer() {
  const TServerStatus& status = ServerStatus();
  panels_[0]->setText(status_text(status.Caption, status.MdStatus, status.MdTime));
  panels_[1]->setText(status_text(status.Caption, status.TradeStatus, status.TradeTime));
  // Emptied on each tick, so a text pushed by customEvent stays for about a second at most unless
  // it is sent again.
  panels_[2]->setText(QString());
  if (!status.TradeTime.isValid()) return;
  const qint64 silent = status.TradeTime.secsTo(host_.now());
  // Strictly greater: 30 s of silence shows nothing and 31 s warns with "31 s". A trade time ahead
  // of the local clock gives a negative value and no warning.
  if (silent > kTradeSilenceSeconds) {
    QPalette colours = panels_[2]->palette();
    colours.setColor(QPalette::WindowText, Qt::red);
    panels_[2]->setPalette(colours);
    panels_[2]->setText(QStringLiteral("%1 s未收到交易数据").arg(silent));
  }
}

void TFrmMain::FormShow() {
  // A host without the login callback counts as not logged in, so the accounts are emptied for
  // this run.
  if (!host_.service_logged_in || !host_.service_logged_in()) {
    if (host_.empty_accounts_for_run) host_.empty_accounts_for_run();
  } else if (host_.query_servers && !servers_queried_) {
    servers_queried_ = true;  // once: a later show would overwrite entries being typed
    host_.query_servers();
  }
  panels_[4]->setText(QStringLiteral("用户名:") + QString::fromStdString(options_.investor_id));
  setWindowTitle(QGuiApplication::applicationDisplayName());
  // The name must match the entry in kMenuEntries, as the lookup result is used directly. Without
  // the admin option the entry is hidden, not just disabled.
  findChild<QAction*>(QStringLiteral("btnSetInstrument"))->setVisible(options_.admin);
}

void TFrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Spontaneous show events come from the window system, for example on restoring a minimised
  // window, and must not repeat the first-show steps.
  if (!event->spontaneous()) FormShow();
}

void TFrmMain::closeEvent(QCloseEvent* event) {
  // False means the user gave up on files that could not be written, and only then is further
  // saving stopped. The window closes either way.
  if (host_.save_all && !SaveUntilWrittenOrGivenUp(host_.save_all, prompts_, this) &&
      host_.stop_saving)
    host_.stop_saving();
  // Only the options object changes here; RunProgramBlock writes it to disk after the event loop
  // ends, so this must come before closed().
  options_.skin = current_skin_.toStdString();
  event->accept();
  emit closed();
}

void TFrmMain::customEvent(QEvent* event) {
  if (event->type() != status_text_event_type()) return;
  if (!host_.take_status_text) return;
  // Each event takes at most one waiting text, and the panel keeps its content when none waits.
  if (const auto text = host_.take_status_text()) panels_[2]->setText(*text);
}

}  // namespace terminal
